// Batch changes the server pushes on the sync socket, through the session's note-sync services
// to the shown list's batch operations.
#include "note_ops_fixture.h"

#include "notes/operations/pushed_batches.h"
#include "shell/session_note_sync_services.h"
#include "support/fake_clock.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

// A pushed frame goes from the local service's socket through WebSocketData to NotePushHandler,
// and from there through the session services to the handler made from the list's batch
// operations. The tests then look at both ends, the stored rows and the shown list. The frame
// travels over a real socket, so the result of a push has to be waited for.
class PushedBatchTest : public test::NoteOpsTest {
protected:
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
        // The handler is made from the batch operations but has to keep working after they are
        // destroyed, which the second test does.
        services.setBatchSelectUpdate(notes::pushedBatchHandler(*batch));
        data = std::make_unique<WebSocketData>(*socket);
        data->setSignedIn([] { return true; });
        handler = std::make_shared<NotePushHandler>(*data, services);
        NotePushHandler::install(*data, handler);
        // Listening starts last, so the handler is already installed when the first frame comes
        // in.
        data->initializeSocketListener();
    }
    void TearDown() override {
        // The handler was built on *data, so it goes first.
        handler.reset();
        data.reset();
        NoteOpsTest::TearDown();
        // The fake clock is a member of this fixture; leaving it installed would leave a dangling
        // pointer behind.
        Clock::setInstance(nullptr);
    }
    int storedWith(const char* column, int value) {
        // A bound parameter can't stand for a column, so the name is spliced into the SQL text;
        // pass literals here.
        return store()
            .select(QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE %1 = ?").arg(column),
                    {value})
            ->first()
            .value("n")
            .toInt();
    }

    test::FakeClock clock;
    local::SyncSocketState* sock = nullptr;
    SessionNoteSyncServices services;
    std::unique_ptr<WebSocketData> data;
    std::shared_ptr<NotePushHandler> handler;
};

}  // namespace

TEST_F(PushedBatchTest, ArchivedAndDeletedNotesLeaveTheListAndUnarchivedOnesComeBack) {
    sock->push("sync_batch_archive_block", R"({"status":1,"unique_ids":["a","b"],"is_archive":1})");
    ASSERT_TRUE(test::waitUntil([&] { return !isShown("a") && !isShown("b"); }));
    EXPECT_TRUE(isShown("c"));
    EXPECT_EQ(storedWith("is_archive", 1), 2);

    sock->push("sync_batch_archive_block", R"({"status":1,"unique_ids":["b"],"is_archive":0})", "push-2");
    ASSERT_TRUE(test::waitUntil([&] { return isShown("b"); }));
    EXPECT_FALSE(isShown("a"));

    // Status 2 takes c off the list although is_archive is 0.
    sock->push("sync_batch_archive_block", R"({"status":2,"unique_ids":["c"],"is_archive":0})", "push-3");
    ASSERT_TRUE(test::waitUntil([&] { return !isShown("c"); }));
    EXPECT_EQ(storedWith("status", 2), 1);
}

TEST_F(PushedBatchTest, APushAfterTheListsBatchOperationsWentStillReachesTheStore) {
    list->setBatchOperations(nullptr);
    batch.reset();  // the page closed; the session's handler outlives it
    sock->push("sync_batch_archive_block", R"({"status":1,"unique_ids":["a"],"is_archive":1})");
    ASSERT_TRUE(test::waitUntil([&] { return storedWith("is_archive", 1) == 1; }));
    // Without this the last check could pass merely because the update was still waiting in the
    // queue.
    QCoreApplication::processEvents();  // what the store's change queued
    EXPECT_TRUE(isShown("a")) << "nobody brings the closed list in line";
}
