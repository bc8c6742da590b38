/*
 * Drives the folder push handler directly and checks which view reloads follow a push, in which
 * order and how late. run() hands an event to the handler and waits for its task to end, so the
 * assertions after it see a finished push. The recording views note the reloads as words, while
 * the folder rows are read back from the store that the operate object writes to.
 */
#include <gtest/gtest.h>

#include "db/folder/app_database.h"
#include "support/fake_clock.h"
#include "sync/handlers/folder_push_handler.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/sync_view_hooks.h"
#include "sync_store_fixture.h"

using namespace vorlen;

namespace {

// Keeps the reload calls in the order they arrive, so a test can compare both the set and the
// sequence.
class RecordingViews final : public SyncViewHooks {
public:
    void reloadFolderTree() override { calls << "tree"; }
    void refreshNotesFirstPage() override { calls << "first"; }
    void refreshNotesPage() override { calls << "page"; }
    QStringList calls;
};

}  // namespace

class FolderPushTest : public test::SyncStoreTest {
protected:
    void SetUp() override {
        SyncStoreTest::SetUp();
        op = std::make_unique<FolderSyncOperate>(helper(), std::make_unique<db::AppDatabase>());
        data = std::make_unique<WebSocketData>(*util);
        // The handler is built on data and op, so it comes last here and goes first in TearDown.
        handler = std::make_shared<FolderPushHandler>(*data, *op, views);
    }
    void TearDown() override {
        handler.reset();
        data.reset();
        op.reset();
        SyncStoreTest::TearDown();
    }
    void run(SyncEventType e, const QJsonObject& payload) {
        test::runTask(handler->handle(e, payload, 1700000000, "r"));
    }
    RecordingViews views;
    std::unique_ptr<FolderSyncOperate> op;
    std::unique_ptr<WebSocketData> data;
    std::shared_ptr<FolderPushHandler> handler;
};

TEST_F(FolderPushTest, CreateReloadsTheTreeOnlyWhileSomebodyListens) {
    run(SyncEventType::syncCreateFolder, {{"id", 5}, {"unique_id", "f5"}, {"name", "A"}});
    EXPECT_EQ(folder(5).name, "A");
    EXPECT_TRUE(views.calls.isEmpty());
    QObject listener;
    QObject::connect(data.get(), &WebSocketData::dataStream, &listener, [](const SocketListenData&) {});
    run(SyncEventType::syncCreateFolder, {{"id", 6}, {"unique_id", "f6"}, {"name", "B"}});
    // Only the second create shows up: the first stored its row while nothing was connected to
    // dataStream.
    EXPECT_EQ(views.calls, QStringList{"tree"});
    run(SyncEventType::syncDeleteFolder, {{"id", 6}, {"is_recycle", 1}});
    // Moving a folder to the recycle bin reloads the first notes page besides the tree, in that
    // order.
    EXPECT_EQ(views.calls, (QStringList{"tree", "tree", "first"}));
    run(SyncEventType::syncRenameFolder, {{"unique_id", "nope"}, {"name", "x"}});  // refused: no reload
    EXPECT_EQ(views.calls.size(), 3);
}

TEST_F(FolderPushTest, BatchMoveReloadsHalfASecondLater) {
    test::ScopedFakeClock clock;
    addFolder(7, 0, "seven");
    addNote("a", 0);
    run(SyncEventType::syncBatchMoveInOrOut, {{"id", 7}, {"action", 1}, {"unique_ids", "a"}});
    EXPECT_TRUE(views.calls.isEmpty());
    // 499 ms must still be silent and the next 1 ms brings both reloads, which fixes the delay at
    // exactly 500 ms.
    clock.clock.advance(499);
    EXPECT_TRUE(views.calls.isEmpty());
    clock.clock.advance(1);
    EXPECT_EQ(views.calls, (QStringList{"tree", "page"}));
    EXPECT_EQ(folder(7).filesNumber, 1);
}
