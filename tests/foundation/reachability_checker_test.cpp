/*
 * Tests how the program decides whether it is online. A checker asks a list of addresses, reports
 * its first finding and later changes by signal, and the connectivity manager passes the state on
 * to a callback and a global flag. A local service with a switchable flag plays the reachable or
 * unreachable site, and a fake clock drives the polling. The last two tests cover the choice of
 * addresses.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "foundation/app_globals.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/http_reachability_checker.h"
#include "local_service/routes/server_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

class ReachabilityCheckerTest : public test::LocalServiceTest {
protected:
    QString url(const QString& name) const {
        return service->baseUrl() + QStringLiteral("/reachability/") + name;
    }
    // Returns a reference into the running service, so assigning to it changes how the
    // reachability pages answer from then on.
    bool& reachable() { return service->state<local::ServerState>().reachable; }
};

TEST_F(ReachabilityCheckerTest, ConnectedWhenAnyAddressAnswers) {
    // A port nothing listens on stands for an address that cannot be reached.
    const QString dead = QStringLiteral("http://127.0.0.1:1/reachability/dead");
    HttpReachabilityChecker both({url("web"), url("public")});
    // The dead address stands first, so its failure must not end the check before the second one
    // is asked.
    HttpReachabilityChecker one({dead, url("public")});
    HttpReachabilityChecker none({dead});
    // A host that answers at all is reachable, whatever it thinks of the path.
    HttpReachabilityChecker missing({dead, service->baseUrl() + QStringLiteral("/no/such/page")});
    EXPECT_TRUE(test::runTask(both.hasConnection()));
    EXPECT_TRUE(test::runTask(one.hasConnection()));
    EXPECT_FALSE(test::runTask(none.hasConnection()));
    EXPECT_TRUE(test::runTask(missing.hasConnection()));
    reachable() = false;  // a 503 comes from a gateway that could not reach the site
    EXPECT_FALSE(test::runTask(both.hasConnection()));
    // The web address was part of both checks made with "both", so at least two requests must have
    // arrived.
    EXPECT_GE(service->requestsTo(QStringLiteral("/reachability/web")).size(), 2);
}

TEST_F(ReachabilityCheckerTest, StartReportsAtOnceAndFeedsTheManagerAndGlobalFlag) {
    // Set before listening starts, so that the very first report is "disconnected".
    reachable() = false;
    HttpReachabilityChecker checker({url("web")});
    ConnectivityManager manager;
    QList<bool> applied;
    manager.setOnStatusChanged([&applied](bool c) { applied << c; });
    manager.initListen(&checker);
    // The first "disconnected" is checked once more, and the check agrees.
    ASSERT_TRUE(test::waitUntil([&] { return !applied.isEmpty(); }, 15000));
    EXPECT_EQ(applied, QList<bool>{false});
    EXPECT_FALSE(manager.isConnected());
    EXPECT_FALSE(AppGlobals::instance().isNetWorkConnect);
    // Detaches the checker before it is destroyed. The global flag outlives the test and has to be
    // put back as well.
    manager.initListen(nullptr);
    AppGlobals::instance().isNetWorkConnect = true;
}

TEST_F(ReachabilityCheckerTest, PollsEveryTwoSecondsAndReportsOnlyChanges) {
    // Installed before the checker so that its poll timer runs on the fake time.
    test::ScopedFakeClock fake;
    HttpReachabilityChecker checker({url("web")});
    QSignalSpy reports(&checker, &ReachabilityChecker::statusChanged);
    checker.start();
    ASSERT_TRUE(test::waitUntil([&] { return reports.count() == 1; }, 15000));
    EXPECT_TRUE(reports.at(0).at(0).toBool());
    // Waits for the service to have seen exactly n requests. The count includes the one made by
    // start, so the first poll makes it 2.
    const auto polled = [&](size_t n) {
        return test::waitUntil(
            [&] { return service->requestsTo(QStringLiteral("/reachability/web")).size() == n; }, 3000);
    };
    fake.clock.advance(HttpReachabilityChecker::kIntervalMs);  // same state: polled, not reported
    ASSERT_TRUE(polled(2));
    reachable() = false;
    // The next poll is scheduled only after the current one has finished. Advancing earlier would
    // move the time with no timer waiting, and the poll would never fire.
    ASSERT_TRUE(test::waitUntil([&] { return fake.clock.pendingTimers() == 1; }, 15000));
    fake.clock.advance(HttpReachabilityChecker::kIntervalMs);
    ASSERT_TRUE(test::waitUntil([&] { return reports.count() == 2; }, 15000));
    EXPECT_FALSE(reports.at(1).at(0).toBool());
    // A new start reports at once even though nothing changed.
    checker.stop();
    checker.start();
    ASSERT_TRUE(test::waitUntil([&] { return reports.count() == 3; }, 15000));
    // Still false like the report before it, so start must forget the last reported state.
    EXPECT_FALSE(reports.at(2).at(0).toBool());
    checker.stop();
    // A timer left behind would go on polling after stop.
    EXPECT_EQ(fake.clock.pendingTimers(), 0u);
}

TEST(ReachabilityDefaults, ProductionWebSiteThenTheSecondAddress) {
    const QStringList urls = HttpReachabilityChecker::defaultUrls();
    ASSERT_FALSE(urls.isEmpty());
    // The last address is left out because it may be plain http on loopback.
    for (qsizetype i = 0; i + 1 < urls.size(); ++i) {
        EXPECT_TRUE(urls[i].startsWith(QStringLiteral("https://"))) << urls[i].toStdString();
    }
    // The environment variable is read here too, so the test also holds on a machine where it is
    // set.
    EXPECT_EQ(urls.last(),
              HttpReachabilityChecker::secondUrl(Environment::instance().currentHosts(),
                                                 qEnvironmentVariable("VORLEN_REACHABILITY_URL")));
}

TEST(ReachabilityDefaults, SecondAddressIsTheConfiguredOneElseALoopbackApiElseThePublicSite) {
    const EnvironmentHosts local = EnvironmentHosts::loopback(8888);
    // Differs from the local hosts only in serverHost, which shows that this field alone decides
    // between the loopback API and the public site.
    EnvironmentHosts remote = local;
    remote.serverHost = QStringLiteral("https://api.example.com");
    struct Case {
        const char* name;
        EnvironmentHosts hosts;
        QString configured;
        QString expected;
    };
    const Case cases[] = {
        {"loopback API, nothing configured", local, {}, QStringLiteral("http://127.0.0.1:8888/")},
        {"remote API, nothing configured", remote, {}, HttpReachabilityChecker::kPublicSiteUrl},
        {"configured https", remote, QStringLiteral("https://probe.example.org/ok"),
         QStringLiteral("https://probe.example.org/ok/")},
        {"configured http on loopback", remote, QStringLiteral("http://localhost:9000"),
         QStringLiteral("http://localhost:9000/")},
        // Refused: plain http off loopback, and a scheme the checker does not speak.
        {"configured plain http elsewhere", remote, QStringLiteral("http://probe.example.org/"),
         HttpReachabilityChecker::kPublicSiteUrl},
        {"configured file", local, QStringLiteral("file:///etc/passwd"),
         QStringLiteral("http://127.0.0.1:8888/")},
    };
    // A refused address counts as none configured: the file address with local hosts falls back to
    // port 8888, plain http with remote hosts to the public site. Accepted addresses gain a
    // closing slash, so ".../ok" becomes ".../ok/".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HttpReachabilityChecker::secondUrl(c.hosts, c.configured), c.expected);
    }
}

}  // namespace
