// The batch selection of the main list and its requests on the sync socket.
#include "note_ops_fixture.h"

#include "support/fake_clock.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

/// The session's services as far as a pushed batch change reaches the notes page.
class PageSyncServices final : public NoteSyncServices {
public:
    // Passes the pushed change on to the batch operations, and does nothing while none are set.
    void batchSelectUpdate(const QStringList& ids, bool archived) override {
        if (batch) {
            batch->onPushedBatch(ids, archived);
        }
    }
    // Borrowed from the fixture, which has to keep it alive while pushes can arrive.
    notes::BatchOperations* batch = nullptr;
};

class BatchTest : public test::NoteOpsTest {
protected:
    // The clock is replaced before the base set-up builds anything, and the socket is connected
    // before the notes are stored and shown.
    void SetUp() override {
        Clock::setInstance(&clock);
        NoteOpsTest::SetUp();
        connectSocket();
        for (const char* uid : {"a", "b", "c"}) {
            storeNote(uid, 1700000001 + (uid[0] - 'a'));
        }
        showPage();
        ASSERT_EQ(controller->contentList().size(), 3);
        sock = &service->state<local::SyncSocketState>();
    }
    // The clock pointer is cleared only after the base teardown, which may still use the clock; it
    // must not outlive the member it points at.
    void TearDown() override {
        NoteOpsTest::TearDown();
        Clock::setInstance(nullptr);
    }
    // Enters batch mode from the first id, so ids must not be empty. Each call toggles, so a note
    // that is already ticked would lose its tick here.
    void select(const QStringList& ids) {
        run("batch", ids.first());
        for (const QString& id : ids) {
            batch->addOrCancelBatchSelect(shown(id));
        }
    }
    // The request travels as a JSON string within the frame and is parsed on its own. An index
    // with no frame yields an empty object.
    QJsonObject sentBatch(int index = 0) {
        return QJsonDocument::fromJson(
                   sock->framesOf("batch_archive_block").value(index).value("request").toString().toUtf8())
            .object();
    }
    // COUNT(*) returns a row even when nothing matches, so first() has a row to read when the
    // count is 0.
    int archivedCount() {
        return store()
            .select("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE is_archive = 1")
            ->first()
            .value("n")
            .toInt();
    }

    // Moves only when a test advances it, so request timeouts don't run out by themselves.
    test::FakeClock clock;
    local::SyncSocketState* sock = nullptr;
};

}  // namespace

TEST_F(BatchTest, TickingTheSameNoteTwiceLeavesItUnselected) {
    select({"a", "b"});
    batch->addOrCancelBatchSelect(shown("a"));
    EXPECT_EQ(list->batchSelectedIds(), QStringList{"b"});
}

TEST_F(BatchTest, ASuccessfulArchiveUpdatesStoreAndListAndEndsBatchMode) {
    select({"a", "c"});
    // Stays empty until the callback runs, which keeps "not answered yet" apart from "answered
    // with false".
    std::optional<bool> outcome;
    batch->batchSelectArchive(NoteArchiveStatus::ARCHIVE, list->batchSelectedIds(),
                              [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    // Compares the whole object, so an extra or absent field fails too.
    EXPECT_EQ(sentBatch(),
              (QJsonObject{{"status", 1}, {"unique_ids", QJsonArray{"a", "c"}}, {"is_archive", 1}}));
    EXPECT_EQ(sock->framesOf("batch_archive_block").first().value("request_id").toString(),
              "archiveBatchSelect");
    EXPECT_EQ(archivedCount(), 2);
    EXPECT_FALSE(isShown("a"));
    EXPECT_FALSE(isShown("c"));
    EXPECT_TRUE(isShown("b"));
    EXPECT_FALSE(list->batchMode());
    EXPECT_TRUE(list->batchSelectedIds().isEmpty());
}

TEST_F(BatchTest, ASuccessfulDeleteMovesTheNotesToTheRecycleBin) {
    select({"b"});
    batch->batchSelectDelete(list->batchSelectedIds());
    // Delete takes no callback, so the end of batch mode is the sign that it has succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return !list->batchMode(); }));
    EXPECT_EQ(sentBatch(), (QJsonObject{{"status", 2}, {"unique_ids", QJsonArray{"b"}}, {"is_archive", 0}}));
    EXPECT_EQ(sock->framesOf("batch_archive_block").first().value("request_id").toString(),
              "deleteBatchSelect");
    // The row stays in the store with status 2; only the shown list loses the note.
    EXPECT_EQ(row("b").value("status").toInt(), 2);
    EXPECT_FALSE(isShown("b"));
    EXPECT_TRUE(toasted("删除成功"));
}

TEST_F(BatchTest, AFailedAnswerKeepsTheSelectionForARetry) {
    enum class Failure { refused, dropped, neverAnswered };
    // The order matters: the refusal needs the open connection from SetUp, the second pass closes
    // it, and the third opens it again.
    for (const Failure f : {Failure::refused, Failure::dropped, Failure::neverAnswered}) {
        toasts.calls.clear();
        if (f == Failure::refused) {
            sock->answers["batch_archive_block"] = {.code = 500};
        } else if (f == Failure::dropped) {
            // Without the scripted 500, the failure can come only from the closed connection.
            sock->answers.remove("batch_archive_block");
            socket->closeSocket();  // the connection is gone: the request is answered -1 at once
        } else {
            connectSocket();
            // Leaving batch mode makes the block below select again for this pass.
            list->setBatchMode(false);
            sock->answers["batch_archive_block"].never = true;
        }
        // Skipped on the second pass, since batch mode and the tick on "a" have survived the first
        // failure, which is the very state a retry needs.
        if (!list->batchMode()) {
            // Cleared first because selecting toggles: an "a" left over from the pass before would
            // be unticked.
            list->batchSelectedIds().clear();
            select({"a"});
        }
        // Archive and delete are both sent on each pass; archive reports through its callback,
        // delete through a toast.
        std::optional<bool> archived;
        batch->batchSelectArchive(NoteArchiveStatus::ARCHIVE, {"a"}, [&](bool ok) { archived = ok; });
        batch->batchSelectDelete({"a"});
        if (f == Failure::neverAnswered) {
            ASSERT_TRUE(test::waitUntil([&] { return sock->framesOf("batch_archive_block").size() >= 2; }));
            // Taken before the clock moves, so that heartbeat pings can be told from the two
            // changes: once a ping is answered, the count is back at this number or below.
            const int unanswered = socket->pendingCount();
            // Moves the clock one heartbeat at a time until it is past the request timeout.
            // Because of the <=, a timeout of three heartbeats takes four steps. A single jump
            // would leave no room for the pings to be answered in between.
            for (qint64 waited = 0; waited <= SocketManagerUtil::kRequestTimeoutMs;
                 waited += SocketManagerUtil::kHeartbeatMs) {
                clock.advance(SocketManagerUtil::kHeartbeatMs);
                // The heartbeat's ping is answered before the next one; only the changes wait.
                ASSERT_TRUE(test::waitUntil([&] { return socket->pendingCount() <= unanswered; }, 15000));
            }
        }
        ASSERT_TRUE(test::waitUntil([&] { return archived.has_value() && toasted("删除失败"); })) << int(f);
        EXPECT_FALSE(*archived);
        EXPECT_TRUE(list->batchMode()) << int(f);
        EXPECT_EQ(list->batchSelectedIds(), QStringList{"a"});
        EXPECT_TRUE(isShown("a"));
        // Neither change may leave a trace in the store: nothing is archived and "a" keeps status
        // 1.
        EXPECT_EQ(archivedCount(), 0);
        EXPECT_EQ(row("a").value("status").toInt(), 1);
    }
}

TEST_F(BatchTest, NothingTickedSendsNothingAndAMoveAsksForASelection) {
    run("batch", "a");
    batch->batchSelectDelete({});
    // An empty selection returns without calling back, so a caller can't wait for the callback in
    // that case.
    bool called = false;
    batch->batchSelectArchive(NoteArchiveStatus::ARCHIVE, {}, [&](bool) { called = true; });
    test::runTask(batch->batchMoveToFolder({}));
    ASSERT_TRUE(test::settleWithService(*service));  // what the calls sent has arrived
    EXPECT_TRUE(sock->framesOf("batch_archive_block").isEmpty());
    EXPECT_FALSE(called);
    EXPECT_TRUE(toasted("请先选择笔记"));
}

TEST_F(BatchTest, CancelEndsBatchModeAndRebuildsOnlyWhenItWasOn) {
    QSignalSpy rebuilt(controller.get(), &notes::ContentController::updated);
    batch->cancelBatchSelect();
    EXPECT_EQ(rebuilt.count(), 0);
    select({"a"});
    // Drops the signals from entering batch mode and ticking, so the count below belongs to the
    // cancel alone.
    rebuilt.clear();
    batch->cancelBatchSelect();
    EXPECT_FALSE(list->batchMode());
    EXPECT_TRUE(list->batchSelectedIds().isEmpty());
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(BatchTest, APushedBatchArchiveBringsTheShownListInLine) {
    // A push travels from the socket through WebSocketData and NotePushHandler to these services,
    // and from there to the batch operations. The services are declared first so that they outlive
    // the handler that refers to them. The handler is installed before the listener starts, so no
    // push arrives without one.
    PageSyncServices services;
    services.batch = batch.get();
    WebSocketData data(*socket);
    data.setSignedIn([] { return true; });
    auto handler = std::make_shared<NotePushHandler>(data, services);
    NotePushHandler::install(data, handler);
    data.initializeSocketListener();

    sock->push("sync_batch_archive_block", R"({"status":1,"unique_ids":["a","b"],"is_archive":1})");
    ASSERT_TRUE(test::waitUntil([&] { return !isShown("a") && !isShown("b"); }));
    EXPECT_EQ(archivedCount(), 2);

    // Sent under an id of its own and naming only "b", so "a" has to stay archived and hidden.
    sock->push("sync_batch_archive_block", R"({"status":1,"unique_ids":["b"],"is_archive":0})", "push-2");
    ASSERT_TRUE(test::waitUntil([&] { return isShown("b"); }));
    EXPECT_FALSE(isShown("a"));
}

TEST_F(BatchTest, ArchivingOneNoteFromItsMenuUnpinsItAndTakesItOffTheList) {
    // Pins the note directly in the store; the page is then shown again so that the list picks up
    // the change.
    ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET is_top = 2 WHERE unique_id = 'b'").ok());
    showPage();
    run("archive", "b");
    ASSERT_TRUE(test::waitUntil([&] { return toasted("归档成功"); }));
    // A single note from the menu uses the same frame as a batch, with one id in the list.
    EXPECT_EQ(sentBatch(), (QJsonObject{{"status", 1}, {"unique_ids", QJsonArray{"b"}}, {"is_archive", 1}}));
    EXPECT_FALSE(isShown("b"));
    EXPECT_EQ(row("b").value("is_archive").toInt(), 1);
    EXPECT_EQ(row("b").value("is_top").toInt(), 0);

    // The refusal is scripted, so it doesn't matter that "a" was never archived; only the failure
    // toast is checked.
    sock->answers["batch_archive_block"] = {.code = 500};
    run("cancelArchive", "a");
    ASSERT_TRUE(test::waitUntil([&] { return toasted("取消归档失败"); }));
}
