#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "foundation/environment.h"
#include "local_service/local_service.h"

namespace vorlen::test {

/// The hosts of an environment served by `service` listening by role: base, API, web and
/// stream each on a port of their own (the sync socket on the base port).
inline EnvironmentHosts roleHosts(const local::LocalService& service) {
    using local::Role;
    return EnvironmentHosts{service.baseUrl(Role::base) + QLatin1Char('/'), service.baseUrl(Role::api),
                            service.wsBaseUrl(Role::base) + QStringLiteral("/ws"),
                            service.baseUrl(Role::web) + QLatin1Char('/'),
                            service.wsBaseUrl(Role::stream) + QStringLiteral("/stream/ws")};
}

/// Starts the local service in-process for each test, one free 127.0.0.1 port per host role, so
/// that a request sent to the wrong host fails, and makes those the test environment's hosts.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<local::LocalService>();
        ASSERT_NE(service->listenRoles(), 0) << "local service did not start";
        Environment::instance().setHosts(AppEnvironment::test, hosts());
        Environment::instance().setCurrent(AppEnvironment::test);
    }
    void TearDown() override { service.reset(); }

    [[nodiscard]] EnvironmentHosts hosts() const { return roleHosts(*service); }

    std::unique_ptr<local::LocalService> service;
};

}  // namespace vorlen::test
