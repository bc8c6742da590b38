#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "local_service/local_service.h"

namespace vorlen::test {

/// Starts the local service in-process on a free 127.0.0.1 port for each test.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<local::LocalService>();
        ASSERT_NE(service->listen(0), 0) << "local service did not start";
    }
    void TearDown() override { service.reset(); }

    std::unique_ptr<local::LocalService> service;
};

}  // namespace vorlen::test
