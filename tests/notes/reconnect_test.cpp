// Every connection of the sync socket pulls the notes the device missed and subscribes the page.
#include "notes_fixture.h"

#include "local_service/routes/sync_socket_state.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;

namespace {

class ReconnectTest : public test::NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        // The controller gets a plain pointer to this socket, so the socket is made first and
        // stays owned by the fixture.
        socket = std::make_unique<SocketManagerUtil>();
        notes::ContentControllerDeps deps;
        deps.api = &DioManager::getInstance();
        deps.folders = &folders;
        deps.online = [this] { return isOnline; };
        deps.socket = socket.get();
        controller = std::make_unique<notes::ContentController>(deps);
        // Listening starts before a test connects the socket, so that the first connection is
        // noticed too.
        controller->listenerSocket();
    }
    void TearDown() override {
        // Reverse order of use: the controller goes while its socket still exists, and the socket
        // before the base fixture is taken down.
        controller.reset();
        socket.reset();
        NotesTest::TearDown();
    }
    size_t pulls() { return service->requestsTo("/v1/pull/block").size(); }
    qsizetype subscriptions() {
        return service->state<local::SyncSocketState>().framesOf("subscribe").size();
    }
    std::unique_ptr<SocketManagerUtil> socket;
};

}  // namespace

TEST_F(ReconnectTest, EachConnectionPullsWhatTheDeviceMissedAndSubscribesOnce) {
    pullStore().push_back(test::pulledNote("before", 1720000001));
    socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
    ASSERT_TRUE(test::waitUntil([&] { return controller->isSubscribed(); }));
    EXPECT_EQ(pulls(), 1u);
    EXPECT_EQ(noteCount(), 1);
    EXPECT_EQ(subscriptions(), 1);

    // Written elsewhere while this device was away.
    pullStore().push_back(test::pulledNote("while-away", 1720000002));
    socket->closeSocket();
    // Without this wait the one after the reconnect could pass on the old subscription.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isSubscribed(); }));
    test::runTask(socket->connect());
    ASSERT_TRUE(test::waitUntil([&] { return noteCount() == 2 && controller->isSubscribed(); }));
    EXPECT_EQ(pulls(), 2u);
    // The service counts frames over both connections, so two means one for each and no repeat
    // within either.
    EXPECT_EQ(subscriptions(), 2);
}
