// Encrypting a note where it stays and moving it into or out of the safety box.
#include "note_ops_fixture.h"

#include "db/offline/offline_data.h"
#include "foundation/app_storage_util.h"

using namespace vorlen;

namespace {

const QString kEncipher = QStringLiteral("/v1/block/encipher-or-decrypt-block");
const QString kVault = QStringLiteral("/v1/vault/update_is_vault");

class EncryptionBoxTest : public test::NoteOpsTest {
protected:
    void SetUp() override {
        NoteOpsTest::SetUp();
        storeNote("p", 1700000001, {{"is_top", 3}});
        showPage();
        ASSERT_TRUE(isShown("p"));
    }
    void boxOpenedBefore() { AppStorageUtil::put(QStringLiteral("safetyBoxStatusStorageKeyu1"), true); }
    /// Closes the store as a quit does; the next read opens the file again.
    db::RowMap rowAfterRestart(const QString& uid) {
        services->services.closeStores();
        return row(uid);
    }
};

}  // namespace

TEST_F(EncryptionBoxTest, EncryptingUnpinsAndTheRowKeepsTheFinalUploadStatusAcrossARestart) {
    struct Case {
        int code;
        UploadStatusType final;
    };
    for (const Case c :
         {Case{200, UploadStatusType::uploadSuccess}, Case{423, UploadStatusType::uploadFail}}) {
        ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET is_top = 3, encipher_status = 0").ok());
        showPage();
        ops().scripted[kEncipher] = c.code;
        boxOpenedBefore();
        run("encrypt", "p");
        EXPECT_EQ(sentTo(kEncipher).constLast(),
                  (QJsonObject{{"block_unique_id", "p"}, {"encipher_block_status", 1}}));
        EXPECT_EQ(shown("p").isTop, 0) << c.code;
        EXPECT_EQ(shown("p").encipherStatus, 1);
        EXPECT_EQ(shown("p").isUploadSuccess, c.final);
        const db::RowMap stored = rowAfterRestart("p");
        EXPECT_EQ(stored.value("is_top").toInt(), 0) << c.code;
        EXPECT_EQ(stored.value("encipher_status").toInt(), 1);
        EXPECT_EQ(stored.value("isUploadSuccess").toInt(), int(c.final)) << "never left uploading";
        EXPECT_EQ(toasted("作失败,请稍后重试"), c.code != 200);
    }
    EXPECT_TRUE(box.pages.isEmpty()) << "an opened box asks no password to encrypt";
}

// A server error is no verdict on the encryption: the note stays encrypted here as a pending
// edit (a pull keeps it), no failure is shown, and the next re-send pass sends the change again.
TEST_F(EncryptionBoxTest, AnEncryptionAnsweredWithoutAVerdictIsSentAgainByTheReSend) {
    ops().scripted[kEncipher] = 500;
    boxOpenedBefore();
    run("encrypt", "p");
    ASSERT_EQ(sentTo(kEncipher).size(), 1);
    EXPECT_EQ(shown("p").encipherStatus, 1);
    EXPECT_EQ(shown("p").isUploadSuccess, UploadStatusType::notUpload);
    const db::RowMap stored = rowAfterRestart("p");
    EXPECT_EQ(stored.value("encipher_status").toInt(), 1);
    EXPECT_EQ(stored.value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload))
        << "pending, not failed";
    EXPECT_EQ(stored.value("noteStatus").toInt(), int(BlockActiveType::edit));
    EXPECT_FALSE(toasted("作失败,请稍后重试"));

    ops().scripted.remove(kEncipher);
    test::runTask(db::OfflineData::uploadNewData());
    const auto sent = sentTo(kEncipher);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last(), (QJsonObject{{"block_unique_id", "p"}, {"encipher_block_status", 1}}));
    EXPECT_TRUE(db::OfflineData::heldEncryptions().isEmpty());
    test::runTask(db::OfflineData::uploadNewData());
    EXPECT_EQ(sentTo(kEncipher).size(), 2) << "sent once";
    EXPECT_EQ(row("p").value("noteStatus").toInt(), 0) << "the pending edit settled";
    EXPECT_EQ(row("p").value("encipher_status").toInt(), 1);

    // A change left waiting is dropped once a later one of the note is answered: the pass must
    // not encrypt again a note the user decrypted since.
    ops().scripted[kEncipher] = 500;
    showPage();
    run("encrypt", "p");
    ASSERT_FALSE(db::OfflineData::heldEncryptions().isEmpty());
    ops().scripted.remove(kEncipher);
    run("decrypt", "p");
    ASSERT_EQ(sentTo(kEncipher).constLast().value("encipher_block_status").toInt(), 0);
    EXPECT_TRUE(db::OfflineData::heldEncryptions().isEmpty());
}

TEST_F(EncryptionBoxTest, ThePasswordStepDependsOnWhetherTheBoxWasOpened) {
    struct Case {
        bool opened;
        int mode;
        bool passwordDone;
        QString page;  // empty: no page shown
        bool sent;
    };
    const Case cases[] = {
        {false, 1, true, "newPwd", true},     // setting the password opens the box, then encrypts
        {false, 1, false, "newPwd", false},   // the set-up closed: nothing changes
        {false, 0, true, "", false},          // decrypting a never-opened box: no dialog, no toast
        {true, 0, true, "checkPwd", true},    // decrypting asks for the password
        {true, 0, false, "checkPwd", false},  // a wrong or closed password page sends nothing
    };
    for (const Case& c : cases) {
        box.pages.clear();
        ops().received.clear();
        toasts.calls.clear();
        box.serverOpened = c.opened;
        box.passwordDone = c.passwordDone;
        run(c.mode == 1 ? "encrypt" : "decrypt", "p");
        EXPECT_EQ(box.pages, c.page.isEmpty() ? QStringList{} : QStringList{c.page}) << c.opened << c.mode;
        EXPECT_EQ(sentTo(kEncipher).size(), c.sent ? 1 : 0) << c.opened << c.mode << c.passwordDone;
        if (!c.sent) {
            EXPECT_TRUE(toasts.calls.empty());
        }
    }
    EXPECT_FALSE(AppStorageUtil::get(QStringLiteral("safetyBoxStatusStorageKeyu1")).toBool())
        << "encrypting never stores the opened flag";
}

TEST_F(EncryptionBoxTest, MovingInRemovesTheNoteAndItsRowAndMovingOutHandsItToTheBox) {
    boxOpenedBefore();
    run("moveInSafetyBox", "p");
    EXPECT_EQ(box.serverAsked, 0) << "the stored flag is enough";
    EXPECT_EQ(sentTo(kVault), (QList<QJsonObject>{{{"unique_id", "p"}, {"is_vault", 1}}}));
    EXPECT_FALSE(isShown("p"));
    EXPECT_EQ(noteCount(), 0);
    EXPECT_TRUE(toasted("已成功移入保险柜"));
    EXPECT_EQ(box.pulled, 1);

    ContentBean inBox =
        ContentBean::fromJson(QJsonObject{{"unique_id", "v"}, {"id", "v"}, {"is_vault", 1}}).value();
    test::runTask(list->contentOperation(inBox, "moveOutSafetyBox"));
    EXPECT_EQ(sentTo(kVault).constLast(), (QJsonObject{{"unique_id", "v"}, {"is_vault", 0}}));
    EXPECT_EQ(box.movedOut, QStringList{"v"});
    EXPECT_TRUE(toasted("已成功移出保险柜"));
}

TEST_F(EncryptionBoxTest, AFailedMoveShowsTheServersMessageAndChangesNothing) {
    boxOpenedBefore();
    ops().scripted[kVault] = 1003;
    ops().messages[kVault] = QStringLiteral("保险柜已满");
    run("moveInSafetyBox", "p");
    EXPECT_TRUE(toasted("保险柜已满"));
    EXPECT_TRUE(isShown("p"));
    EXPECT_EQ(noteCount(), 1);
    EXPECT_EQ(box.pulled, 0);
}

TEST_F(EncryptionBoxTest, AMoveAsksTheServerOnceAndRemembersAnOpenedBox) {
    box.serverOpened = false;
    run("moveInSafetyBox", "p");
    EXPECT_TRUE(toasted("请先前往发现-保险柜开启保险柜功能"));
    EXPECT_TRUE(sentTo(kVault).isEmpty());

    box.serverOpened = true;
    run("moveInSafetyBox", "p");
    EXPECT_EQ(box.serverAsked, 2);
    EXPECT_TRUE(AppStorageUtil::get(QStringLiteral("safetyBoxStatusStorageKeyu1")).toBool());
    EXPECT_EQ(sentTo(kVault).size(), 1);
}
