// Safety-box notes re-sent through the default sealer, against the local service.
#include <QJsonArray>
#include <QJsonDocument>

#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "foundation/crypto_util.h"
#include "offline_service_fixture.h"

using namespace vorlen;
using vorlen::db::CryptoOfflineVaultSealer;
using vorlen::db::OfflineData;
using vorlen::db::RowMap;

namespace {

// 32 bytes long, the size of an AES-256 key.
const QByteArray kKey = QByteArray("0123456789abcdef0123456789abcdef");
const QString kPlain = QStringLiteral(R"([{"insert":"very private text\n"}])");

// Opens the safety box for every test but holds no key, so that each test decides for itself
// whether the sealer can work.
class OfflineVaultTest : public test::OfflineServiceTest {
protected:
    void SetUp() override {
        OfflineServiceTest::SetUp();
        OfflineData::setVaultSealer({});  // the default sealer
        OfflineData::setSafetyBoxOpen(true);
    }
    void TearDown() override {
        // The key is held statically by the sealer; left in place, it would let the test that
        // expects no key send its note.
        CryptoOfflineVaultSealer::dropKey();
        OfflineData::setSafetyBoxOpen(false);
        OfflineServiceTest::TearDown();
    }
    // Inserts a vault note that has its text both readable and sealed, with readable text in the
    // transcript, a tag and a quote as well. A post that copies from any of these places shows one
    // of the words searched for.
    void waitingVaultNote() {
        const auto sealed = CryptoUtil::aesGcmEncryptSync(kPlain, kKey);
        ASSERT_TRUE(sealed);
        // Kept so that a test can prove that the nonce stored with the row is not the one sent.
        nonce0 = sealed->nonce;
        ASSERT_TRUE(store()
                        .insertNote("TABLE_NOTE_LIST", RowMap{{"id", "v1"},
                                                              {"unique_id", "v1"},
                                                              {"userId", "u1"},
                                                              {"type", "1"},
                                                              {"status", 1},
                                                              {"content", kPlain},
                                                              {"voiceConvertText", "private transcript"},
                                                              {"isUploadSuccess", "0"},
                                                              {"noteStatus", 1},
                                                              {"is_vault", 1},
                                                              {"secret_content", sealed->cipherText},
                                                              {"nonce", sealed->nonce},
                                                              {"create_time", "1700000000"},
                                                              {"update_time", 1700000000},
                                                              {"attachment", "[]"}})
                        .ok());
        store().insert("TABLE_BLOCK_TAG",
                       RowMap{{"unique_id", "v1"}, {"name", "private tag"}, {"userId", "u1"}, {"action", 1}});
        store().insert("TABLE_NOTE_QUOTE", RowMap{{"unique_id", "v1"},
                                                  {"quote_unique_id", "q1"},
                                                  {"title", "private quote title"},
                                                  {"userId", "u1"},
                                                  {"action", 1}});
    }
    QString nonce0;
};

}  // namespace

// Sends one note twice by failing the first post, then compares both requests: each has to decrypt
// to the same text, under a nonce that is neither the stored one nor that of the other post.
TEST_F(OfflineVaultTest, SentEncryptedUnderAFreshNoncePerPass) {
    waitingVaultNote();
    CryptoOfflineVaultSealer::holdKey(kKey);
    served().scripted.insert("v1", 500);  // the first pass fails, so the note goes again
    test::runTask(OfflineData::uploadNewData(true));
    ASSERT_TRUE(
        test::waitUntil([&] { return service->requestsTo("/v1/vault/upload_vault_block").size() == 1; }));
    // The request being logged does not mean that its answer was handled. The second pass must not
    // start until the note has left inFlight(), as a note in flight is not sent again.
    ASSERT_TRUE(test::waitUntil([&] { return OfflineData::inFlight().isEmpty(); }));
    served().scripted.remove("v1");
    test::runTask(OfflineData::uploadNewData(true));
    ASSERT_TRUE(test::waitUntil([&] { return row("v1").value("isUploadSuccess").toString() == "2"; }));

    const auto posts = service->requestsTo("/v1/vault/upload_vault_block");
    ASSERT_EQ(posts.size(), 2u);
    QStringList nonces;
    for (const auto& post : posts) {
        // Searches the whole body and not single fields, so text leaking from the tag or the quote
        // title is found too.
        for (const char* secret : {"private", "very", "transcript"}) {
            EXPECT_FALSE(post.body.contains(secret)) << post.body.toStdString();
        }
        const QJsonObject p = QJsonDocument::fromJson(post.body).object();
        EXPECT_EQ(p.value("is_vault").toInt(), 1);
        for (const char* plainKey : {"content", "attachment", "block_tags", "original_content"}) {
            EXPECT_FALSE(p.contains(plainKey)) << plainKey;
        }
        const QString nonce = p.value("nonce").toString();
        EXPECT_NE(nonce, nonce0) << "never the stored nonce";
        nonces << nonce;
        // Uses the nonce from the same post; content passed on as stored would still belong to
        // nonce0 and fail to decrypt.
        EXPECT_EQ(CryptoUtil::aesDecrypt(p.value("secret_content").toString(), kKey, nonce), kPlain)
            << "the stored content is carried over to the new nonce";
    }
    EXPECT_NE(nonces[0], nonces[1]) << "a fresh nonce per pass";
}

// The box is open and the pass is asked for vault notes, so the missing key is the only thing that
// holds the note back.
TEST_F(OfflineVaultTest, WithoutTheKeyTheNoteKeepsWaiting) {
    waitingVaultNote();
    test::runTask(OfflineData::uploadNewData(true));
    ASSERT_TRUE(test::waitUntil([&] { return OfflineData::inFlight().isEmpty(); }));
    EXPECT_TRUE(service->requestsTo("/v1/vault/upload_vault_block").empty()) << "never sent in clear";
    EXPECT_EQ(row("v1").value("isUploadSuccess").toString(), "0");
    // The note must still be listed for sending, so that a later pass can pick it up once a key is
    // held.
    EXPECT_EQ(OfflineData::findNoteData(true).size(), 1);
}
