// Append records against the local service: stored first under the parent, posted with the
// parent's id, encrypted under a vault parent, kept offline and re-sent, file appends waited for.
#include <QScopeGuard>

#include "composer/composer_fixture.h"
#include "db/db_current_user.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "foundation/crypto_util.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/ui_cons.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/transfer_state.h"
#include "notes/composer/append/append_record_edit_controller.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "support/fault_vfs.h"
#include "support/service_round_trip.h"
#include "transfer/oss_offline_media_uploader.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AppendRecordEditController;

namespace {

bool toastSaid(const RecordingToastNotifier& t, const QString& text) {
    for (const QString& c : t.calls) {
        if (c.contains(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Sends append records through the controller, without a dialog. makeParent posts a note and
// clears the service's list, makeAppend builds a controller for it, and sendAppend fills in the
// input and runs the send. The tests compare four views of the outcome: the local rows, the card
// on the page, the request the service accepted and the toasts. The online flag and the vault key
// are read through callbacks, so a test may change them after the controller exists; records
// collects the ids in the order they were announced.
class AppendRecordTest : public ComposerTest {
protected:
    void SetUp() override {
        FaultVfs::install();  // before the store opens, so that a test may fill the disk
        ComposerTest::SetUp();
        track(*composer);
    }
    /// A parent note written by the composer as a user would, posted and shown on the page.
    ContentBean makeParent(const QString& text = "the parent") {
        send(*composer, text);
        EXPECT_TRUE(waitPosted(1));
        // Waits for the local row to settle as well, so that the parent's upload is over before a
        // test goes offline, breaks the disk or counts posts.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                // From here on the accepted posts are those of the records, counted from zero.
                served().accepted.clear();
                return n;
            }
        }
        // This failure does not stop the test; the caller goes on with an empty note.
        ADD_FAILURE() << "the parent is not shown";
        return {};
    }
    // Without detailPages the controller announces a finished post on the event bus itself; with
    // it, the sync does so instead.
    std::unique_ptr<AppendRecordEditController> makeAppend(
        const ContentBean& parent, notes::DetailPageSyncManager* detailPages = nullptr) {
        notes::AppendRecordDeps deps;
        deps.detailPages = detailPages;
        deps.mainVM = page.get();
        deps.safetyBox = &safetyBox;
        deps.frames = &frames;
        deps.online = [this] { return isOnline; };
        deps.vaultKey = [this] { return vaultKey; };
        auto c = std::make_unique<AppendRecordEditController>(parent, deps);
        c->onInit();
        // The controller is also the context object, so the connection ends with it.
        QObject::connect(c.get(), &AppendRecordEditController::recordAdded, c.get(),
                         [this](const QString& uid) { records.append(uid); });
        return c;
    }
    bool sendAppend(AppendRecordEditController& c, const QString& text, bool wait = false) {
        // The input exists twice, as a list of inserts and as plain text, and both are set to the
        // same words with a closing newline.
        c.content = QJsonArray{QJsonObject{{"insert", text + "\n"}}};
        c.text = text + "\n";
        // With wait set the task ends after the post is settled; without it a test has to call
        // waitPosted or watch the row.
        return runTask(c.recordMessage(wait));
    }
    // The pointer leads into the page's list and should not be kept across a change of it, so the
    // tests fetch it after the send.
    const ContentBean* shownParent(const QString& uid) const {
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == uid) {
                return &n;
            }
        }
        return nullptr;
    }
    QStringList records;
};

TEST_F(AppendRecordTest, EmptyInputSendsNothing) {
    const ContentBean parent = makeParent();
    auto append = makeAppend(parent);
    toasts.calls.clear();
    // The input still holds a lone newline, and that counts as empty.
    EXPECT_FALSE(sendAppend(*append, ""));
    EXPECT_TRUE(records.isEmpty());
    // The parent has no parent_id of its own, so this counts records and leaves the parent out.
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST WHERE parent_id IS NOT NULL AND parent_id != ''"), 0);
    EXPECT_TRUE(toasts.calls.empty());
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(AppendRecordTest, TextWithTwoImagesGoesFirstUnderItsParentAndIsPostedWithTheParentId) {
    const ContentBean parent = makeParent();
    const QString parentId = parent.unique_id.value_or(QString());
    auto append = makeAppend(parent);
    // An earlier record gives the order check below something to be wrong about.
    EXPECT_TRUE(sendAppend(*append, "older"));
    ASSERT_TRUE(waitPosted(1));
    ASSERT_TRUE(runTask(append->selectPicAndVideo({picked("a.png"), picked("b.jpg")})));
    toasts.calls.clear();
    EXPECT_TRUE(sendAppend(*append, "follow-up #trip"));
    // Both ids are known as soon as the send returns, before the second post has been waited for.
    ASSERT_EQ(records.size(), 2);
    const QString uid = records.last();
    EXPECT_TRUE(append->imagesPath().isEmpty()) << "the picks are cleared once the record is built";
    EXPECT_TRUE(toastSaid(toasts, AppendRecordEditController::kAdded));

    const ContentBean* shown = shownParent(parentId);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->appendRecords.size(), 2);
    EXPECT_EQ(shown->appendRecords.first().unique_id, uid) << "the newest record comes first";
    EXPECT_EQ(shown->appendRecords.first().type, "textAndImage");
    EXPECT_EQ(noteRow(uid).value("parent_id").toString(), parentId);

    // The first record's post is still in the list, so the second makes two, and last() is the one
    // to read.
    ASSERT_TRUE(waitPosted(2));
    const QJsonObject body = served().accepted.last().json;
    EXPECT_EQ(served().accepted.last().path, "/v1/block/upload-block");
    EXPECT_EQ(body.value("unique_id").toString(), uid);
    EXPECT_EQ(body.value("parent_id").toString(), parentId);
    // The local row names its type in words, here "textAndImage", while the request carries a
    // number for it.
    EXPECT_EQ(body.value("type").toInt(), 30);
    EXPECT_EQ(body.value("attachment").toArray().size(), 2);
    // The tag comes from the typed "#trip"; the input holds no tag attribute.
    EXPECT_EQ(body.value("block_tags").toArray().size(), 1);
    // These keys must be missing altogether; an empty value would fail the check too.
    for (const char* key : {"folder_id", "book_id", "sound_type", "original_content"}) {
        EXPECT_FALSE(body.contains(key)) << key;
    }
    // The file and tag rows are checked after the record has settled: one file row for each of the
    // two pictures, and one row for the tag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_FILE WHERE unique_id = ? AND action = 0", {uid}), 2);
    EXPECT_EQ(countRows("SELECT id FROM TABLE_BLOCK_TAG WHERE name = 'trip' AND unique_id = ?", {uid}), 1);
}

TEST_F(AppendRecordTest, NoteTypeTable) {
    struct Case {
        QStringList paths;
        bool text, video, file;
        const char* type;
    };
    const QStringList one{"x"};
    // The file flag wins over everything, and without it an empty path list is always "text", even
    // with the video flag set. With a path the video flag chooses video over image, and the text
    // flag adds the "textAnd" form: one path with text and video gives "textAndVideo".
    for (const Case& c :
         {Case{one, true, false, true, "file"}, Case{{}, false, false, true, "file"},
          Case{one, true, true, false, "textAndVideo"}, Case{one, false, true, false, "video"},
          Case{one, true, false, false, "textAndImage"}, Case{one, false, false, false, "image"},
          Case{{}, true, false, false, "text"}, Case{{}, false, true, false, "text"}}) {
        EXPECT_EQ(AppendRecordEditController::getNoteType(c.paths, c.text, c.video, c.file), c.type)
            << c.type;
    }
}

TEST_F(AppendRecordTest, VaultParentPostsOnlySecretsAndKeepsNoTags) {
    // The key is set before the send, which needs it to encrypt; the controller reads it through
    // its callback.
    vaultKey = CryptoUtil::randomBytes(32);
    ContentBean parent = makeParent();
    // Marks the test's copy, which is the note the controller is built with, so the record follows
    // it into the vault.
    parent.isVault = 1;
    auto append = makeAppend(parent);
    EXPECT_TRUE(sendAppend(*append, "hidden #diary"));
    ASSERT_TRUE(waitPosted(1));
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/vault/upload_vault_block");
    // The plain content, the attachments and the tags must not be in the request at all, since
    // each would give away something of the hidden text.
    for (const char* key : {"content", "attachment", "block_tags"}) {
        EXPECT_FALSE(posted.json.contains(key)) << key;
    }
    EXPECT_EQ(posted.json.value("is_vault").toInt(), 1);
    // Decrypting with the posted nonce shows that the secret can really be read back, not merely
    // that the plain text is missing.
    const auto plain = CryptoUtil::aesDecrypt(posted.json.value("secret_content").toString(), *vaultKey,
                                              posted.json.value("nonce").toString());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->contains("hidden"));
    ASSERT_EQ(records.size(), 1);
    // Every column of the stored row is searched, so the plain text cannot linger locally under
    // some other field.
    for (const auto& [column, value] : noteRow(records.first()).entries()) {
        EXPECT_FALSE(value.toString().contains("hidden")) << column.toStdString();
    }
    // A tag row would store a word of the hidden text in the clear, so a vault record writes none.
    EXPECT_EQ(countRows("SELECT id FROM TABLE_BLOCK_TAG WHERE name = 'diary'"), 0);
    EXPECT_FALSE(safetyBox.shown.isEmpty());
}

TEST_F(AppendRecordTest, VaultParentWithoutTheKeyIsRefusedAndTheInputKept) {
    ContentBean parent = makeParent();
    parent.isVault = 1;
    auto append = makeAppend(parent);
    // A picture is picked first so that the test can tell whether the refusal clears the picks.
    ASSERT_TRUE(runTask(append->selectPicAndVideo({picked("kept.png")})));
    EXPECT_FALSE(sendAppend(*append, "no key"));
    EXPECT_TRUE(toastSaid(toasts, AppendRecordEditController::kVaultKeyMissing));
    // The refusal comes before the record is announced, and both the text and the pick stay for
    // another try.
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(append->imagesPath().size(), 1);
    EXPECT_FALSE(append->content.isEmpty());
}

TEST_F(AppendRecordTest, OfflineRecordIsShownNotUploadedAndResentLater) {
    const ContentBean parent = makeParent();
    const QString parentId = parent.unique_id.value_or(QString());
    auto append = makeAppend(parent);
    // The service itself keeps running, so an empty list of posts shows that the controller did
    // not try, not that it failed to connect.
    isOnline = false;
    EXPECT_TRUE(sendAppend(*append, "on a train"));
    ASSERT_EQ(records.size(), 1);
    const ContentBean* shown = shownParent(parentId);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->appendRecords.size(), 1);
    EXPECT_EQ(shown->appendRecords.first().isUploadSuccess, UploadStatusType::notUpload);
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
    EXPECT_EQ(noteRow(records.first()).value("isUploadSuccess").toInt(), 0);

    isOnline = true;
    // The re-send works from the stored row, and the record keeps its id and its parent's id, so
    // it arrives as the same record under the same note.
    runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.first().json.value("unique_id").toString(), records.first());
    EXPECT_EQ(served().accepted.first().json.value("parent_id").toString(), parentId);
}

TEST_F(AppendRecordTest, RefusedPostMarksTheRecordFailed) {
    const ContentBean parent = makeParent();
    auto append = makeAppend(parent);
    // The record's id is not known before the send. It is announced ahead of the post, which
    // leaves time to script the 403 for it.
    QObject::connect(append.get(), &AppendRecordEditController::recordAdded, append.get(),
                     [this](const QString& uid) { served().scripted.insert(uid, 403); });
    QStringList related;
    eventBus().on(bus::relatePageUpdate.key(), append.get(),
                  [&](const QVariant& v) { related.append(v.toJsonObject().value("unique_id").toString()); });
    EXPECT_TRUE(sendAppend(*append, "refused", true));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(noteRow(records.first()).value("isUploadSuccess").toInt(), 3);
    // The event is sent for a refused post as well, so its listeners cannot take it as a sign of
    // success.
    EXPECT_EQ(related, QStringList{records.first()}) << "the event follows every post";
}

namespace {

// An open theme page that lists the record as it was stored before its post.
class ThemePageListing final : public notes::ThemeDetailPage {
public:
    // Returned by reference, so the sync changes the listed notes in place and the test can read
    // the result from the same list.
    QList<ContentBean>& listedNotes() override { return notes; }
    void rebuildPage() override {}
    // Notes which card was rebuilt; a rebuild of the whole page leaves no trace here, so the test
    // sees the single-card road.
    void rebuildNote(const QString& id) override { rebuilt.append(id); }
    QStringList themeNoteIds() const override { return ids; }
    QList<ContentBean> notes;
    QStringList ids;
    QStringList rebuilt;
};

}  // namespace

TEST_F(AppendRecordTest, APostedRecordReachesTheOpenThemePageAndIsAnnouncedOnceThroughTheSync) {
    const ContentBean parent = makeParent();
    ThemePageListing theme;
    EventBus syncBus;
    // The sync announces on a bus of its own, so the two buses tell who sent the event. The page
    // is looked up through a callback on each use, and both page and bus are declared earlier and
    // so outlive the manager.
    notes::DetailPageSyncManager detailPages(notes::DetailPageSyncDeps{[&] { return &theme; }, {}, &syncBus});
    auto append = makeAppend(parent, &detailPages);
    // Lists the record when it is announced, before its post, in the uploading state and without a
    // parentId. Any later change to it must therefore come from the sync.
    QObject::connect(append.get(), &AppendRecordEditController::recordAdded, append.get(),
                     [&](const QString& uid) {
                         ContentBean listed;
                         listed.unique_id = uid;
                         listed.isUploadSuccess = UploadStatusType::uploading;
                         theme.notes.append(listed);
                         theme.ids.append(uid);
                     });
    QStringList viaSync;
    QStringList direct;
    syncBus.on(bus::relatePageUpdate.key(),
               [&](const QVariant& v) { viaSync.append(v.toJsonObject().value("unique_id").toString()); });
    eventBus().on(bus::relatePageUpdate.key(), append.get(),
                  [&](const QVariant& v) { direct.append(v.toJsonObject().value("unique_id").toString()); });
    EXPECT_TRUE(sendAppend(*append, "on the theme page", true));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(viaSync, QStringList{records.first()});
    EXPECT_TRUE(direct.isEmpty()) << "announced by the sync only, not a second time by the editor";
    ASSERT_EQ(theme.notes.size(), 1);
    EXPECT_EQ(theme.notes.first().isUploadSuccess, UploadStatusType::uploadSuccess);
    // The listed copy had no parentId, so finding one shows that more than the upload state was
    // carried over.
    EXPECT_EQ(theme.notes.first().parentId, parent.unique_id);
    EXPECT_EQ(theme.rebuilt, QStringList{records.first()});
}

TEST_F(AppendRecordTest, FileAppendWaitsForThePost) {
    const ContentBean parent = makeParent();
    auto append = makeAppend(parent);
    const QString pdf = picked("report.pdf", 512);
    EXPECT_TRUE(runTask(append->selectFileAndRecord(pdf)));
    ASSERT_EQ(records.size(), 1);
    // There is deliberately no waitPosted: the post has to be there when the task ends.
    ASSERT_EQ(served().accepted.size(), 1) << "the call ends only after the post";
    const QJsonObject body = served().accepted.first().json;
    EXPECT_EQ(body.value("type").toInt(), UICons::getBlockTypeInt("file"));
    EXPECT_EQ(body.value("attachment").toArray().size(), 1);
    EXPECT_EQ(noteRow(records.first()).value("isUploadSuccess").toInt(), 2);
}

TEST_F(AppendRecordTest, FileAppendRefusals) {
    const ContentBean parent = makeParent();
    // Makes taking a video frame fail. Of the three cases only clip.mp4 depends on it; the other
    // two are refused for a missing file and for size.
    frames.fail = true;
    struct Case {
        QString path;
        QString toast;
    };
    const QList<Case> cases{
        {home->filePath("picked/gone.pdf"), AppendRecordEditController::kFileMissing},
        {picked("huge.png", 25LL * 1024 * 1024), AppendRecordEditController::kImageTooLarge},
        {picked("clip.mp4", 256), AppendRecordEditController::kThumbnailFailed},
    };
    for (const Case& c : cases) {
        // A fresh controller for each case, so that nothing left from one refusal can affect the
        // next.
        auto append = makeAppend(parent);
        // Earlier toasts are dropped, so the one found belongs to this case.
        toasts.calls.clear();
        EXPECT_FALSE(runTask(append->selectFileAndRecord(c.path))) << c.path.toStdString();
        EXPECT_TRUE(toastSaid(toasts, c.toast)) << c.toast.toStdString();
    }
    EXPECT_TRUE(records.isEmpty());
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(AppendRecordTest, APickedVideoRefusesFurtherPicks) {
    const ContentBean parent = makeParent();
    auto append = makeAppend(parent);
    ASSERT_TRUE(runTask(append->selectPicAndVideo({picked("clip.mp4", 1024)})));
    toasts.calls.clear();
    // The late pick is a valid picture, so it is refused because of the video already there and
    // not for its own sake.
    EXPECT_FALSE(runTask(append->selectPicAndVideo({picked("late.png")})));
    EXPECT_TRUE(toastSaid(toasts, AppendRecordEditController::kVideoAlreadyPicked));
}

TEST_F(AppendRecordTest, ARecordIsAttachedToTheParentAsStoredAtSendTimeNotAsTheDialogOpened) {
    const ContentBean parent = makeParent("the parent as opened");
    const QString parentId = parent.unique_id.value_or(QString());
    auto append = makeAppend(parent);
    // Another device's edit is pushed and stored while the dialog stands.
    const auto stored = ContentBean::fromJson(db::RawStoreAccess::toJson(noteRow(parentId)));
    ASSERT_TRUE(stored.ok());
    ContentBean pushed = stored.value();
    // The controller was built with the older text, and this version goes straight to the store,
    // so the two now differ.
    pushed.content =
        contentListFromJson(QJsonArray{QJsonObject{{"insert", "the other device's text\n"}}}).value();
    // A time 60 above the stored one tells the two versions apart when the row is read back.
    pushed.update_time = pushed.update_time.value_or(0) + 60;
    ASSERT_TRUE(db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {pushed}));

    // Delays the first answer by 300 ms, so that the record stays in flight for a while before it
    // settles.
    service->setBehaviour("/v1/block/upload-block", local::Behaviour{.delayMs = 300, .times = 1});
    ASSERT_TRUE(sendAppend(*append, "a record", true));
    // Neither the text nor the time of the pushed version may be rolled back to what the dialog
    // opened with.
    EXPECT_TRUE(noteRow(parentId).value("content").toString().contains("the other device's text"));
    EXPECT_EQ(noteRow(parentId).value("update_time").toLongLong(), pushed.update_time.value_or(0));
    const ContentBean* shown = shownParent(parentId);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->appendRecords.size(), 1);
    ASSERT_TRUE(shown->content && !shown->content->isEmpty());
    // The card must show the pushed text too: the record is added to the stored parent, not to the
    // controller's older copy.
    EXPECT_EQ(shown->content->first().insert.value_or(""), "the other device's text\n");
}

// The record's attachment fails to upload after the record was edited (or a push stored): the
// failure must not mark the newer edit failed, which would keep it from the re-send for good.
TEST_F(AppendRecordTest, AnUploadFailureAfterAnEditOfTheRecordLeavesTheEditForTheReSend) {
    const ContentBean parent = makeParent();
    auto append = makeAppend(parent);
    // The picture is what brings the object store into play; a record of text alone would have no
    // attachment to fail.
    ASSERT_TRUE(runTask(append->selectPicAndVideo({picked("a.png")})));
    service->state<local::TransferState>().appendForbidden = true;
    bool edited = false;
    QObject::connect(
        service.get(), &local::LocalService::requestReceived, append.get(),
        [&](const QString&, const QString& path) {
            // Acts on the first object store request made once the record is known; other requests
            // and later uploads pass through.
            if (edited || !path.startsWith("/oss/") || records.isEmpty()) {
                return;
            }
            // Set before the write, so the edit is made once even if another request comes in.
            edited = true;
            // Changes the row behind the controller's back while its upload is running. The higher
            // update_time marks it as newer than the version being uploaded.
            ASSERT_TRUE(db::DBManager::instance()
                            .execute(R"(UPDATE TABLE_NOTE_LIST SET content = '[{"insert":"edited )"
                                     R"(while uploading\n"}]', update_time = update_time + 5 )"
                                     "WHERE unique_id = ?",
                                     {records.last()})
                            .ok());
        });
    // The send counts as done although the upload failed: the record is stored, and the failure
    // concerns the post.
    EXPECT_TRUE(sendAppend(*append, "a record", true));
    ASSERT_TRUE(edited) << "the attachment went to the object store";
    ASSERT_EQ(records.size(), 1);
    const QString uid = records.first();
    // The state stays at not uploaded, not failed, because that is what lets the re-send pick the
    // row up.
    EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_TRUE(served().accepted.isEmpty());

    service->state<local::TransferState>().appendForbidden = false;
    OssOfflineMediaUploader::install();  // as the signed-in session does
    // The uploader is set for the whole process, so it is removed on every way out of the test, an
    // early ASSERT included.
    const auto uninstall = qScopeGuard([] { db::OfflineData::setMediaUploader({}); });
    runTask(db::OfflineData::uploadNewData());
    // The uploads may still be running when uploadNewData returns, so the count is taken once none
    // is in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return db::OfflineData::inFlight().isEmpty(); }, 5000));
    ASSERT_EQ(served().accepted.size(), 1) << "the edited record is posted once";
    EXPECT_TRUE(QJsonDocument(served().accepted.first().json.value("content").toArray())
                    .toJson()
                    .contains("edited while uploading"));
    EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), 2);
}

TEST_F(AppendRecordTest, ARecordTheStoreRefusesKeepsTheInputAndIsNeverPosted) {
    const ContentBean parent = makeParent();
    auto append = makeAppend(parent);
    toasts.calls.clear();
    FaultVfs::fillDisk();
    append->content = QJsonArray{QJsonObject{{"insert", "kept record\n"}}};
    append->text = "kept record\n";
    EXPECT_FALSE(runTask(append->recordMessage(true)));
    // The disk is usable again before anything else runs, as the retry below and the tear-down
    // need the store.
    FaultVfs::disarm();
    EXPECT_TRUE(toastSaid(toasts, AppendRecordEditController::kStoreFailed));
    EXPECT_TRUE(append->lastSendRefused());
    EXPECT_FALSE(append->content.isEmpty()) << "the input is kept";
    EXPECT_TRUE(records.isEmpty());
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
    // The same controller is sent again without setting the input anew, so the retry succeeds on
    // what the refusal kept.
    EXPECT_TRUE(runTask(append->recordMessage(true)));
    ASSERT_TRUE(waitPosted(1));
    // One record in all: the refused attempt announced none.
    EXPECT_EQ(records.size(), 1);
}

TEST_F(AppendRecordTest, APostedRecordKeepsTheTimeTheServerAcceptedItWith) {
    const ContentBean parent = makeParent();
    // The server's "Date" runs a day behind the time it gives the record: the record's own wins,
    // as for a note the composer posts.
    service->state<local::ServerState>().dateSkewMs = -86400000;
    auto append = makeAppend(parent);
    EXPECT_TRUE(sendAppend(*append, "a record", true));
    ASSERT_EQ(records.size(), 1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return noteRow(records.last()).value("isUploadSuccess").toInt() == 2; }, 3000));
    const auto& log = service->state<local::CoherentState>().log;
    ASSERT_FALSE(log.empty());
    // The time is compared with the log's last entry, so that entry must first be shown to be this
    // record's.
    EXPECT_EQ(log.back().uniqueId, records.last());
    // The skew of -86400000 ms is 24 * 60 * 60 * 1000, a full day back, so a row that took its
    // time from the "Date" header would be off by about a day and fail here.
    EXPECT_EQ(noteRow(records.last()).value("update_time").toLongLong(), log.back().updateTime);
}
