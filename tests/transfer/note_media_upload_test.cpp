/*
 * Follows a note's media from the picked file to the posted note, against the local service and
 * the offline database. getOssPaths copies picked files into the user's folder and uploads them;
 * the poster then reads the stored note, puts the uploaded key into its attachments, posts it and
 * writes the outcome back to the row. The tests watch this through the requests the service
 * accepted, the note's row and the hook calls recorded by a test double. The upload manager, the
 * poster, the held vault key and the set of ids in progress are global, so the fixture or the test
 * sets and clears them.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/note_service_state.h"
#include "transfer/default_note_upload_poster.h"
#include "transfer/oss_offline_media_uploader.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"
#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

// Records what the poster asks of its hooks. The first two overrides go on to the base class, so
// its behaviour still runs; the others replace it, and nothing real is started.
class RecordingHooks final : public NotePostHooks {
public:
    void refreshContentList(ContentBean& note, UploadStatusType state) override {
        states.append(state);
        NotePostHooks::refreshContentList(note, state);
    }
    void updateSafetyBoxNote(ContentBean& note) override {
        vaultUpdates++;
        NotePostHooks::updateSafetyBoxNote(note);
    }
    void startFileVoiceParse(const ContentBean& note, const Media& m) override {
        transcriptions.append(note.unique_id.value_or(QString()) + u':' + m.id.value_or(QString()));
    }
    SummaryCheck checkAutoSummary(const ContentBean&) override {
        summaryChecks++;
        // A fixed answer that makes the poster ask for a summary. The type and file ids given here
        // come back through createSummaryTask, so note n2 records "n2:image:f1".
        return SummaryCheck{false, true, "image", {"f1"}};
    }
    bool createSummaryTask(const QStringList& fileIds, const QString& uid, const QString& type) override {
        summaryTasks.append(uid + u':' + type + u':' + fileIds.join(u','));
        return true;
    }
    void startAiTask(const ContentBean&, const Media& m) override {
        aiSources.append(m.sourceType.value_or(0));
    }

    // One entry for each refresh, in call order, so last() is the outcome of the latest post.
    QList<UploadStatusType> states;
    int vaultUpdates = 0;
    QStringList transcriptions;  // "unique id:file id" of each
    QStringList summaryTasks;    // "unique id:type:file ids" of each
    int summaryChecks = 0;
    QList<qint64> aiSources;
};

// The accepted requests and the hooks' records add up over a whole test, so counts after a second
// post include the first.
class NoteMediaTest : public TransferTest {
protected:
    void SetUp() override {
        // The base goes first, because the tokens and the service used below belong to it.
        TransferTest::SetUp();
        uploads = std::make_unique<UploadManager>(tokens.get());
        UploadManager::setInstance(uploads.get());
        DioManager::getInstance().setBaseUrl(service->baseUrl() + "/");
        DioManager::getInstance().setTimeouts(2000, 2000);
        hooks = std::make_shared<RecordingHooks>();
        poster = std::make_unique<DefaultNoteUploadPoster>(hooks);
        // The set is static and outlives a test, so an id left by a test that failed midway is
        // cleared here.
        UploadOSSHelper::inProgress().clear();
    }
    void TearDown() override {
        // A key still held would let a later vault post go out where the test expects it to wait
        // for one.
        db::CryptoOfflineVaultSealer::dropKey();
        // The global pointer does not own the manager, so it is cleared before the manager is
        // destroyed. Both steps come before the base tears down, since the manager was given its
        // tokens.
        UploadManager::setInstance(nullptr);
        uploads.reset();
        TransferTest::TearDown();
    }
    // Only the path is set; the id, key and url checked later come from the upload. The bytes are
    // those of pattern(size), so a stored object can be compared with the same call.
    Media localMedia(const QString& name, qint64 size) {
        Media m;
        m.path = writeFile(home->filePath("picked/" + name), pattern(size));
        return m;
    }
    // Stores a note with two attachments: f1 still has a local path, while f2 already has a
    // storage key. Completing f1 must therefore replace one path and leave the other, which the
    // posted body shows.
    void storeNote(const QString& uid, const QString& type, qint64 vault, qint64 soundType = 0) {
        const QJsonArray attachments{
            QJsonObject{{"file_id", "f1"}, {"path", "/image/f1.png"}, {"name", "a.png"}},
            QJsonObject{{"file_id", "f2"}, {"path", "test/7/block/x/f2.png"}, {"name", "b.png"}}};
        // ASSERT_TRUE returns without a value, so this helper has to be void. A failed insert ends
        // the helper, not the test.
        ASSERT_TRUE(
            db::DBManager::instance()
                .insertNote("TABLE_NOTE_LIST",
                            db::RowMap{{"id", uid},
                                       {"unique_id", uid},
                                       {"userId", "u7"},
                                       {"type", type},
                                       {"status", 1},
                                       {"content", R"([{"insert":"hello\n"}])"},
                                       {"isUploadSuccess", "1"},
                                       {"noteStatus", 1},
                                       {"create_time", "1700000000"},
                                       {"update_time", 1700000000},
                                       {"attachment", QString::fromUtf8(QJsonDocument(attachments).toJson())},
                                       {"is_vault", vault},
                                       {"sound_type", soundType},
                                       {"is_archive", 0}})
                .ok());
    }
    // Stands for a finished upload without sending any bytes. The id ties the task to attachment
    // f1 of storeNote, and the url is the key the poster should put there.
    UploadTask completed(const QString& uid) {
        UploadTask t;
        t.id = "f1";
        t.url = "test/7/block/20260101/f1.png";
        t.status = UploadStatus::completed;
        t.noteId = uid;
        return t;
    }
    // Returns the stored state as text, which is why callers turn the enum's number into a string
    // to compare. first() needs a row, so the note must have been stored before.
    QString uploadState(const QString& uid) {
        return db::DBManager::instance()
            .select("SELECT isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})
            ->first()
            .value("isUploadSuccess")
            .toString();
    }
    // The service's side of a post: accepted holds the requests in order of arrival, and scripted
    // ties a reply code to one unique id.
    local::NoteServiceState& notes() { return service->state<local::NoteServiceState>(); }

    std::unique_ptr<UploadManager> uploads;
    // Shared with the poster, so the test can read the records while the poster uses them.
    std::shared_ptr<RecordingHooks> hooks;
    std::unique_ptr<DefaultNoteUploadPoster> poster;
};

TEST_F(NoteMediaTest, GetOssPathsUploadsEveryAttachmentOrNothing) {
    // Created before the first upload, so the check at the end covers the logs of the failed runs
    // as well as the good one.
    LogCapture logs;
    QStringList keys;
    QList<double> fractions;
    UploadOSSHelper::Options options;
    // The id under which this upload is listed in inProgress(). It has to be there while files
    // upload and gone after success and after each failure, or the note would look busy for good.
    options.uniqueId = "n1";
    options.pathUploaded = [&](const QString& k) {
        keys << k;
        EXPECT_TRUE(UploadOSSHelper::inProgress().contains("n1"));
    };
    options.fileUploadProgress = [&](double f) { fractions << f; };
    const auto result = runTask(
        UploadOSSHelper::getOssPaths({localMedia("a.PNG", 300), localMedia("b.jpg", 200)}, "image", options));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 2);
    EXPECT_FALSE(UploadOSSHelper::inProgress().contains("n1"));
    const Media& first = result->first();
    EXPECT_TRUE(first.path->startsWith("test/7/block/")) << first.path->toStdString();
    // The object key takes the extension in lower case, ".png" for a.PNG, while the local copy
    // checked below keeps ".PNG".
    EXPECT_TRUE(first.path->endsWith(*first.id + ".png"));
    EXPECT_TRUE(first.url->contains("/cdn/"));
    EXPECT_EQ(first.uploadOssBean->path, first.path);
    // The callback ran once for each file, in the order the files were given.
    EXPECT_EQ(keys, QStringList({*result->at(0).path, *result->at(1).path}));
    EXPECT_EQ(state().objects.value(*first.path), pattern(300));
    EXPECT_TRUE(QFileInfo::exists(userHome() + "/image/" + *first.id + ".PNG"));
    EXPECT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);

    Media gone;
    gone.path = home->filePath("picked/none.png");
    // One file that cannot be read empties the whole result; the caller never gets a shorter list.
    EXPECT_FALSE(runTask(UploadOSSHelper::getOssPaths({gone}, "image", options)));
    EXPECT_FALSE(UploadOSSHelper::inProgress().contains("n1"));

    // The second file disappears while the first uploads: nothing comes back.
    const Media second = localMedia("c.png", 50);
    // Runs once d.png has its key, before c.png has its turn, so the failure comes midway: one
    // upload has succeeded and still no result is returned.
    options.pathUploaded = [&](const QString&) { QFile::remove(*second.path); };
    EXPECT_FALSE(runTask(UploadOSSHelper::getOssPaths({localMedia("d.png", 60), second}, "image", options)));
    EXPECT_FALSE(UploadOSSHelper::inProgress().contains("n1"));
    expectNoSecrets(logs);
}

TEST_F(NoteMediaTest, AFailedCopyUploadsTheOriginalFile) {
    // The copy cannot be made: the kind's folder is taken by a file (a read-only folder would
    // not stop a test run as root).
    QDir().mkpath(userHome());
    writeFile(userHome() + "/image", "not a folder");
    const Media picked = localMedia("a.png", 3000);
    const auto result = runTask(UploadOSSHelper::getOssPaths({picked}, "image", {}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1);
    // With no copy to read from, matching bytes show that the picked file itself was the source.
    EXPECT_EQ(state().objects.value(*result->first().path), pattern(3000));
    // The task names the original by its full path, so a resume finds it again.
    const auto stored = uploads->getTaskById(*result->first().id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->path, *picked.path);
    EXPECT_EQ(stored->status, UploadStatus::completed);
}

TEST_F(NoteMediaTest, AvatarsAndOfflineNotesUseTheirLayouts) {
    UploadOSSHelper::Options options;
    // The type picks the layout of the key, not the media kind: without it the same "image" goes
    // under test/7/block/.
    options.type = "avatar-upload";
    const auto avatar = runTask(UploadOSSHelper::getOssPaths({localMedia("me.png", 10)}, "image", options));
    ASSERT_TRUE(avatar);
    EXPECT_TRUE(avatar->first().path->startsWith("test/7/avatars/"));

    OssOfflineMediaUploader uploader;
    const auto voice = runTask(uploader.upload({localMedia("r.mp3", 40)}, "n9", "voice", {}));
    ASSERT_TRUE(voice);
    // The kind passed to the uploader, "voice", names the folder that keeps the local copy.
    EXPECT_TRUE(QFileInfo::exists(userHome() + "/voice/" + *voice->first().id + ".mp3"));
}

TEST_F(NoteMediaTest, UpdateNotePostsTheSortedBodyAndStartsTheSummary) {
    storeNote("n2", "2", 0);
    // getOssPaths does not run here, so the id is added by hand to check below that the poster
    // takes it out.
    UploadOSSHelper::inProgress().insert("n2");
    runTask(poster->post(completed("n2")));
    ASSERT_EQ(notes().accepted.size(), 1);
    EXPECT_EQ(notes().accepted.first().path, "/v1/block/upload-block");
    const QByteArray raw = notes().accepted.first().body;
    // The order is checked in the raw bytes, because a parsed QJsonObject sorts its keys and would
    // hide the order sent.
    EXPECT_LT(raw.indexOf("\"attachment\""), raw.indexOf("\"content\""));  // keys ascending
    const QJsonObject body = notes().accepted.first().json;
    const QJsonArray attachments = body.value("attachment").toArray();
    ASSERT_EQ(attachments.size(), 2);
    // f1 now has the key of the finished task, while f2 further down keeps the key it was stored
    // with.
    EXPECT_EQ(attachments.at(0).toObject().value("path"), "test/7/block/20260101/f1.png");
    EXPECT_TRUE(attachments.at(0).toObject().value("url").toString().contains("/cdn/"));
    EXPECT_EQ(attachments.at(1).toObject().value("path"), "test/7/block/x/f2.png");
    EXPECT_EQ(attachments.at(0).toObject().value("action"), 1);
    EXPECT_EQ(body.value("status"), 1);
    EXPECT_EQ(body.value("todo_time"), "");
    // The row holds the text "2", but the body has to carry a number.
    EXPECT_EQ(body.value("type"), 2);
    EXPECT_FALSE(body.contains("folder_id"));
    EXPECT_EQ(hooks->states, QList<UploadStatusType>({UploadStatusType::uploadSuccess}));
    EXPECT_EQ(uploadState("n2"), QString::number(static_cast<int>(UploadStatusType::uploadSuccess)));
    EXPECT_FALSE(UploadOSSHelper::inProgress().contains("n2"));
    EXPECT_EQ(hooks->summaryChecks, 1);
    EXPECT_EQ(hooks->summaryTasks, QStringList{"n2:image:f1"});
    EXPECT_EQ(hooks->aiSources, QList<qint64>({3}));

    // A note of another type asks for a transcription instead. The records still include n2, so a
    // count that stays at one means n3 added nothing.
    storeNote("n3", "5", 0, 2);
    runTask(poster->post(completed("n3")));
    EXPECT_EQ(hooks->transcriptions, QStringList{"n3:f1"}) << "the uploaded file's own transcription";
    EXPECT_EQ(hooks->summaryTasks, QStringList{"n2:image:f1"}) << "only the picture note asked for a summary";
    EXPECT_EQ(hooks->summaryChecks, 1);

    storeNote("n4", "2", 0);
    // Makes the service answer 400 for this note only, which has to end as a failed upload.
    notes().scripted.insert("n4", 400);
    runTask(poster->post(completed("n4")));
    EXPECT_EQ(hooks->states.last(), UploadStatusType::uploadFail);
    EXPECT_EQ(uploadState("n4"), QString::number(static_cast<int>(UploadStatusType::uploadFail)));
}

TEST_F(NoteMediaTest, VaultNotesPostOnlySealedFieldsUnderAFreshNonce) {
    storeNote("v1", "2", 1);
    // Sealed with the same key that is held further down. Under any other key the poster could not
    // open the content to seal it again with a fresh nonce.
    const auto sealed = CryptoUtil::aesGcmEncryptSync(R"([{"insert":"hello\n"}])", QByteArray(32, '\x11'));
    ASSERT_TRUE(sealed);
    // The clear content is set to NULL, so the text that is posted can only come from
    // secret_content.
    ASSERT_TRUE(db::DBManager::instance()
                    .execute("UPDATE TABLE_NOTE_LIST SET content = NULL, secret_content = ?, nonce = ? WHERE "
                             "unique_id = 'v1'",
                             {sealed->cipherText, sealed->nonce})
                    .ok());
    runTask(poster->post(completed("v1")));  // no key held: waits for the re-send
    EXPECT_TRUE(notes().accepted.isEmpty());
    EXPECT_EQ(uploadState("v1"), QString::number(static_cast<int>(UploadStatusType::notUpload)));

    db::CryptoOfflineVaultSealer::holdKey(QByteArray(32, '\x11'));
    // Posted twice with nothing changed in between, so that the two nonces can be compared.
    // AES-GCM must not use a nonce twice for different data under one key.
    runTask(poster->post(completed("v1")));
    runTask(poster->post(completed("v1")));
    ASSERT_EQ(notes().accepted.size(), 2);
    const QJsonObject a = notes().accepted.at(0).json;
    const QJsonObject b = notes().accepted.at(1).json;
    EXPECT_EQ(notes().accepted.at(0).path, "/v1/vault/upload_vault_block");
    // For a missing key value() gives Undefined, whose isNull() is false, so both fields must be
    // sent as an explicit null.
    EXPECT_TRUE(a.value("content").isNull());
    EXPECT_TRUE(a.value("attachment").isNull());
    EXPECT_EQ(a.value("is_vault"), 1);
    EXPECT_FALSE(a.value("secret_attachment").toString().isEmpty());
    EXPECT_FALSE(a.value("secret_content").toString().isEmpty());
    EXPECT_NE(a.value("nonce"), b.value("nonce"));
    // Searches the whole raw body, so the plain text would be found in whichever field it
    // appeared.
    EXPECT_FALSE(QString::fromUtf8(notes().accepted.at(0).body).contains("hello"));
    const auto opened = CryptoUtil::aesDecrypt(a.value("secret_attachment").toString(),
                                               QByteArray(32, '\x11'), a.value("nonce").toString());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->contains("test/7/block/20260101/f1.png"));
    // The earlier content travels on under the new nonce.
    EXPECT_EQ(CryptoUtil::aesDecrypt(a.value("secret_content").toString(), QByteArray(32, '\x11'),
                                     a.value("nonce").toString()),
              QString(R"([{"insert":"hello\n"}])"));
    EXPECT_NE(a.value("nonce").toString(), sealed->nonce);
    const auto row =
        db::DBManager::instance().select("SELECT nonce FROM TABLE_NOTE_LIST WHERE unique_id = 'v1'");
    // The row keeps the nonce of the second post, which has replaced the original and that of the
    // first.
    EXPECT_EQ(row->first().value("nonce").toString(), b.value("nonce").toString());
    // Three posts, the first of them with no key held, make three updates in all.
    EXPECT_EQ(hooks->vaultUpdates, 3);
}

TEST_F(NoteMediaTest, TheQueuePostsTheNoteOrRunsTheCallbackOnCompletion) {
    // release() hands ownership to the shared pointer, so the fixture's poster is null from here
    // on.
    NoteUploadPoster::setInstance(std::shared_ptr<NoteUploadPoster>(poster.release()));
    storeNote("n5", "2", 0);
    UploadTask t;
    t.id = "f1";
    t.url = "test/7/block/20260101/f1.png";
    t.path = "/image/f1.png";
    t.blockTypeName = "image";
    t.noteId = "n5";
    // The task's path is relative to the user's folder, so the file has to be there before the
    // task starts.
    writeFile(userHome() + "/image/f1.png", pattern(64));
    EXPECT_EQ(runTask(uploads->startTask(t)).status, UploadStatus::completed);
    // A completed task does not mean that the note has reached the service yet, so the test waits
    // for it.
    EXPECT_TRUE(waitUntil([&] { return notes().accepted.size() == 1; }));

    bool called = false;
    UploadTask withCallback = t;
    withCallback.id = "f9";
    withCallback.url = "test/7/block/20260101/f9.png";
    // The callback takes the place of the post even though the task still names n5, so the number
    // of accepted notes stays at one.
    withCallback.completionCallback = [&called] { called = true; };
    EXPECT_EQ(runTask(uploads->startTask(withCallback)).status, UploadStatus::completed);
    EXPECT_TRUE(called);
    EXPECT_EQ(notes().accepted.size(), 1);
    // The poster is global; left in place, it would carry this test's hooks into the next one.
    NoteUploadPoster::setInstance(nullptr);
}

TEST_F(NoteMediaTest, OnlyARefusalMarksThePostedNoteFailed) {
    // One reply of the service and the state the note must be left in.
    struct Case {
        const char* name;
        local::Behaviour behaviour;
        UploadStatusType state;
    };
    // A gateway error, a 200 with an HTML body and the code -100 leave the note waiting to be sent
    // again. The codes 5001 and 400 mark it failed, which takes it out of the re-send.
    const QList<Case> cases = {
        {"HTTP 502", {.status = 502, .rawBody = QByteArray("bad gateway")}, UploadStatusType::notUpload},
        {"proxy page with 200",
         {.status = 200, .rawBody = QByteArray("<html/>")},
         UploadStatusType::notUpload},
        {"envelope -100", {.envelopeCode = -100}, UploadStatusType::notUpload},
        {"envelope 5001", {.envelopeCode = 5001}, UploadStatusType::uploadFail},
        {"envelope 400", {.envelopeCode = 400}, UploadStatusType::uploadFail},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a note of its own, r0 to r4, so no state carries over from the case
        // before.
        const QString uid = QStringLiteral("r%1").arg(n++);
        storeNote(uid, "2", 0);
        service->setBehaviour("/v1/block/upload-block", c.behaviour);
        runTask(poster->post(completed(uid)));
        EXPECT_EQ(uploadState(uid), QString::number(static_cast<int>(c.state))) << c.name;
        EXPECT_EQ(hooks->states.last(), c.state) << c.name;
    }
    service->clearBehaviours();
    // A note left waiting is what the offline re-send picks up.
    EXPECT_EQ(db::OfflineData::findNoteData().size(), 3);
}

// A posted note keeps the time the server accepted it with, so that a later push of an earlier
// write by another device does not replace it.
TEST_F(NoteMediaTest, APostedNoteKeepsTheTimeTheServerAcceptedItWith) {
    storeNote("t1", "2", 0);
    service->setBehaviour(
        "/v1/block/upload-block",
        local::Behaviour{
            .rawBody = QByteArray(
                R"({"code":200,"message":"success","data":{"unique_id":"t1","update_time":1700000123456}})"),
            .contentType = QByteArray("application/json")});
    runTask(poster->post(completed("t1")));
    service->clearBehaviours();
    EXPECT_EQ(uploadState("t1"), QString::number(static_cast<int>(UploadStatusType::uploadSuccess)));
    const auto row = db::DBManager::instance()
                         .select("SELECT update_time FROM TABLE_NOTE_LIST WHERE unique_id = 't1'")
                         ->first();
    // The reply gives milliseconds and the row holds seconds: 1700000123456 / 1000 is 1700000123
    // with the rest dropped. The note was stored with 1700000000, so this value can only come from
    // the reply.
    EXPECT_EQ(row.value("update_time").toLongLong(), 1700000123);
}

TEST_F(NoteMediaTest, AnEditWhileThePostIsOutIsKept) {
    storeNote("n6", "2", 0);
    UploadOSSHelper::inProgress().insert("n6");
    // The delay holds the reply back long enough for the edit to be written between request and
    // answer.
    service->setBehaviour("/v1/block/upload-block", local::Behaviour{.delayMs = 300});
    // Starts the post without waiting for it, unlike runTask() with post(), so the test can act
    // while it is out.
    poster->postAfterUpload(completed("n6"));
    // Once the request has arrived, its body is already built from the old content. An edit made
    // sooner could simply be posted with the rest.
    ASSERT_TRUE(waitUntil([&] { return !service->requestsTo("/v1/block/upload-block").empty(); }));
    auto& m = db::DBManager::instance();
    // Changes the text and moves update_time on from 1700000000 to 1700000050, so the row is no
    // longer the one that was posted.
    ASSERT_TRUE(m.execute("UPDATE TABLE_NOTE_LIST SET content = ?, update_time = ? WHERE unique_id = 'n6'",
                          {R"([{"insert":"typed meanwhile\n"}])", 1700000050})
                    .ok());
    // The id leaving the set is the sign that the post is over. Checked sooner, the row could look
    // untouched only because the reply had not come.
    ASSERT_TRUE(waitUntil([&] { return !UploadOSSHelper::inProgress().contains("n6"); }));
    service->clearBehaviours();
    const auto row = m.select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = 'n6'")->first();
    EXPECT_TRUE(row.value("content").toString().contains("typed meanwhile"));
    EXPECT_EQ(row.value("update_time").toLongLong(), 1700000050);
    EXPECT_EQ(row.value("isUploadSuccess").toString(), "1") << "not marked sent over the newer edit";
    // 20260101 occurs only in the key of the finished task, so finding it here would mean the post
    // had written its attachments over the edit.
    EXPECT_FALSE(row.value("attachment").toString().contains("20260101"))
        << "the attachment column of the edit is kept";
}

// The window installs a new poster with each notes page (a sign-out and back): a post of the old
// one still out finishes with its own hooks.
TEST_F(NoteMediaTest, APostOutWhenItsPosterIsReplacedFinishesWithItsOwnHooks) {
    storeNote("n7", "2", 0);
    UploadOSSHelper::inProgress().insert("n7");
    service->setBehaviour("/v1/block/upload-block", local::Behaviour{.delayMs = 200});
    NoteUploadPoster::setInstance(std::make_shared<DefaultNoteUploadPoster>(hooks));
    NoteUploadPoster::instance().postAfterUpload(completed("n7"));
    ASSERT_TRUE(waitUntil([&] { return !service->requestsTo("/v1/block/upload-block").empty(); }));
    auto next = std::make_shared<RecordingHooks>();
    // From here the test holds no reference to the old poster, so the pending post has to keep
    // alive what it still needs.
    NoteUploadPoster::setInstance(std::make_shared<DefaultNoteUploadPoster>(next));
    EXPECT_TRUE(waitUntil([&] { return !UploadOSSHelper::inProgress().contains("n7"); }));
    service->clearBehaviours();
    EXPECT_EQ(hooks->states, QList<UploadStatusType>{UploadStatusType::uploadSuccess});
    // Hooks of the new poster must not hear of a post they did not start.
    EXPECT_TRUE(next->states.isEmpty());
    EXPECT_EQ(uploadState("n7"), QString::number(int(UploadStatusType::uploadSuccess)));
    NoteUploadPoster::setInstance(nullptr);
}

TEST_F(NoteMediaTest, TheOfflineResendUploadsLocalAttachmentsAndStoresTheirKeys) {
    // A sink that does nothing, set before the re-send runs and emptied again at the end.
    db::OfflineData::setRecordSink([](const QString&, const QString&, const QString&) {});
    OssOfflineMediaUploader::install();
    const QString local = writeFile(userHome() + "/image/f1.png", pattern(120));
    // Both path and url hold the local file and action is 1, which is how an attachment still to
    // be uploaded looks. The re-send has to turn them into a key, a /cdn/ address and 0.
    const QString attachment = QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{
                          {"id", "f1"}, {"name", "f1.png"}, {"path", local}, {"url", local}, {"action", 1}}})
            .toJson());
    storeNote("n7", "2", 0);
    auto& m = db::DBManager::instance();
    // storeNote writes "1" here, so the row is set to '0' for the re-send to pick it up.
    ASSERT_TRUE(
        m.execute("UPDATE TABLE_NOTE_LIST SET isUploadSuccess = '0', attachment = ? WHERE unique_id = 'n7'",
                  {attachment})
            .ok());
    // The file table holds the same attachment as the note's row, and the key is read back from it
    // below.
    ASSERT_TRUE(m.insert("TABLE_NOTE_FILE", db::RowMap{{"unique_id", "n7"},
                                                       {"file_id", "f1"},
                                                       {"path", local},
                                                       {"url", local},
                                                       {"action", 1},
                                                       {"userId", "u7"},
                                                       {"type", "2"}})
                    .ok());
    QList<double> progress;
    const auto listener =
        eventBus().on(bus::uploadProgress("n7"), [&](const QVariant& v) { progress.append(v.toDouble()); });
    runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(waitUntil([&] { return notes().accepted.size() == 1; }));
    // The service having the note is not the end of the re-send, so the tables are read only when
    // nothing is in flight.
    ASSERT_TRUE(waitUntil([&] { return db::OfflineData::inFlight().isEmpty(); }));
    // The listener refers to the local list, so it is removed before that list goes out of scope.
    eventBus().off(bus::uploadProgress("n7"), listener);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    const auto file =
        m.select("SELECT path, url, action FROM TABLE_NOTE_FILE WHERE unique_id = 'n7'")->first();
    EXPECT_TRUE(file.value("path").toString().startsWith("test/7/block/")) << file.toString().toStdString();
    EXPECT_TRUE(file.value("url").toString().contains("/cdn/"));
    EXPECT_EQ(file.value("action").toInt(), 0);
    const QJsonArray sent = notes().accepted.first().json.value("attachment").toArray();
    ASSERT_EQ(sent.size(), 1);
    // The note was sent with the same key the file table now stores, not with the local path.
    EXPECT_EQ(sent.at(0).toObject().value("path").toString(), file.value("path").toString());
    // Both settings are static, so they are emptied to keep this uploader out of later tests.
    db::OfflineData::setMediaUploader({});
    db::OfflineData::setRecordSink({});
}

}  // namespace
}  // namespace vorlen::test
