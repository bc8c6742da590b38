#pragma once

#include <memory>

#include "db/folder_fixture.h"
#include "local_service/local_service.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "sync/socket_manager_util.h"

namespace vorlen::test {

/// Fresh note and folder stores, the local service (one port per host role, the test
/// environment's hosts) and a sync socket connected to it.
class SyncStoreTest : public FolderStoreTest {
protected:
    void SetUp() override {
        FolderStoreTest::SetUp();
        service = std::make_unique<local::LocalService>();
        ASSERT_NE(service->listenRoles(), 0);
        Environment::instance().setHosts(AppEnvironment::test, roleHosts(*service));
        Environment::instance().setCurrent(AppEnvironment::test);
        sock = &service->state<local::SyncSocketState>();
        util = std::make_unique<SocketManagerUtil>();
        util->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        ASSERT_TRUE(waitUntil([&] { return util->status() == SocketStatus::socketStatusConnected; }));
    }
    void TearDown() override {
        util.reset();
        service.reset();
        FolderStoreTest::TearDown();
    }
    std::unique_ptr<local::LocalService> service;
    local::SyncSocketState* sock = nullptr;
    std::unique_ptr<SocketManagerUtil> util;
};

}  // namespace vorlen::test
