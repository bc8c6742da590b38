/*
 * Sends note pushes through the socket double and checks what ends up in the store, what is
 * published on dataStream and what reaches the event bus. A push travels from the socket through
 * WebSocketData's queue to NotePushHandler, which writes the rows and then publishes. Handling is
 * asynchronous but keeps the order of arrival. Tests that expect nothing to happen therefore send
 * a marker push afterwards and look only once the marker has taken effect. Further tests make the
 * disk fail, hold up a handler or bring pushes that are older than the stored row.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "foundation/local_log.h"
#include "support/fake_clock.h"
#include "support/fault_vfs.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_store_writes.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/web_socket_data.h"
#include "sync_store_fixture.h"

using namespace vorlen;

namespace {

// Signed URLs come back after a short wait, as the storage service's do.
class SlowServices final : public NoteSyncServices {
public:
    QCoro::Task<std::optional<QString>> signedUrl(const QString& path) override {
        // The reference may not outlive the wait below, so the coroutine takes its own copy before
        // it suspends.
        const QString p = path;
        // Waits on the system clock on purpose: a fake clock installed by a test does not shorten
        // or stop this delay.
        co_await sleepFor(Clock::system(), signDelayMs, &ctx);
        co_return QStringLiteral("https://storage.example/") + p;
    }
    // Counts the calls and reports success; no row is written here, so a test can tell that the
    // push was handed over.
    bool safetyBoxSyncEvent(const QJsonObject&) override {
        ++vaultCalls;
        return true;
    }
    bool updateUserInfo(const std::optional<QString>& avatar, const std::optional<QString>& name) override {
        // A field the push did not carry is recorded as a dash, so "-/-" means a call with neither
        // avatar nor name.
        userUpdates << avatar.value_or("-") + "/" + name.value_or("-");
        return signedIn;
    }
    QObject ctx;
    qint64 signDelayMs = 60;
    int vaultCalls = 0;
    bool signedIn = true;
    QStringList userUpdates;
};

// Turns a value into the text form in which pushes and stored columns carry JSON. Anything that is
// neither array nor object comes out as an empty object.
QString compactText(const QJsonValue& v) {
    return v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                       : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

// Connects the whole receiving path: socket double, WebSocketData, note handler and a recorder on
// dataStream. The user counts as signed in throughout.
class NotePushTest : public test::SyncStoreTest {
protected:
    void SetUp() override {
        SyncStoreTest::SetUp();
        data = std::make_unique<WebSocketData>(*util);
        data->setSignedIn([] { return true; });
        handler = std::make_shared<NotePushHandler>(*data, services);
        NotePushHandler::install(*data, handler);
        data->initializeSocketListener();
        QObject::connect(data.get(), &WebSocketData::dataStream, &ctx,
                         [this](const SocketListenData& d) { published.append(d); });
    }
    void TearDown() override {
        data.reset();
        handler.reset();
        SyncStoreTest::TearDown();
    }
    // Sends the content as text with a fixed push time of 1700000500. Pushes without times of
    // their own fall back to it, and it is later than the 100 that storeNote writes, so they are
    // not stale by default.
    void push(const QString& event, const QJsonObject& content, const QString& requestId = "push-1") {
        sock->push(event, compactText(content), requestId, "1700000500");
    }
    void storeNote(const QString& uid, const QJsonObject& extra = {}) {
        QJsonObject row{{"id", uid},      {"unique_id", uid}, {"userId", "u1"},       {"status", 1},
                        {"type", "text"}, {"content", "[]"},  {"create_time", "100"}, {"update_time", 100}};
        // Insert replaces an existing key, so extra can override a default as well as add a
        // column.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            row.insert(it.key(), it.value());
        }
        ASSERT_TRUE(store().insert("TABLE_NOTE_LIST", db::RawStoreAccess::fromJson(row)).ok());
    }
    // Reads the row afresh from the store on each call. The result is empty when there is no row
    // and also when the row cannot be turned into a note.
    std::optional<ContentBean> note(const QString& uid) {
        const auto row = note_writes::storedRow(uid);
        return row ? note_writes::noteOf(*row) : std::nullopt;
    }
    bool waitPublished(int n) {
        // Waits for at least n, so surplus publications go unnoticed here. Where the exact number
        // matters, the test compares the size afterwards.
        return test::waitUntil([&] { return published.size() >= n; });
    }
    SlowServices services;
    std::unique_ptr<WebSocketData> data;
    std::shared_ptr<NotePushHandler> handler;
    QObject ctx;
    QList<SocketListenData> published;
};

TEST_F(NotePushTest, InsertRewritesTheRowAndNewNotesFallBackToThePushTime) {
    // Carries no create_time and no update_time, so both must come out as the push time
    // 1700000500.
    push("sync_insert_block",
         {{"unique_id", "new"}, {"type", 1}, {"content", QJsonArray{QJsonObject{{"insert", "x\n"}}}}});
    ASSERT_TRUE(waitPublished(1));
    ASSERT_TRUE(note("new"));
    EXPECT_EQ(note("new")->create_time, 1700000500);
    EXPECT_EQ(note("new")->update_time, 1700000500);
    EXPECT_EQ(published[0].type, SocketDataType::note);
    ASSERT_TRUE(published[0].payload);

    // is_collect is set only in the stored row and not in the push, which shows whether the insert
    // merges or rewrites.
    storeNote("old", {{"is_collect", 1}});
    push("sync_insert_block", {{"unique_id", "old"},
                               {"type", 1},
                               {"content", QJsonArray{}},
                               {"create_time", 5},
                               {"update_time", 160}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(note("old")->is_collect, 0);  // nothing of the stored row survives
    EXPECT_EQ(note("old")->create_time, 5);
    EXPECT_EQ(note("old")->update_time, 160);
    // Three pushes that must leave no row: a type that is no number, an empty id and no id at all.
    push("sync_insert_block", {{"unique_id", "bad"}, {"type", "x"}});
    push("sync_insert_block", {{"unique_id", ""}, {"type", 1}, {"content", QJsonArray{}}});
    push("sync_insert_block", {{"type", 1}, {"content", QJsonArray{}}});
    // A good push after them is applied after them.
    push("sync_insert_block", {{"unique_id", "mark"}, {"type", 1}, {"content", QJsonArray{}}});
    ASSERT_TRUE(test::waitUntil([&] { return note("mark").has_value(); }));
    EXPECT_FALSE(note("bad"));
    EXPECT_FALSE(note(""));
    EXPECT_EQ(published.size(), 3);  // pushes without an id are dropped
}

TEST_F(NotePushTest, UpdateMergesAttachmentsAndPinChangesReloadTheList) {
    // The stored list is not in sort order: a has sort 2 and b has 0. This makes the order after
    // the merge tell something.
    const QJsonArray stored{QJsonObject{{"file_id", "a"}, {"path", "p/a"}, {"sort", 2}},
                            QJsonObject{{"file_id", "b"}, {"path", "p/b"}, {"sort", 0}}};
    storeNote("n", {{"attachment", compactText(stored)}, {"is_top", 0}});
    const QJsonArray pushed{QJsonObject{{"file_id", "zz"}, {"action", 2}},
                            QJsonObject{{"file_id", "c"}, {"path", "p/c"}, {"action", 3}},
                            QJsonObject{{"file_id", "d"}, {"path", "p/d"}, {"action", 1}}};
    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"attachment", pushed}});
    ASSERT_TRUE(waitPublished(1));
    QStringList order;
    for (const Media& m : note("n")->attachment.value_or(MediaList{})) {
        order << m.id.value_or("");
    }
    // b with sort 0 comes first and a with sort 2 last, with c and d between them in pushed order.
    // Action 3 on an id that is not stored adds it, and removing the unknown zz changes nothing.
    EXPECT_EQ(order, (QStringList{"b", "c", "d", "a"}));
    EXPECT_TRUE(published[0].data.canConvert<SyncNote>());

    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"is_top", 1}});
    ASSERT_TRUE(waitPublished(2));
    // is_top went from 0 to 1, which can move the note within the list, so a request to reload the
    // list is published instead of the note.
    EXPECT_EQ(published[1].data.value<ListenData>(), ListenData::upPageList);
    EXPECT_EQ(note("n")->isTop, 1);
    push("sync_update_block", {{"unique_id", "missing"}, {"type", 1}});
    // is_top is already 1, so nothing about the pin changes and the note itself is published
    // again.
    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"is_top", 1}});
    ASSERT_TRUE(waitPublished(3));
    EXPECT_TRUE(published[2].data.canConvert<SyncNote>());
    EXPECT_EQ(note("n")->status, 1) << "a push without a status keeps the stored one";

    // The server's copy of an edit sent with a move to the recycle bin carries its status.
    push("sync_update_block", {{"unique_id", "n"}, {"type", 1}, {"is_top", 1}, {"status", 2}});
    ASSERT_TRUE(waitPublished(4));
    EXPECT_EQ(note("n")->status, 2);
}

TEST_F(NotePushTest, StatusPushesSkipSafetyBoxNotesAndDeletedOnesArentPublished) {
    storeNote("vault", {{"is_vault", 1}});
    storeNote("plain");
    push("sync_update_status", {{"unique_id", "vault"}, {"status", 2}});
    push("sync_update_status", {{"unique_id", "plain"}, {"status", -1}});
    push("sync_update_status", {{"unique_id", "plain"}, {"status", "2"}});
    // Of the three pushes only the last one publishes: the first meets a safety box note and the
    // second carries the deleted status -1. The last sends its status as text, which must be read
    // as the number 2.
    ASSERT_TRUE(waitPublished(1));
    // A status push after them is applied after them.
    storeNote("mark");
    push("sync_update_status", {{"unique_id", "mark"}, {"status", 2}});
    ASSERT_TRUE(test::waitUntil([&] { return note("mark")->status == 2; }));
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(published.size(), 2);
    EXPECT_EQ(note("vault")->status, 1);
    EXPECT_EQ(note("plain")->status, 2);
    // Safety box pushes go to the services object, and the note handler must not write a row of
    // its own for them.
    push("sync_insert_vault_block", {{"unique_id", "v2"}, {"is_vault", 1}});
    ASSERT_TRUE(test::waitUntil([&] { return services.vaultCalls == 1; }));
    EXPECT_FALSE(note("v2"));
}

TEST_F(NotePushTest, SecondPushForANoteWinsOverOneWaitingOnASignedUrl) {
    storeNote("n");
    push("sync_update_attach",
         {{"unique_id", "n"},
          {"attachment", QJsonArray{QJsonObject{{"file_id", "f1"}, {"path", "x/f1"}, {"action", 1}}}}});
    // The removal arrives while the addition still waits 60 ms for its URL. If it overtook, it
    // would find nothing to remove and the late addition would bring the file back.
    push("sync_update_attach",
         {{"unique_id", "n"}, {"attachment", QJsonArray{QJsonObject{{"file_id", "f1"}, {"action", 2}}}}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_TRUE(note("n")->attachment.value_or(MediaList{}).isEmpty());
    // The first publication is the addition with its signed URL, so the slow push was completed
    // and not thrown away.
    EXPECT_EQ(published[0].data.value<SyncNote>().note.attachment->first().url,
              "https://storage.example/x/f1");

    // f9 is not stored and the push has no path for it either; the push must still run to its end
    // and publish.
    push("sync_update_attach",
         {{"unique_id", "n"}, {"attachment", QJsonArray{QJsonObject{{"file_id", "f9"}, {"action", 3}}}}});
    ASSERT_TRUE(waitPublished(3));
}

TEST_F(NotePushTest, RequestBoundAnswersAndBatchDeletes) {
    QJsonValue got;
    int calls = 0;
    // Waits under the request's own id. The result of that request goes to this callback, not to
    // dataStream, which the empty published list at the end confirms.
    data->awaitRequestResult("n1_relate", &ctx, [&](SyncEventType e, const QJsonValue& v) {
        EXPECT_EQ(e, SyncEventType::syncRelates);
        got = v;
        ++calls;
    });
    sock->push("sync_relates", "{}", "n1_relate", "1");
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    data->cancelRequestResult("n1_relate");

    storeNote("d1");
    storeNote("d2");
    push("sync_batch_delete_block", {{"status", 1}, {"unique_ids", QJsonArray{"d1", "d2"}}});
    // A batch delete removes the rows entirely, unlike a status push, which keeps the row and
    // changes its status.
    ASSERT_TRUE(test::waitUntil([&] { return !note("d1") && !note("d2"); }));
    EXPECT_TRUE(published.isEmpty());
}

// The store opened through the fault VFS, so that a test can fill the disk.
class NotePushFullDiskTest : public NotePushTest {
protected:
    void SetUp() override {
        // Must run before the base set-up opens the store, since a database keeps the VFS it was
        // opened with.
        test::FaultVfs::install();
        NotePushTest::SetUp();
    }
    void TearDown() override {
        // Lifts the fault before the base class takes the store down, so that the clean-up can
        // write again.
        test::FaultVfs::disarm();
        NotePushTest::TearDown();
    }
};

// A batch deletion the store refuses is not taken as done: the rows stay and the handler asks
// for a catch-up, whose pull brings the deletion again.
TEST_F(NotePushFullDiskTest, ABatchDeleteTheStoreRefusesAsksForACatchUp) {
    storeNote("d1");
    QStringList asked;
    // The handler passes the id of a note whose push it could not apply, and this is the signal
    // that a catch-up is needed.
    handler->setPendingKeptListener([&](const QString& uid) { asked << uid; });
    test::FaultVfs::fillDisk();
    push("sync_batch_delete_block", {{"status", 1}, {"unique_ids", QJsonArray{"d1"}}});
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }));
    test::FaultVfs::disarm();
    EXPECT_EQ(asked, QStringList{"d1"});
    EXPECT_TRUE(note("d1"));
}

TEST_F(NotePushTest, ResultsUnderAServerChosenRequestIdNeverBecomeBusEvents) {
    // The server names the request; names of the program's own events must not reach the bus.
    QStringList fired;
    QList<EventBus::ListenerId> ids;
    const QStringList names{"tokenInvalid", "netRecover", "dbDataChange", "folderInitComplete"};
    for (const QString& name : names) {
        ids << eventBus().on(name, [&fired, name](const QVariant&) { fired << name; });
    }
    // Four event names with two kinds of result each, so eight pushes whose request id equals the
    // name of a bus event.
    for (const QString& name : names) {
        sock->push("sync_relates", R"([{"unique_id":"n1"}])", name, "1");
        sock->push("asr_result", R"({"text":"x"})", name, "1");
    }
    // A marker push behind them: once it is stored, the results before it were handled.
    push("sync_insert_block", {{"unique_id", "marker"}, {"type", 1}, {"content", QJsonArray{}}});
    // Only the marker is published, and it was queued last, so by now the eight results have been
    // handled.
    ASSERT_TRUE(waitPublished(1));
    EXPECT_TRUE(fired.isEmpty()) << fired.join(",").toStdString();
    // The listeners write to a local list, so they come off the shared bus before that list goes.
    for (int i = 0; i < names.size(); ++i) {
        eventBus().off(names[i], ids[i]);
    }
}

TEST_F(NotePushTest, ResultPushedAfterTheRequestsAcknowledgementReachesTheRequester) {
    // The server first answers the request with 200, then pushes its result under the same id.
    sock->answers.insert(
        "get_relates", local::SyncAnswer{200, "{}", 0, false, {}, "sync_relates", R"([{"unique_id":"r1"}])"});
    const SendRequestModel request = ScoketHepper::getSendRequestModel("get_relates", "relates-1", "{}");
    std::optional<int> ack;
    QList<QJsonValue> results;
    // The waiter is registered before the message goes out, so the result cannot arrive ahead of
    // it.
    data->awaitRequestResult(request.requestId, &ctx,
                             [&](SyncEventType, const QJsonValue& v) { results.append(v); });
    util->sendMessage(request, [&](const SendResponseModel& a) { ack = a.code; });
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 1; }));
    // Both parts arrived: the acknowledgement did not use up the waiter that the later push
    // needed.
    EXPECT_EQ(ack, 200);
    EXPECT_EQ(results.first().toArray().first().toObject().value("unique_id").toString(), "r1");
}

// The stored row's update time is the server's (a pull, a push, the answer to this program's
// send): a push of an earlier write is stale and changes nothing; an equal time still writes.
TEST_F(NotePushTest, PushesKeepAnUnsentLocalEditAndALaterStoredWriteAndNeverMoveTheUpdateTimeBack) {
    // One push against a stored row with update time 900. The last two fields say whose text must
    // remain and which update time the row must then have.
    struct Case {
        const char* event;
        bool pending;
        qint64 pushTime;
        bool pushedTextWins;
        qint64 updateTimeAfter;
    };
    // With an unsent edit the local text stays even against a push from 1000. Without one, 100 is
    // older than 900 and loses, 900 is equal and wins, and 1000 wins and moves the time forward.
    const QList<Case> cases{
        {"sync_update_content", true, 100, false, 900},   {"sync_update_content", true, 1000, false, 900},
        {"sync_update_content", false, 100, false, 900},  {"sync_update_content", false, 900, true, 900},
        {"sync_update_content", false, 1000, true, 1000}, {"sync_insert_block", true, 100, false, 900},
        {"sync_insert_block", true, 1000, false, 900},    {"sync_insert_block", false, 100, false, 900},
        {"sync_insert_block", false, 900, true, 900},     {"sync_insert_block", false, 1000, true, 1000},
        {"sync_update_block", true, 1000, false, 900},    {"sync_update_block", false, 100, false, 900},
        {"sync_update_block", false, 900, true, 900},     {"sync_update_block", false, 1000, true, 1000},
    };
    const QJsonArray local{QJsonObject{{"insert", "local edit\n"}}};
    const QJsonArray pushed{QJsonObject{{"insert", "server text\n"}}};
    int n = 0;
    for (const Case& c : cases) {
        const QString uid = QStringLiteral("p%1").arg(n++);
        SCOPED_TRACE((uid + " " + c.event).toStdString());
        // noteStatus 2 marks an edit that has not been sent yet and 0 a row with nothing
        // outstanding.
        storeNote(uid,
                  {{"content", compactText(local)}, {"update_time", 900}, {"noteStatus", c.pending ? 2 : 0}});
        const QJsonObject body{{"unique_id", uid},
                               {"type", 1},
                               {"content", pushed},
                               {"update_time", c.pushTime},
                               {"block_tags", QJsonArray{QJsonObject{{"name", "pushed"}, {"action", 1}}}}};
        // The time goes into the body and into the frame, so that both agree on how old the push
        // is.
        sock->push(c.event, compactText(body), "p", QString::number(c.pushTime));
        // A marker behind it: once it is stored, the push before it was handled.
        push("sync_insert_block", {{"unique_id", uid + "-m"}, {"type", 1}, {"content", QJsonArray{}}});
        ASSERT_TRUE(test::waitUntil([&] { return note(uid + "-m").has_value(); }));
        const auto stored = note(uid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->content->first().insert, c.pushedTextWins ? "server text\n" : "local edit\n");
        EXPECT_EQ(stored->update_time, c.updateTimeAfter);
        // A push must not clear the mark of an unsent edit, or that edit would never be sent.
        EXPECT_EQ(stored->noteStatus, c.pending ? BlockActiveType::edit : BlockActiveType::unthing);
        // The tag link has to follow the text: a push that loses may not leave its side rows
        // behind either.
        const auto links = store().findOne("TABLE_BLOCK_TAG", {{"unique_id", uid}, {"name", "pushed"}});
        EXPECT_EQ(links.value_or(db::Rows{}).isEmpty(), !c.pushedTextWins);
    }
    // A status push of an earlier write is stale too; an equal time still writes.
    storeNote("s1", {{"update_time", 900}});
    // The body has no update time, so the frame's time decides: 899 and 800 lie before the stored
    // 900 and are ignored.
    sock->push("sync_update_status", compactText(QJsonObject{{"unique_id", "s1"}, {"status", 2}}), "s",
               "899");
    sock->push("sync_update_status", compactText(QJsonObject{{"unique_id", "s1"}, {"status", -1}}), "s",
               "800");
    push("sync_insert_block", {{"unique_id", "s1-m"}, {"type", 1}, {"content", QJsonArray{}}});
    ASSERT_TRUE(test::waitUntil([&] { return note("s1-m").has_value(); }));
    EXPECT_EQ(note("s1")->status, 1);
    // The same status as in the first push, now at 900, equal to the stored time, and so it is
    // written.
    sock->push("sync_update_status", compactText(QJsonObject{{"unique_id", "s1"}, {"status", 2}}), "s",
               "900");
    ASSERT_TRUE(test::waitUntil([&] { return note("s1")->status == 2; }));
}

TEST_F(NotePushTest, OnePushIsOneTransactionAnnouncedOnlyAfterItCommitted) {
    storeNote("t1", {{"content", compactText(QJsonArray{QJsonObject{{"insert", "before\n"}}})}});
    // The quote rows cannot be written (as on a full disk): nothing of the push may stay.
    ASSERT_TRUE(store()
                    .execute("CREATE TEMP TRIGGER quotes_fail BEFORE INSERT ON TABLE_NOTE_QUOTE "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                             {})
                    .ok());
    // The body touches the note, its tags, its files and its quotes. Only the quote insert fails,
    // so whatever else remained afterwards would show that the push was not written as one
    // transaction.
    const QJsonObject body{
        {"unique_id", "t1"},
        {"type", 1},
        {"content", QJsonArray{QJsonObject{{"insert", "after\n"}}}},
        {"block_tags", QJsonArray{QJsonObject{{"name", "tagged"}, {"action", 1}}}},
        {"attachment", QJsonArray{QJsonObject{{"file_id", "f1"}, {"path", "x/f1"}, {"action", 1}}}},
        {"quotes", QJsonArray{QJsonObject{{"title", "q"}, {"quote_unique_id", "t2"}}}}};
    for (const char* event : {"sync_insert_block", "sync_update_block", "sync_update_content"}) {
        SCOPED_TRACE(event);
        push(event, body);
    }
    // The marker has no quotes, so the trigger does not stop it. It also shows that the queue
    // carries on after failed pushes.
    push("sync_insert_block", {{"unique_id", "marker"}, {"type", 1}, {"content", QJsonArray{}}});
    ASSERT_TRUE(waitPublished(1));
    ASSERT_EQ(published.size(), 1);  // only the marker
    EXPECT_EQ(published[0].data.value<SyncNote>().note.unique_id, "marker");
    EXPECT_EQ(note("t1")->content->first().insert, "before\n");
    // The link, the file row and the newly named tag live in tables of their own, so each is
    // checked separately.
    EXPECT_TRUE(store().findOne("TABLE_BLOCK_TAG", {{"unique_id", "t1"}}).value_or(db::Rows{}).isEmpty());
    EXPECT_TRUE(store().findOne("TABLE_NOTE_FILE", {{"unique_id", "t1"}}).value_or(db::Rows{}).isEmpty());
    EXPECT_TRUE(store().findOne("TABLE_TAG_LIST", {{"name", "tagged"}}).value_or(db::Rows{}).isEmpty());
    ASSERT_TRUE(store().execute("DROP TRIGGER quotes_fail", {}).ok());
}

TEST_F(NotePushTest, RepeatedAttachmentPushAndContentWithoutIdChangeNothingTwice) {
    storeNote("a1");
    const QJsonObject add{
        {"unique_id", "a1"},
        {"attachment",
         QJsonArray{QJsonObject{{"file_id", "f1"}, {"path", "x/f1"}, {"size", 3}, {"action", 1}}}}};
    push("sync_update_attach", add);
    // The same addition again, as after a repeated delivery. It is published a second time, but
    // file f1 must stay a single attachment with a single file row.
    push("sync_update_attach", add);
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(note("a1")->attachment->size(), 1);
    EXPECT_EQ(store().findOne("TABLE_NOTE_FILE", {{"unique_id", "a1"}}).value_or(db::Rows{}).size(), 1);

    // Without a note id there is nothing to attach the tag to, so neither the link nor the tag
    // itself may be created.
    push("sync_update_content",
         {{"unique_id", ""}, {"block_tags", QJsonArray{QJsonObject{{"name", "orphan"}, {"action", 1}}}}});
    push("sync_insert_block", {{"unique_id", "marker"}, {"type", 1}, {"content", QJsonArray{}}});
    ASSERT_TRUE(waitPublished(3));
    EXPECT_TRUE(store().findOne("TABLE_BLOCK_TAG", {{"name", "orphan"}}).value_or(db::Rows{}).isEmpty());
    EXPECT_TRUE(store().findOne("TABLE_TAG_LIST", {{"name", "orphan"}}).value_or(db::Rows{}).isEmpty());
}

TEST_F(NotePushTest, ASlowHandlerIsLoggedAndThePushesBehindItAreBounded) {
    test::ScopedFakeClock fake;  // the handler's watch; the storage wait below runs on real time
    LogCapture logs;
    // Three seconds of real time keep the first push inside its handler while the queue behind it
    // fills up.
    services.signDelayMs = 3000;
    storeNote("s");
    push("sync_update_attach",
         {{"unique_id", "s"},
          {"attachment", QJsonArray{QJsonObject{{"file_id", "f"}, {"path", "x/f"}, {"action", 1}}}}});
    // The count includes the push being handled, so 1 means that the slow one has started and
    // nothing waits behind it.
    ASSERT_TRUE(test::waitUntil([&] { return data->queuedCount() == 1; }));
    // Five more than may wait, so the limit is certain to be reached while the first push is still
    // running.
    for (int i = 0; i < WebSocketData::kMaxQueuedPushes + 5; ++i) {
        push("sync_update_status", {{"unique_id", "s"}, {"status", 1}});
    }
    const auto logged = [&](const char* text) {
        for (const auto& line : logs.lines()) {
            if (line.text.contains(text)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil([&] { return logged("queue full"); }, 15000));
    // The full number of waiting pushes plus the one in the handler; the surplus was dropped and
    // not queued.
    EXPECT_EQ(data->queuedCount(), WebSocketData::kMaxQueuedPushes + 1);
    // The watch runs on the fake clock, so this step reaches the slow limit without waiting for
    // it.
    fake.clock.advance(WebSocketData::kSlowHandlerMs);
    EXPECT_TRUE(test::waitUntil([&] { return logged("handler slow"); }, 15000));
}

TEST_F(NotePushTest, ContentSummaryStopParseUserAndPortraitPushes) {
    storeNote("c");
    const QJsonArray ops{QJsonObject{{"insert", "new text\n"}}};
    // The type comes as the text "3" and must be stored as its name, voice. There is no update
    // time, so the push time is used.
    push("sync_update_content", {{"unique_id", "c"}, {"content", ops}, {"type", "3"}});
    ASSERT_TRUE(waitPublished(1));
    EXPECT_EQ(note("c")->type, "voice");
    EXPECT_EQ(note("c")->content->first().insert, "new text\n");
    EXPECT_EQ(note("c")->update_time, 1700000500);

    // A status that is no number must not be published; the second publication has to come from
    // the push with 2.
    push("sync_file_summary_info",
         {{"unique_id", "c"}, {"file_summary_status", "x"}});  // not numeric: nothing
    push("sync_file_summary_info", {{"unique_id", "c"}, {"file_summary_status", 2}});
    ASSERT_TRUE(waitPublished(2));
    EXPECT_EQ(note("c")->fileSummaryStatus, 2);
    push("sync_stop_parse", {{"unique_id", "c"}});
    ASSERT_TRUE(waitPublished(3));
    EXPECT_EQ(note("c")->share_parse_task_status, -1);

    int userEvents = 0;
    const auto id = eventBus().on("updataUserInfo", [&](const QVariant&) { ++userEvents; });
    push("sync_update_user_info", {{"nickname", "ignored"}});
    ASSERT_TRUE(test::waitUntil([&] { return userEvents == 1; }));
    // The nickname key is not read, so the update carries neither value, yet the event still goes
    // out.
    EXPECT_EQ(services.userUpdates, QStringList{"-/-"});
    // The services object now refuses the update, and the bus event must then stay away.
    services.signedIn = false;
    push("sync_update_user_info", {{"avatar", "a.png"}});
    push("sync_user_portrait", {{"unique_id", "c"}, {"is_show_portrait", false}});
    push("sync_user_portrait", {{"unique_id", "c"}, {"is_show_portrait", true}});
    ASSERT_TRUE(waitPublished(4));
    EXPECT_EQ(published[3].type, SocketDataType::userPortrait);
    // The portrait pushes were queued behind the refused user update, so its event would have been
    // counted by now.
    EXPECT_EQ(userEvents, 1);
    eventBus().off("updataUserInfo", id);
}
