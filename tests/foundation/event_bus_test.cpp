/*
 * Pins the delivery rules of EventBus and the change rules of ObservableValue. Listeners append
 * letters to a list, so the order of the letters shows who was called and when. Several tests add
 * or remove listeners from inside a callback, because an emission must work on the listeners
 * present when it began.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <stdexcept>

#include "foundation/event_bus.h"
#include "foundation/local_log.h"
#include "foundation/observable_value.h"

using namespace vorlen;

namespace {

const QString kName = QStringLiteral("dbDataChange");

TEST(EventBusTest, CallsListenersNewestFirstWithPayload) {
    EventBus bus;
    QStringList calls;
    bus.on(kName, [&](const QVariant& p) { calls << QStringLiteral("A") + p.toString(); });
    bus.on(kName, [&](const QVariant& p) { calls << QStringLiteral("B") + p.toString(); });
    bus.on(kName, [&](const QVariant& p) { calls << QStringLiteral("C") + p.toString(); });
    // Registered A, B, C and called C, B, A: the newest listener runs first.
    bus.emit(kName, QStringLiteral("1"));
    EXPECT_EQ(calls, (QStringList{"C1", "B1", "A1"}));

    calls.clear();
    bus.emit(QStringLiteral("neverRegistered"), 5);
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"C", "B", "A"}));  // no payload reaches listeners as null
}

TEST(EventBusTest, SelfRemovalDuringEmitSkipsNobody) {
    EventBus bus;
    QStringList calls;
    bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("A"); });
    // The lambda captures bId by reference because the id exists only once on() has returned; by
    // the time of the emission it holds the real value.
    EventBus::ListenerId bId = 0;
    bId = bus.on(kName, [&](const QVariant&) {
        calls << QStringLiteral("B");
        bus.off(kName, bId);
    });
    bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("C"); });
    bus.emit(kName);
    // B removes itself in mid-run, yet A, which comes after it, is still reached. Walking the live
    // list by index could skip a listener here.
    EXPECT_EQ(calls, (QStringList{"C", "B", "A"}));
    calls.clear();
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"C", "A"}));
}

TEST(EventBusTest, ListenerAddedDuringEmitWaitsForTheNextEmission) {
    EventBus bus;
    QStringList calls;
    bool added = false;
    bus.on(kName, [&](const QVariant&) {
        calls << QStringLiteral("A");
        // Without this guard each emission would add another "late" listener.
        if (!added) {
            added = true;
            bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("late"); });
        }
    });
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"A"}));
    calls.clear();
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"late", "A"}));
}

TEST(EventBusTest, ThrowingListenerIsLoggedAndOthersStillRun) {
    EventBus bus;
    LogCapture log;
    QStringList calls;
    bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("A"); });
    bus.on(kName, [&](const QVariant&) { throw std::runtime_error("boom"); });
    bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("C"); });
    // The thrower sits between C and A, so A being called shows that the exception is caught per
    // listener and not around the whole loop.
    EXPECT_NO_THROW(bus.emit(kName));
    EXPECT_EQ(calls, (QStringList{"C", "A"}));
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("boom")));
}

TEST(EventBusTest, OffVariants) {
    EventBus bus;
    QStringList calls;
    auto a = [&](const QVariant&) { calls << QStringLiteral("A"); };
    // The same callable is registered twice; the returned id, not the callable, identifies a
    // registration.
    const auto first = bus.on(kName, a);
    bus.on(kName, a);
    bus.off(kName, first);  // only that registration goes
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"A"}));

    calls.clear();
    bus.off(kName);
    bus.emit(kName);
    EXPECT_TRUE(calls.isEmpty());
    bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("D"); });
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"D"}));

    bus.off(QStringLiteral("unknown"));
    bus.clear();
    EXPECT_EQ(bus.listenerCount(kName), 0);
}

TEST(EventBusTest, OffOfTheWholeNameDuringEmitLetsTheRunningEmissionFinish) {
    EventBus bus;
    QStringList calls;
    bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("A"); });
    bus.on(kName, [&](const QVariant&) {
        calls << QStringLiteral("B");
        // Clears the name while A is still waiting its turn. A runs all the same, and the listener
        // added next waits for the following emission, where it is the only one left.
        bus.off(kName);
        bus.on(kName, [&](const QVariant&) { calls << QStringLiteral("new"); });
    });
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"B", "A"}));
    calls.clear();
    bus.emit(kName);
    EXPECT_EQ(calls, (QStringList{"new"}));
}

TEST(EventBusTest, ListenerWithDestroyedContextIsDropped) {
    EventBus bus;
    int calls = 0;
    auto* context = new QObject;
    bus.on(kName, context, [&](const QVariant&) { ++calls; });
    bus.emit(kName);
    // Destroying the context object ends the registration without a call to off(). The count is
    // read after another emission, so the test does not fix the moment at which the entry
    // disappears.
    delete context;
    bus.emit(kName);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bus.listenerCount(kName), 0);
}

TEST(EventBusTest, GlobalBusIsOneInstance) {
    EXPECT_EQ(&eventBus(), &EventBus::instance());
}

TEST(ObservableValueTest, NotifiesOnChangeOnlyAndIgnoresWritesAfterDispose) {
    ObservableValue<int> value(1);
    QList<int> seen;
    value.addListener([&](const int& v) { seen << v; });
    // Writing the value it already holds notifies nobody, so of the three writes only the change
    // from 1 to 2 is seen.
    value.setValue(1);
    value.setValue(2);
    value.setValue(2);
    EXPECT_EQ(seen, (QList<int>{2}));

    value.dispose();
    EXPECT_FALSE(value.isLive());
    value.setValue(3);
    // After dispose() the write itself is dropped, not just the notification: the value stays 2.
    EXPECT_EQ(value.value(), 2);
    EXPECT_EQ(seen, (QList<int>{2}));
}

}  // namespace
