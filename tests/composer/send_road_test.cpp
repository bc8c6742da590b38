// The composer's send road against the local service: notes reach the store and the server,
// offline notes wait and are re-sent, failures are kept for the retry.
#include <QSignalSpy>
#include "composer_fixture.h"
#include "db/offline/offline_data.h"
#include "foundation/crypto_util.h"
#include "foundation/event_names.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/server_state.h"
#include "shell/session_note_sync_services.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Matches part of a recorded call, so the text is found whatever else the recorder keeps with it.
bool toastSaid(const RecordingToastNotifier& t, const QString& text) {
    for (const QString& c : t.calls) {
        if (c.contains(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each test sends through a composer, then follows the note in three places: the row in the store,
// the card in the page's list and the posts the local service accepted. In both row and card,
// isUploadSuccess is 0 while the note waits, 2 once it is accepted and 3 when it is refused.
class SendRoadTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        // The tests read the new note's id from created and lastCreated(). One that builds its own
        // composer and needs that id has to track it as well.
        track(*composer);
    }
};

TEST_F(SendRoadTest, OnlyALineBreakWithoutMediaSendsNothing) {
    // send() gives false when the composer refuses the input and no value when the note goes out,
    // so the two outcomes cannot be mixed up.
    EXPECT_EQ(send(*composer, ""), std::optional<bool>(false));
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 0);
    // Without letting the service settle first, the empty list could just mean that a post was
    // still on its way.
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(SendRoadTest, TextWithThreeImagesPostsOneNoteWithThreeAttachments) {
    auto& media = composer->mediaController();
    // The three picks have different file types, yet they must end up in one note of type 30, not
    // in three notes.
    const auto added = runTask(media.addMediaFiles({picked("a.png"), picked("b.jpg"), picked("c.gif")}));
    ASSERT_TRUE(added.success) << added.message.toStdString();
    EXPECT_EQ(send(*composer, "three #trip and #trip again"), std::nullopt);
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(media.isEmpty()) << "the picks are cleared once the note is shown";
    ASSERT_TRUE(waitPosted(1));
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/block/upload-block");
    EXPECT_EQ(posted.json.value("type").toInt(), 30);
    EXPECT_EQ(posted.json.value("unique_id").toString(), lastCreated());
    const QJsonArray attachments = posted.json.value("attachment").toArray();
    ASSERT_EQ(attachments.size(), 3);
    for (const QJsonValue& a : attachments) {
        EXPECT_EQ(a.toObject().value("action").toInt(), 1);
        EXPECT_FALSE(a.toObject().value("path").toString().isEmpty());
    }
    const QJsonArray tags = posted.json.value("block_tags").toArray();
    ASSERT_EQ(tags.size(), 1) << "a tag written twice is one entry";
    EXPECT_EQ(tags.first().toObject().value("name").toString(), "trip");
    EXPECT_FALSE(posted.json.contains("book_id"));
    // isNull() is false for a key that is absent, so this asks for is_vault to be present with a
    // null value. The book id above is the opposite case: its key must be left out altogether.
    EXPECT_TRUE(posted.json.value("is_vault").isNull());
    // Compact, with the keys in ascending order.
    EXPECT_EQ(posted.body, QJsonDocument(posted.json).toJson(QJsonDocument::Compact));

    // The service having the post does not mean the answer has been stored. The row is polled
    // until it reads 2, so that the checks below see its final state.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
    EXPECT_EQ(noteRow(lastCreated()).value("type").toInt(), 30) << "textAndImage";
    EXPECT_EQ(countRows("SELECT id FROM TABLE_TAG_LIST WHERE name = 'trip'"), 1);
    EXPECT_EQ(
        countRows("SELECT id FROM TABLE_BLOCK_TAG WHERE name = 'trip' AND unique_id = ?", {lastCreated()}),
        1);
    // One file row for each picture, and all three already settled to action 0.
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_FILE WHERE unique_id = ? AND action = 0", {lastCreated()}),
              3);
}

TEST_F(SendRoadTest, APostedNoteKeepsTheTimeTheServerAcceptedItWith) {
    // The server's "Date" runs a day behind the time it gives the note: the note's own wins.
    service->state<local::ServerState>().dateSkewMs = -86400000;
    EXPECT_EQ(send(*composer, "accepted"), std::nullopt);
    ASSERT_TRUE(waitPosted(1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
    // The service's own log is the reference: the row must hold the very updateTime the service
    // gave its single entry.
    const auto& log = service->state<local::CoherentState>().log;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(noteRow(lastCreated()).value("update_time").toLongLong(), log.back().updateTime);
}

TEST_F(SendRoadTest, BookIdGoesOutOnlyAboveZero) {
    struct Case {
        std::optional<qint64> bookId;
        bool sent;
    };
    // No id, 0 and -3 must all leave the key out; only 12 goes into the body. Zero is the boundary
    // and counts as no book.
    for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{-3, false}, Case{12, true}}) {
        // Emptied for each case, so that waiting for one post and reading the first entry concern
        // this case's note and not the one before.
        served().accepted.clear();
        notes::ContentBottomOptions options;
        options.bookId = c.bookId;
        auto bookComposer = makeComposer(options);
        send(*bookComposer, "in a book");
        ASSERT_TRUE(waitPosted(1));
        const QJsonObject body = served().accepted.first().json;
        // The -99 only labels the case without an id in a failure message; it is never sent.
        EXPECT_EQ(body.contains("book_id"), c.sent) << c.bookId.value_or(-99);
        if (c.sent) {
            EXPECT_EQ(body.value("book_id").toInt(), 12);
        }
    }
}

TEST_F(SendRoadTest, OfflineNoteWaitsAndIsResentWhenTheConnectionReturns) {
    // Set before the send, so the note is stored and shown while its post is held back.
    isOnline = false;
    send(*composer, "written on a train");
    ASSERT_EQ(created.size(), 1);
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
    EXPECT_EQ(noteRow(lastCreated()).value("isUploadSuccess").toInt(), 0);
    // The card must agree with the row: the note is visible at once, marked as not uploaded.
    ASSERT_EQ(page->contentList().size(), 1);
    EXPECT_EQ(page->contentList().first().isUploadSuccess, UploadStatusType::notUpload);

    isOnline = true;
    // The test starts the re-send itself after going online. The note must arrive under the id it
    // was created with, not as a second note.
    runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.first().json.value("unique_id").toString(), lastCreated());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
}

TEST_F(SendRoadTest, RefusedPostIsMarkedFailedAndTheRetrySucceeds) {
    // The id exists only once the note is created, so the refusal is scripted from the signal.
    // Both ends live in one thread, so the slot runs inside the emission, and the 403 has to be in
    // place before the post goes out.
    QObject::connect(composer.get(), &notes::ContentBottomController::noteCreated, composer.get(),
                     [this](const QString& uid) { served().scripted.insert(uid, 403); });
    send(*composer, "refused once");
    const QString uid = lastCreated();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 3; }, 5000));
    ASSERT_EQ(page->contentList().size(), 1);
    EXPECT_EQ(page->contentList().first().isUploadSuccess, UploadStatusType::uploadFail);

    // Without this the retry would meet the same scripted 403.
    served().scripted.remove(uid);
    // The retry is given the card's own bean, as taken from the list, so it works on the failed
    // note instead of creating another.
    runTask(composer->fileReUpload(page->contentList().first()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
    // Row and card are awaited separately, since one being updated does not prove that the other
    // is.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->contentList().first().isUploadSuccess == UploadStatusType::uploadSuccess; },
        3000));
}

TEST_F(SendRoadTest, ServerErrorLeavesTheNoteWaitingForTheResend) {
    QObject::connect(composer.get(), &notes::ContentBottomController::noteCreated, composer.get(),
                     [this](const QString& uid) { served().scripted.insert(uid, 500); });
    send(*composer, "server down");
    const QString uid = lastCreated();
    // This post is never accepted, so the wait is on the requests the service received instead of
    // on its accepted notes.
    ASSERT_TRUE(waitUntil([&] { return !service->requestsTo("/v1/block/upload-block").empty(); }, 15000));
    ASSERT_TRUE(settleWithService(*service));  // the 500 has been answered and taken in
    EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), 0) << "a 5xx is no verdict on the note";
    EXPECT_TRUE(feedback.errors.isEmpty())
        << "the note waits for its re-send without a message: " << feedback.errors.join(',').toStdString();
}

// The note is edited (its row rewritten, as an edit stores it) while its first post is out: the
// answer, accepted or refused, is about the old text, so the row keeps waiting for the re-send and
// the card shows what the row holds; the re-send then carries the edit.
TEST_F(SendRoadTest, AnAnswerToAPostOverTakenByAnEditLeavesTheEditWaiting) {
    // Both verdicts run through the same steps. The 200 round comes first and also checks the
    // re-send; the 403 round ends once the row and the card have been compared.
    for (const int code : {200, 403}) {
        SCOPED_TRACE(code);
        // Otherwise the second round's wait for a request would be met at once by the first
        // round's post.
        service->clearRequests();
        local::Behaviour slow;
        // The answer is held for 800 ms, which leaves time to rewrite the row while the post is
        // out. The setting is for one use, so the later re-send is not slowed.
        slow.delayMs = 800;
        slow.times = 1;
        service->setBehaviour("/v1/block/upload-block", slow);
        QString uid;
        const auto hook = QObject::connect(composer.get(), &notes::ContentBottomController::noteCreated,
                                           composer.get(), [&](const QString& created) {
                                               uid = created;
                                               if (code != 200) {
                                                   served().scripted.insert(created, code);
                                               }
                                           });
        send(*composer, "first words");
        // The slot captures this round's uid and code by reference. Left connected, it would fire
        // on the next round's note and write to variables that are gone.
        QObject::disconnect(hook);
        // The edit may only start when the row exists and the first post has reached the service;
        // any earlier, the post could already carry the new text.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !uid.isEmpty() && noteRow(uid).value("id").isValid() &&
                       !service->requestsTo("/v1/block/upload-block").empty();
            },
            3000));
        // The edit needs a time of its own to be told apart from the posted text: a row at
        // 1700000000 becomes 1700000005. That value must survive the late answer.
        const qint64 edited = noteRow(uid).value("update_time").toLongLong() + 5;
        // The statement leaves isUploadSuccess alone, so whatever that column holds afterwards
        // comes from how the answer was handled.
        ASSERT_TRUE(db::DBManager::instance()
                        .execute("UPDATE TABLE_NOTE_LIST SET content = ?, searchStr = ?, update_time = ? "
                                 "WHERE unique_id = ?",
                                 {R"([{"insert":"second words\n"}])", "second words\n", edited, uid})
                        .ok());
        ASSERT_TRUE(settleWithService(*service));  // the slow answer has come
        EXPECT_EQ(noteRow(uid).value("isUploadSuccess").toInt(), 0) << "the edit waits for the re-send";
        EXPECT_EQ(noteRow(uid).value("update_time").toLongLong(), edited);
        // The card is looked up by id because the list also holds the first round's note in the
        // second round.
        const auto shown = std::find_if(page->contentList().cbegin(), page->contentList().cend(),
                                        [&](const ContentBean& n) { return n.unique_id == uid; });
        ASSERT_NE(shown, page->contentList().cend());
        EXPECT_EQ(int(shown->isUploadSuccess), noteRow(uid).value("isUploadSuccess").toInt())
            << "the card shows what the store holds";
        if (code == 200) {
            // Drops the first post, so the wait and the body check below can only be met by the
            // re-send.
            served().accepted.clear();
            runTask(db::OfflineData::uploadNewData());
            ASSERT_TRUE(waitPosted(1));
            EXPECT_TRUE(QString::fromUtf8(served().accepted.last().body).contains("second words"));
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return noteRow(uid).value("isUploadSuccess").toInt() == 2; }, 3000));
        }
    }
}

TEST_F(SendRoadTest, VaultNoteCarriesOnlySecretsUnderOneNonce) {
    // The key has to be set before the send, as a vault send without one is refused. The same key
    // opens the posted secrets below.
    vaultKey = CryptoUtil::randomBytes(32);
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    auto vault = makeComposer(options);
    track(*vault);
    ASSERT_TRUE(runTask(vault->mediaController().addMediaFiles({picked("secret.png")})).success);
    send(*vault, "very private #diary");
    ASSERT_TRUE(waitPosted(1));
    const auto& posted = served().accepted.first();
    EXPECT_EQ(posted.path, "/v1/vault/upload_vault_block");
    const QJsonObject body = posted.json;
    // The plain fields must be missing altogether, not merely empty.
    for (const char* key : {"content", "attachment", "block_tags"}) {
        EXPECT_FALSE(body.contains(key)) << key;
    }
    EXPECT_EQ(body.value("is_vault").toInt(), 1);
    // The body carries a single nonce, and both secrets must open with it. If either were sealed
    // under another one, its decryption would not give a value and the assertion below would stop
    // the test.
    const QString nonce = body.value("nonce").toString();
    const auto content = CryptoUtil::aesDecrypt(body.value("secret_content").toString(), *vaultKey, nonce);
    const auto attachments =
        CryptoUtil::aesDecrypt(body.value("secret_attachment").toString(), *vaultKey, nonce);
    ASSERT_TRUE(content && attachments);
    EXPECT_TRUE(content->contains("very private"));
    EXPECT_EQ(QJsonDocument::fromJson(attachments->toUtf8()).array().size(), 1);
    // Searches the raw bytes as well, so the text is found under whatever key it might appear.
    EXPECT_FALSE(posted.body.contains("very private"));

    // Nothing of the text at rest: not in the row, the tag tables or the key-value store.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
    const db::RowMap row = noteRow(lastCreated());
    // Goes through all the columns instead of a chosen few, so a column added later is covered
    // too. "diary" is the tag's name and must be as absent as the text.
    for (const auto& [column, value] : row.entries()) {
        EXPECT_FALSE(value.toString().contains("private")) << column.toStdString();
        EXPECT_FALSE(value.toString().contains("diary")) << column.toStdString();
    }
    EXPECT_EQ(row.value("is_vault").toInt(), 1);
    EXPECT_EQ(countRows("SELECT id FROM TABLE_TAG_LIST"), 0);
    EXPECT_EQ(countRows("SELECT id FROM TABLE_BLOCK_TAG"), 0);
    // Values still in memory would be missed when reading the file, so they are written out first.
    AppStorageUtil::store().flush();
    QFile kvFile(AppStorageUtil::store().filePath());
    // The file need not exist; if it cannot be opened there is nothing to search and the check is
    // passed over.
    if (kvFile.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(kvFile.readAll().contains("private"));
    }
    EXPECT_FALSE(safetyBox.shown.isEmpty());
}

TEST_F(SendRoadTest, VaultSendWithoutTheKeyIsRefusedAndWritesNothing) {
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    auto vault = makeComposer(options);
    track(*vault);
    // The refusal can be asked for without sending. The send then refuses by itself and shows the
    // same constant as its toast.
    EXPECT_EQ(vault->refusalBeforeSend(), notes::ContentBottomController::kVaultKeyMissing);
    EXPECT_EQ(send(*vault, "no key yet"), std::optional<bool>(false));
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 0);
    EXPECT_TRUE(toastSaid(toasts, notes::ContentBottomController::kVaultKeyMissing));
}

TEST_F(SendRoadTest, TextAndVideoIsQueuedWithItsThumbnailAndNotPostedByTheComposer) {
    const QString video = picked("clip.mp4", 2048);
    ASSERT_TRUE(runTask(composer->mediaController().addMediaFiles({video})).success);
    send(*composer, "watch");
    const QString uid = lastCreated();
    ASSERT_FALSE(uid.isEmpty());
    const db::RowMap row = noteRow(uid);
    EXPECT_EQ(row.value("type").toInt(), 31) << "textAndVideo";
    // The thumbnail path is the video's path with a suffix: clip.mp4 gives clip.mp4.frame.png. The
    // row ties it to the note's id.
    EXPECT_EQ(
        countRows("SELECT id FROM TABLE_SEARCH_VIDEOTHUMNNAIL WHERE unique_id = ? AND videothumnnail = ?",
                  {uid, video + ".frame.png"}),
        1);
    const QJsonArray attachment =
        QJsonDocument::fromJson(row.value("attachment").toString().toUtf8()).array();
    ASSERT_EQ(attachment.size(), 1);
    // The attachment's file_id is also the key of the queue's task, so the stored note leads to
    // its upload. The task points back through noteId.
    const QString fileId = attachment.first().toObject().value("file_id").toString();
    const auto task = uploads->taskInMemory(fileId);
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->blockTypeName, "video");
    EXPECT_EQ(task->noteId, uid);
    EXPECT_TRUE(summaries.created().isEmpty()) << "the queue's poster starts a summary after the post";
    // The note pushes find the thumbnail the composer wrote.
    SessionNoteSyncServices services;
    EXPECT_EQ(services.getVideoThumbnail(uid), video + ".frame.png");
}

// The book composer listens on the same bus. One created note and a body without book_id show that
// the home composer alone took the request.
TEST_F(SendRoadTest, OnlyTheHomeComposerWritesAnotherWindowsSendOncePerRequest) {
    notes::ContentBottomOptions options;
    options.bookId = 4;
    auto book = makeComposer(options);
    track(*book);
    const QJsonObject args{{"action", "sendMainInputText"},
                           {"requestId", "r-1"},
                           {"mainContent", QJsonArray{QJsonObject{{"insert", "from the mini window\n"}}}},
                           {"mainContentStr", "from the mini window\n"}};
    const QVariantMap event{
        {"call",
         QVariantMap{{"method", "onReceived"},
                     {"arguments", QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))}}},
        {"fromWindowId", 3}};
    eventBus().emit("multiWindowManager", event);
    // The same event, with the same requestId, is sent again and must not make a second note.
    eventBus().emit("multiWindowManager", event);
    ASSERT_TRUE(waitPosted(1));
    // The first post is already in; this gives a wrongly sent second one time to arrive before the
    // count.
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_EQ(served().accepted.size(), 1);
    EXPECT_EQ(created.size(), 1);
    EXPECT_FALSE(served().accepted.first().json.contains("book_id"));
}

TEST_F(SendRoadTest, AMentionedNoteIsQuotedOnceInThePostAndTheStore) {
    const QJsonObject mention{
        {"styled-embedQuote-mention", QJsonObject{{"unique_id", "q1"}, {"title", "会议"}}}};
    // The same mention stands twice in the text but must give one quote entry. There,
    // quote_unique_id is the mentioned note, q1, and unique_id is the new note that quotes it.
    const QJsonArray ops{QJsonObject{{"insert", "see "}}, QJsonObject{{"insert", mention}},
                         QJsonObject{{"insert", " and "}}, QJsonObject{{"insert", mention}},
                         QJsonObject{{"insert", "\n"}}};
    send(*composer, "see", ops);
    ASSERT_TRUE(waitPosted(1));
    const QJsonArray quotes = served().accepted.first().json.value("quotes").toArray();
    ASSERT_EQ(quotes.size(), 1);
    EXPECT_EQ(quotes.first().toObject().value("quote_unique_id").toString(), "q1");
    EXPECT_EQ(quotes.first().toObject().value("unique_id").toString(), lastCreated());
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_QUOTE WHERE unique_id = ? AND quote_unique_id = 'q1'",
                        {lastCreated()}),
              1);
}

TEST_F(SendRoadTest, TheMiniWindowsNoteSearchIsAnswered) {
    // The note is put straight into the store, so no send or post plays a part in the search.
    ASSERT_TRUE(db::DBManager::instance()
                    .insertNote("TABLE_NOTE_LIST", db::RowMap{{"id", "m1"},
                                                              {"unique_id", "m1"},
                                                              {"userId", "u7"},
                                                              {"type", "1"},
                                                              {"status", 1},
                                                              {"content", R"([{"insert":"weekly plan\n"}])"},
                                                              {"searchStr", "weekly plan"},
                                                              {"create_time", "1700000000"},
                                                              {"update_time", 1700000000}})
                    .ok());
    QStringList answers;
    notes::ContentBottomDeps deps;
    deps.mainVM = page.get();
    // Each answer is kept as its action and the number of notes found, so one string shows both.
    deps.answerMiniWindow = [&](const QString& action, const QJsonObject& data) {
        answers << action + "|" + QString::number(data.value("activeNoteList").toArray().size());
    };
    notes::ContentBottomController home(deps);
    home.onInit();
    // "@week" has to find "weekly plan": the mark is not part of the searched text, and the start
    // of a word is enough.
    const QJsonObject args{{"action", "sendMainPopulateActiveNoteList"}, {"markString", "@week"}};
    eventBus().emit(
        "multiWindowManager",
        QVariantMap{{"call", QVariantMap{{"method", "onReceived"},
                                         {"arguments", QString::fromUtf8(QJsonDocument(args).toJson())}}},
                    {"fromWindowId", 2}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 2000));
    EXPECT_EQ(answers.first(), "sendMiniInputPopulateActiveNoteListData|1");
}

TEST_F(SendRoadTest, ResumingFocusesTheComposerButNotTheSafetyBoxs) {
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    auto vault = makeComposer(options);
    QSignalSpy home(composer.get(), &notes::ContentBottomController::focusRequested);
    QSignalSpy box(vault.get(), &notes::ContentBottomController::focusRequested);
    eventBus().emit("appOnResume");
    EXPECT_EQ(home.count(), 1);
    EXPECT_EQ(box.count(), 0);
    // The second resume must leave the count at 1, which shows that closing ends the bus
    // subscription while the object still exists.
    composer->onClose();
    eventBus().emit("appOnResume");
    EXPECT_EQ(home.count(), 1) << "a closed composer no longer listens";
}
