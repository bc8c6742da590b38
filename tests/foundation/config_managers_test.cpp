/*
 * Tests the three configuration managers against a local server: each fetches over HTTP, keeps a
 * stored copy, and falls back to that copy or to defaults when the answer is unusable. A second
 * manager built inside a test without fetching shows what was stored, as after a restart. The
 * environment, its hosts and AppConfigureUtil are shared by the whole process, so the fixture puts
 * them back after each test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "foundation/config/app_config_manager.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/http/vl_api.h"
#include "http_fixture.h"

using namespace vorlen;
using vorlen::test::runTask;

namespace {

class ConfigManagersTest : public test::HttpTest {
protected:
    // Empties the hosts of the three other environments and returns to test, so that a switch made
    // by one test is not seen by the next.
    void TearDown() override {
        Environment& env = Environment::instance();
        for (AppEnvironment e : {AppEnvironment::dev, AppEnvironment::pre, AppEnvironment::release}) {
            env.setHosts(e, EnvironmentHosts{});
        }
        env.setCurrent(AppEnvironment::test);
        AppConfigureUtil::instance().reset();
        test::HttpTest::TearDown();
    }
    // dev differs from pre and release in its second host, which is plain http; that makes it the
    // one configured environment the switch has to refuse.
    static void configureSecureHosts() {
        Environment& env = Environment::instance();
        env.setHosts(AppEnvironment::dev, {"https://api.dev.example.com/", "http://api.dev.example.com",
                                           "wss://ws.dev.example.com/ws", "https://web.dev.example.com/",
                                           "wss://st.dev.example.com/ws"});
        env.setHosts(AppEnvironment::pre,
                     {"https://pre.example.com/", "https://pre.example.com", "wss://pre.example.com/ws",
                      "https://web.pre.example.com/", "wss://st.pre.example.com/ws"});
        env.setHosts(AppEnvironment::release,
                     {"https://example.com/", "https://example.com", "wss://example.com/ws",
                      "https://web.example.com/", "wss://st.example.com/ws"});
    }
};

TEST_F(ConfigManagersTest, DefaultsWithoutCacheOrNetwork) {
    // The port is read while the service still exists. Once the service is reset below, nothing
    // answers there and each request of this client fails.
    DioManager offline(QStringLiteral("http://127.0.0.1:%1/").arg(service->port()));
    Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(service->port()));
    service.reset();
    AppConfigureUtil& util = AppConfigureUtil::instance();
    runTask(util.init(&offline));
    EXPECT_EQ(util.quillEditPrinterLimited(), 6000);
    EXPECT_TRUE(util.isShowAiAVParseFun());
    Environment::instance().setCurrent(AppEnvironment::release);
    // Without a fetched switch the answer depends on the environment: shown in test, hidden in
    // release.
    EXPECT_FALSE(util.isShowAiAVParseFun());
    // Failing to fetch the configuration is silent for the user.
    EXPECT_TRUE(feedback.shown.isEmpty());
    UserConfigManager user(&offline);
    runTask(user.fetchUserConfig());
    EXPECT_FALSE(user.config().has_value());
    EXPECT_EQ(user.aiAssistantFileLimitConfig(), AiAssistantFileLimitConfig::defaults());
    // Puts a live service back for the tear-down.
    service = std::make_unique<local::LocalService>();
}

TEST_F(ConfigManagersTest, SystemConfigIsFetchedStoredAndReadFromTheCache) {
    server().clientSystemConfig =
        QJsonObject{{"mac_ai_av_parse_switch", 1}, {"quill_edit_printer_limited", "8000"}};
    runTask(AppConfigureUtil::instance().init(client.get()));
    EXPECT_EQ(AppConfigureUtil::instance().quillEditPrinterLimited(), 8000);
    // Drops the loaded values but not the stored copy, so the 8000 seen after the next init can
    // only come from storage.
    AppConfigureUtil::instance().reset();
    server().clientSystemConfig = QJsonObject{{"mac_ai_av_parse_switch", "bad"}};
    runTask(AppConfigureUtil::instance().init(client.get()));  // a bad answer keeps the cached copy
    EXPECT_EQ(AppConfigureUtil::instance().quillEditPrinterLimited(), 8000);
    Environment::instance().setCurrent(AppEnvironment::release);
    // The default hides this in release, so a true here proves that the cached switch, 1, is in
    // use.
    EXPECT_TRUE(AppConfigureUtil::instance().isShowAiAVParseFun());
}

TEST_F(ConfigManagersTest, ReviewDomainSwitchesOnlyToAnExactHttpsHost) {
    configureSecureHosts();
    AppConfigManager manager(client.get());
    QSignalSpy fetched(&manager, &AppConfigManager::configFetched);
    QSignalSpy changed(&Environment::instance(), &Environment::currentChanged);

    // pre.example.com also ends in example.com, so matching by suffix could pick the wrong
    // environment; the exact match gives release.
    server().reviewDomain = QStringLiteral("example.com");  // a tail of other hosts: exact match only
    runTask(manager.init());
    EXPECT_EQ(Environment::instance().current(), AppEnvironment::release);
    // The shared client and the endpoints follow the switch, not just the environment's own value.
    EXPECT_EQ(DioManager::getInstance().baseUrl(), "https://example.com/");
    EXPECT_EQ(endpoint(VLApi::getUserConfig).url(), "https://example.com/v1/user/global-config");
    EXPECT_EQ(fetched.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(
        AppStorageUtil::get(AppConfigManager::kStorageKey).toString().contains("current_summary_duration"));

    // A cached copy carries no review domain.
    AppConfigManager restored(client.get());
    ASSERT_TRUE(restored.config().has_value());
    EXPECT_FALSE(restored.config()->reviewDomain.has_value());

    // dev's API host is plain http: never switched to.
    EXPECT_FALSE(manager.switchByReviewDomain("api.dev.example.com"));
    EXPECT_FALSE(manager.switchByReviewDomain("nowhere.example.org"));
    // A full https address is accepted as well as a bare host name.
    EXPECT_TRUE(manager.switchByReviewDomain("https://pre.example.com"));
    EXPECT_EQ(Environment::instance().current(), AppEnvironment::pre);
}

TEST_F(ConfigManagersTest, FetchOnResumeStoresButDoesNotSwitch) {
    configureSecureHosts();
    server().reviewDomain = QStringLiteral("pre.example.com");
    AppConfigManager manager(client.get());
    // initConfig() fetches and stores as init() does, but leaves the environment alone even though
    // the answer names a configured host.
    EXPECT_TRUE(runTask(manager.initConfig()));
    EXPECT_EQ(Environment::instance().current(), AppEnvironment::test);
    EXPECT_EQ(manager.config()->reviewDomain, "pre.example.com");
    local::Behaviour down;
    down.envelopeCode = 5000;
    down.status = 500;
    // Only the next request fails. The fetch then reports false, and the configuration loaded
    // before stays in place.
    down.times = 1;
    service->setBehaviour("/v1/systemctl/config", down);
    EXPECT_FALSE(runTask(manager.initConfig()));
    EXPECT_TRUE(manager.config().has_value());
}

TEST_F(ConfigManagersTest, UserSwitchIsSentAsOneOrTwoAndKeepsTheLimits) {
    server().userConfig =
        QJsonObject{{"ai_auto_summary_enabled", 1},
                    {"ai_assistant_file_limit", QJsonObject{{"pdf", QJsonObject{{"page_limit", 9}}}}}};
    UserConfigManager manager(client.get());
    QSignalSpy changed(&manager, &UserConfigManager::configChanged);
    runTask(manager.fetchUserConfig());
    ASSERT_TRUE(manager.config().has_value());
    EXPECT_TRUE(manager.config()->aiAutoSummaryEnabled);
    EXPECT_TRUE(runTask(manager.updateAiAutoSummaryEnabled(false)));
    const auto posts = service->requestsTo("/v1/user/global-config");
    // Reading and changing share one path, so the first request is the fetch and the second the
    // update.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts.back().method, "POST");
    // Off is sent as 2, not as 0 or false.
    EXPECT_EQ(posts.back().jsonBody().value("ai_auto_summary_enabled"), QJsonValue(2));
    ASSERT_EQ(changed.count(), 2);
    const auto last = changed.last().at(0).value<UserGlobalConfig>();
    EXPECT_FALSE(last.aiAutoSummaryEnabled);
    // The update carries only the switch, yet the limits fetched earlier, with pdf alone, are
    // still there.
    EXPECT_EQ(manager.aiAssistantFileLimitConfig().allowedExtensions(), QStringList{"pdf"});

    UserConfigManager restored(client.get());
    ASSERT_TRUE(restored.config().has_value());
    EXPECT_FALSE(restored.config()->aiAutoSummaryEnabled);

    // Clears both the loaded values and the stored copy, so the limits return to the defaults.
    manager.clearCache();
    EXPECT_EQ(manager.aiAssistantFileLimitConfig(), AiAssistantFileLimitConfig::defaults());
    EXPECT_TRUE(AppStorageUtil::get(UserConfigManager::kStorageKey).isNull());

    local::Behaviour refuse;
    refuse.envelopeCode = 5000;
    service->setBehaviour("/v1/user/global-config", refuse);
    EXPECT_FALSE(runTask(manager.updateAiAutoSummaryEnabled(true)));
    session.signedIn = false;
    EXPECT_FALSE(runTask(manager.updateAiAutoSummaryEnabled(true)));
}

}  // namespace

// The home page asks for the configuration as it opens; the settings switch changes it while that
// answer is on its way. The late answer was read before the change and must not undo it.
TEST_F(ConfigManagersTest, AConfigurationAnsweredBeforeTheSwitchChangedDoesNotUndoIt) {
    // The server starts with the switch off (2), so applying the late answer would turn it off
    // again.
    server().userConfig = QJsonObject{{"ai_auto_summary_enabled", 2}};
    UserConfigManager manager(client.get());
    local::Behaviour late;
    late.delayMs = 300;
    // Only the fetch is delayed; the update that follows is answered at once and overtakes it.
    late.times = 1;
    service->setBehaviour("/v1/user/global-config", late);
    auto fetch = manager.fetchUserConfig();
    // Waits until the server has the fetch, which fixes the order: fetch asked, switch changed,
    // fetch answered.
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/user/global-config").size() == 1; }));
    EXPECT_TRUE(runTask(manager.updateAiAutoSummaryEnabled(true)));
    runTask(std::move(fetch));
    ASSERT_TRUE(manager.config().has_value());
    EXPECT_TRUE(manager.config()->aiAutoSummaryEnabled);
    // A new manager reads from storage, so the late answer must not have been written there
    // either.
    EXPECT_TRUE(UserConfigManager(client.get()).config()->aiAutoSummaryEnabled) << "the stored copy";
}
