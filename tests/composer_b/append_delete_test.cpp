// Deleting an append record from its card: gone from the parent at once; a never-sent record's
// row goes without a request; a sent one asks the sync peer with "update_status" -1 first.
#include "composer/composer_fixture.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/append_record_edit_controller.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AppendRecordActions;
using notes::AppendRecordEditController;

// Deletes records through a live socket to the local service. SetUp connects the socket and builds
// the actions, parentWithRecord writes a parent and one record through the append controller, and
// each test hands both to deleteRecord. What happened is then read in three places: the parent's
// own list, the local row, and the frames the service kept. The peer's answer is chosen through
// sock, and isOnline is read through a callback, so a test can switch it between calls.
class AppendDeleteTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
        sock = &service->state<local::SyncSocketState>();
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        // A failed ASSERT in SetUp keeps the test body from running, so no test deletes over a
        // socket that never connected.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return socket->status() == SocketStatus::socketStatusConnected; }, 5000));
        notes::AppendRecordActionDeps deps;
        deps.mainVM = page.get();
        deps.socket = socket.get();
        deps.online = [this] { return isOnline; };
        actions = std::make_unique<AppendRecordActions>(deps);
    }
    void TearDown() override {
        // The actions hold plain pointers to the socket and the page, so they go first, then the
        // socket, and the base fixture last.
        actions.reset();
        socket.reset();
        ComposerTest::TearDown();
    }
    /// A parent with one record, written through the append road (posted unless offline).
    std::pair<ContentBean, ContentBean> parentWithRecord(bool recordOnline) {
        send(*composer, "parent");
        EXPECT_TRUE(waitPosted(1));
        ContentBean parent;
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                parent = n;
            }
        }
        notes::AppendRecordDeps deps;
        deps.mainVM = page.get();
        deps.online = [this] { return isOnline; };
        AppendRecordEditController append(parent, deps);
        append.onInit();
        // Offline covers the record's send alone: the parent was posted before it, and the flag is
        // true again before the delete.
        isOnline = recordOnline;
        append.content = QJsonArray{QJsonObject{{"insert", "record\n"}}};
        append.text = "record\n";
        EXPECT_TRUE(runTask(append.recordMessage(true)));
        isOnline = true;
        // The copy taken from the page predates the record; the controller's parent is the one
        // that lists it.
        parent = append.parentNote();
        EXPECT_EQ(parent.appendRecords.size(), 1);
        ContentBean record = parent.appendRecords.value(0);
        if (recordOnline) {
            // The returned copy is put into the uploaded, idle state by hand; the stored row is
            // not touched here.
            record.isUploadSuccess = UploadStatusType::uploadSuccess;
            record.noteStatus = BlockActiveType::unthing;
        }
        return {parent, record};
    }
    int rowsOf(const ContentBean& n) {
        return countRows("SELECT id FROM TABLE_NOTE_LIST WHERE unique_id = ?", {*n.unique_id});
    }
    local::SyncSocketState* sock = nullptr;
    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<AppendRecordActions> actions;
};

TEST_F(AppendDeleteTest, NeverSentRecordIsDeletedWithoutARequest) {
    auto [parent, record] = parentWithRecord(false);
    ASSERT_EQ(rowsOf(record), 1);
    // The delete runs online, so the missing request comes from the record never having been sent.
    EXPECT_TRUE(runTask(actions->deleteRecord(parent, record)));
    EXPECT_TRUE(parent.appendRecords.isEmpty());
    EXPECT_EQ(rowsOf(record), 0);
    EXPECT_TRUE(sock->framesOf("update_status").isEmpty());
}

TEST_F(AppendDeleteTest, SentRecordAsksThePeerAndItsRowGoesOn200) {
    // The answer has to be in place before deleteRecord sends its frame.
    sock->answers.insert("update_status", local::SyncAnswer{200});
    auto [parent, record] = parentWithRecord(true);
    EXPECT_TRUE(runTask(actions->deleteRecord(parent, record)));
    const auto frames = sock->framesOf("update_status");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames.first().value("request_id").toString().startsWith("delete_"));
    // The request travels as a JSON string inside the frame's JSON, so it is parsed a second time.
    const QJsonObject body =
        QJsonDocument::fromJson(frames.first().value("request").toString().toUtf8()).object();
    EXPECT_EQ(body.value("status").toInt(), -1);
    EXPECT_EQ(body.value("unique_id").toString(), *record.unique_id);
    EXPECT_EQ(rowsOf(record), 0);
}

TEST_F(AppendDeleteTest, RefusedOrOfflineDeleteKeepsTheRow) {
    sock->answers.insert("update_status", local::SyncAnswer{403});
    auto [parent, record] = parentWithRecord(true);
    EXPECT_FALSE(runTask(actions->deleteRecord(parent, record)));
    EXPECT_TRUE(parent.appendRecords.isEmpty()) << "already gone from the screen";
    EXPECT_EQ(rowsOf(record), 1);
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains(AppendRecordActions::kFailed); }));

    isOnline = false;
    // The refused delete above already emptied this list, so the record is put back; otherwise the
    // size check could not show that an offline delete leaves it alone.
    parent.appendRecords = {record};
    EXPECT_FALSE(runTask(actions->deleteRecord(parent, record)));
    EXPECT_EQ(parent.appendRecords.size(), 1) << "offline nothing changes";
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains(AppendRecordActions::kOffline); }));
}
