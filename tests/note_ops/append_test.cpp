// AI image results saved as append records, plain and in the safety box.
#include "note_ops_fixture.h"

#include "foundation/crypto_util.h"

using namespace vorlen;

namespace {

/// The image preview until it lands: answers with the user's choice.
class ChoosingPreview final : public notes::ImagePreviewPort {
public:
    // Finishes without suspending and logs each call as event, start and atOnce, so an extraction
    // at index 1 reads "aiExtractTxt|1|1".
    QCoro::Task<std::optional<notes::AiImageResult>> showOcrPreview(ContentBean, int start, bool atOnce,
                                                                    QString event) override {
        opened.append(QStringLiteral("%1|%2|%3").arg(event).arg(start).arg(atOnce));
        std::optional<notes::AiImageResult> answer = choice;  // the member stays for the next call
        co_return answer;
    }
    // Empty stands for a preview closed without a choice.
    std::optional<notes::AiImageResult> choice;
    QStringList opened;
};

// The posting test looks for this text in the request; the safety box test makes sure it is absent
// there and appears only after decryption.
const QJsonArray kExtracted{QJsonObject{{"insert", "识别出的文字\n"}}};

class AppendTest : public test::NoteOpsTest {
protected:
    // Replaces the fixture's list with one that uses this preview and key. The base set-up runs
    // first because the controller passed in here comes from it. The callbacks read isOnline and
    // key at the moment they are called, so a test can change either after the list is built.
    void SetUp() override {
        NoteOpsTest::SetUp();
        notes::ContentListDeps deps;
        deps.host = controller.get();
        deps.actions = &actions;
        deps.imagePreview = &preview;
        deps.online = [this] { return isOnline; };
        deps.vaultKey = [this] { return key; };
        list = std::make_unique<notes::ContentListController>(deps);
        storeNote("parent", 1700000001);
        showPage();
    }
    // Copies out the accepted requests whose path matches exactly, which keeps plain and safety
    // box uploads apart.
    QList<local::NoteServiceState::Accepted> posted(const QString& path) {
        QList<local::NoteServiceState::Accepted> out;
        for (const auto& a : served().accepted) {
            if (a.path == path) {
                out.append(a);
            }
        }
        return out;
    }
    ChoosingPreview preview;
    // Empty means that the safety box is locked.
    std::optional<QByteArray> key;
};

}  // namespace

TEST_F(AppendTest, ClosingThePreviewWithoutAChoiceChangesNothing) {
    run("aiExtractTxt", "parent", notes::OperationArgs{.rightClickResIndex = 1});
    EXPECT_EQ(preview.opened, QStringList{"aiExtractTxt|1|1"});
    // The one note is the parent stored in SetUp.
    EXPECT_EQ(noteCount(), 1);
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(AppendTest, AnAppendedResultIsStoredShownAndPosted) {
    preview.choice = notes::AiImageResult{"append", kExtracted};
    run("aiIdentifyImage", "parent");
    EXPECT_EQ(preview.opened, QStringList{"aiIdentifyImage|0|0"});
    ASSERT_EQ(shown("parent").appendRecords.size(), 1);
    // The id is taken from the record shown under its parent and then used to find the same record
    // in the store.
    const QString recordId = shown("parent").appendRecords.first().unique_id.value_or("");
    EXPECT_TRUE(toasted("追记添加成功"));
    EXPECT_EQ(row(recordId).value("parent_id").toString(), "parent");
    const auto sent = posted("/v1/block/upload-block");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().json.value("parent_id").toString(), "parent");
    EXPECT_EQ(sent.first().json.value("content").toArray().first().toObject().value("insert").toString(),
              "识别出的文字\n");
    // The row can be marked some time after the request was accepted, so this is polled. A failed
    // query or an absent row counts as not uploaded yet.
    const auto uploaded = [&] {
        const auto rows =
            store().select("SELECT isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?", {recordId});
        return rows && !rows->isEmpty() &&
               rows->first().value("isUploadSuccess").toInt() == int(UploadStatusType::uploadSuccess);
    };
    // The message is built only if the wait fails; it then lists the upload state and parent of
    // every stored note.
    EXPECT_TRUE(test::waitUntil(uploaded)) << [&] {
        std::string o = recordId.toStdString() + ": ";
        const auto rows =
            store().select("SELECT unique_id, userId, isUploadSuccess, parent_id FROM TABLE_NOTE_LIST");
        for (const auto& r : *rows) {
            for (const auto& k : r.keys())
                o += k.toStdString() + "=" + r.value(k).toString().toStdString() + " ";
            o += "\n";
        }
        return o;
    }();
}

TEST_F(AppendTest, ASafetyBoxRecordIsSentOnlySealedAndNeverWithoutTheKey) {
    // Built from JSON and passed straight to contentOperation, without being stored or shown, so
    // it adds nothing to the note count.
    ContentBean vaultParent =
        ContentBean::fromJson(QJsonObject{{"unique_id", "vp"}, {"id", "vp"}, {"is_vault", 1}}).value();
    preview.choice = notes::AiImageResult{"append", kExtracted};

    test::runTask(list->contentOperation(vaultParent, "aiIdentifyImage"));
    EXPECT_TRUE(served().accepted.isEmpty()) << "no key held: nothing is posted";
    EXPECT_TRUE(toasted("保险柜未解锁，追记未发送"));
    EXPECT_EQ(noteCount(), 1);

    // The same list now finds a key, because its callback reads this member on each call; the
    // preview still answers with the same choice.
    key = CryptoUtil::randomBytes(32);
    test::runTask(list->contentOperation(vaultParent, "aiIdentifyImage"));
    const auto sent = posted("/v1/vault/upload_vault_block");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent.first().json;
    EXPECT_FALSE(body.contains("content"));
    EXPECT_FALSE(body.contains("attachment"));
    // Searches the raw bytes as well, so the text would be found under any field name.
    EXPECT_FALSE(sent.first().body.contains("识别出的文字"));
    EXPECT_EQ(body.value("is_vault").toInt(), 1);
    // Opening the sealed content with the key and the nonce from the same body shows that the
    // record can be recovered.
    const auto plain =
        CryptoUtil::aesDecrypt(body.value("secret_content").toString(), *key, body.value("nonce").toString());
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->contains("识别出的文字"));
    const QString recordId = body.value("unique_id").toString();
    EXPECT_TRUE(row(recordId).value("content").isNull()) << "no plain text in the store";
}
