#include <gtest/gtest.h>

#include <QSignalSpy>

#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/event_bus.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

/// A checker whose reports and immediate checks the test scripts.
class ScriptedChecker final : public ReachabilityChecker {
public:
    void start() override { Q_EMIT statusChanged(startReport); }
    void stop() override {}
    QCoro::Task<bool> hasConnection() override {
        ++checks;
        co_return checkResult;
    }
    void report(bool connected) { Q_EMIT statusChanged(connected); }
    bool startReport = true;
    bool checkResult = true;
    int checks = 0;
};

struct Fixture {
    ConnectivityManager manager;
    ScriptedChecker checker;
    QList<bool> recovered;
    Fixture() {
        // As the sync socket wires it.
        manager.setOnStatusChanged([](bool c) { eventBus().emit(QStringLiteral("netRecover"), c); });
    }
};

TEST(Connectivity, NoNetworkAtStartIsCheckedOnceThenBelieved) {
    Fixture f;
    QList<bool> events;
    const auto id = eventBus().on("netRecover", [&events](const QVariant& v) { events << v.toBool(); });
    QSignalSpy spy(&f.manager, &ConnectivityManager::connectedChanged);
    f.checker.startReport = false;
    f.checker.checkResult = false;
    f.manager.initListen(&f.checker);
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }, 15000));
    EXPECT_EQ(f.checker.checks, 1);
    EXPECT_FALSE(f.manager.isConnected());
    EXPECT_FALSE(f.manager.connectedObservable().value());
    EXPECT_EQ(events, QList<bool>{false});
    EXPECT_EQ(spy.count(), 1);
    f.checker.report(false);  // later reports are taken at once, and passed on again
    EXPECT_EQ(f.checker.checks, 1);
    EXPECT_EQ(events, (QList<bool>{false, false}));
    f.checker.report(true);
    EXPECT_TRUE(f.manager.isConnected());
    eventBus().off("netRecover", id);
}

TEST(Connectivity, AfterResumeAContradictedReportKeepsTheNetwork) {
    Fixture f;
    f.manager.initListen(&f.checker);
    EXPECT_TRUE(f.manager.isConnected());
    f.manager.resume();
    f.checker.checkResult = true;
    f.checker.report(false);
    ASSERT_TRUE(test::waitUntil([&] { return f.checker.checks == 1; }, 15000));
    EXPECT_TRUE(f.manager.isConnected());
    f.checker.report(false);
    EXPECT_FALSE(f.manager.isConnected());
}

TEST(Connectivity, WithoutAWatchItStaysConnected) {
    ConnectivityManager subWindow;
    EXPECT_TRUE(subWindow.isConnected());
}

}  // namespace
