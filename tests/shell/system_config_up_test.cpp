/*
 * Checks when loading the remote configuration announces a change. A local HTTP service serves one
 * switch value at a time, the process-wide AppConfigureUtil loads it, and the listener counts the
 * events that follow.
 */
#include "foundation/app_storage_util.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/server_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

class SystemConfigUpTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        // Without this the first load could be compared with values left by an earlier test, and
        // it would not count as a change.
        AppConfigureUtil::instance().reset();
        onEvent(bus::systemConfigUp, nullptr, [this] { ++ups; });
    }
    void TearDown() override {
        // The listener captures this fixture, so it has to leave the shared bus before the fixture
        // is destroyed.
        eventBus().clear();
        AppConfigureUtil::instance().reset();
        client.reset();
        AppStorageUtil::close();
        home.reset();
        LocalServiceTest::TearDown();
    }
    void serve(int aiSwitch) {
        service->state<local::ServerState>().clientSystemConfig =
            QJsonObject{{"mac_ai_av_parse_switch", aiSwitch}, {"quill_edit_printer_limited", 6000}};
        test::runTask(AppConfigureUtil::instance().init(client.get()));
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<DioManager> client;
    int ups = 0;
};

}  // namespace

TEST_F(SystemConfigUpTest, OnlyAChangedDisplaySwitchAnnouncesItself) {
    serve(1);
    EXPECT_EQ(ups, 1);  // none loaded before
    serve(1);
    EXPECT_EQ(ups, 1);
    serve(0);
    EXPECT_EQ(ups, 2);
}
