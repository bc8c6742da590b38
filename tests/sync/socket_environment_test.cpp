/*
 * Checks that a change of the current environment moves sockets that are already open to the new
 * hosts. A sync and a stream socket are opened on one local service and handed to
 * followEnvironment; after that setCurrent is the only trigger, with no further init from the
 * test. The move counts as done when the second service holds one connection of each kind and the
 * first holds none.
 */
#include <gtest/gtest.h>

#include "foundation/environment.h"
#include "local_service/routes/stream_socket_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_servers.h"
#include "sync/socket_stream_manager_util.h"

using namespace vorlen;

// Two local services stand for the test and the dev environment.
TEST(SocketEnvironment, SwitchFromTestToDevReconnectsTheOpenSocketsToDevHosts) {
    local::LocalService testHosts;
    local::LocalService devHosts;
    ASSERT_NE(testHosts.listen(0), 0);
    ASSERT_NE(devHosts.listen(0), 0);
    // A separate object instead of the shared instance, so the switch does not reach other tests.
    Environment env(AppEnvironment::test);
    env.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(testHosts.port()));
    env.setHosts(AppEnvironment::dev, EnvironmentHosts::loopback(devHosts.port()));

    SocketManagerUtil sync;
    SocketStreamManagerUtil stream;
    // Passed along because followEnvironment takes it; the test neither opens nor checks it.
    CentrifugeManager notify;
    const auto token = [] { return QStringLiteral("token-ok"); };
    sync.init("dev-1", env.socketHost(), token);
    stream.init("dev-1", env.streamingHost(), token);
    SocketServers::followEnvironment(env, sync, stream, notify);
    ASSERT_TRUE(test::waitUntil([&] {
        return sync.status() == SocketStatus::socketStatusConnected &&
               stream.status() == SocketStatus::socketStatusConnected;
    }));

    env.setCurrent(AppEnvironment::dev);
    auto& devSync = devHosts.state<local::SyncSocketState>();
    auto& devStream = devHosts.state<local::StreamSocketState>();
    ASSERT_TRUE(test::waitUntil([&] {
        // The counts on the dev side are needed because both status values can still read
        // connected from the old hosts right after the switch.
        return devSync.openCount() == 1 && devStream.openCount() == 1 &&
               sync.status() == SocketStatus::socketStatusConnected &&
               stream.status() == SocketStatus::socketStatusConnected;
    }));
    EXPECT_EQ(sync.socketHost(), env.socketHost());
    EXPECT_EQ(stream.socketHost(), env.streamingHost());
    ASSERT_TRUE(test::waitUntil([&] {
        return testHosts.state<local::SyncSocketState>().openCount() == 0 &&
               testHosts.state<local::StreamSocketState>().openCount() == 0;
    }));
    stream.closeSocket(QStringLiteral("test"), true);
}
