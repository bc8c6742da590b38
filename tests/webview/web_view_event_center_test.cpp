// The window's event centre: listeners by event and controller id, dispatch order and faults.
#include <gtest/gtest.h>

#include "webview/web_view_event_center.h"

#include <QSignalSpy>

#include <stdexcept>

namespace vorlen::webview {
namespace {

const QString kEvent = QStringLiteral("desktopAIBotPositionChange");

TEST(WebViewEventCenter, DispatchReachesListenersInOrderPastOneThatThrows) {
    WebViewEventCenter center;
    QStringList calls;
    center.addEventListener(
        kEvent, [&](const QJsonObject& d) { calls << "a:" + d.value("position").toString(); }, "1");
    // The middle listener throws. The exception must neither leave dispatchEvent nor keep the
    // third listener from its turn.
    center.addEventListener(
        kEvent,
        [&](const QJsonObject&) {
            calls << "b";
            throw std::runtime_error("broken page");
        },
        "2");
    center.addEventListener(
        kEvent, [&](const QJsonObject& d) { calls << "c:" + d.value("position").toString(); }, "3");
    center.dispatchEvent(kEvent, QJsonObject{{"position", "bottom"}});
    EXPECT_EQ(calls, (QStringList{"a:bottom", "b", "c:bottom"}));
}

TEST(WebViewEventCenter, AnEventNobodyRegisteredCallsNothing) {
    WebViewEventCenter center;
    bool called = false;
    center.addEventListener(
        kEvent, [&](const QJsonObject&) { called = true; }, "1");
    // The signal is sent once for each dispatch, even when the event has no listener at all.
    QSignalSpy told(&center, &WebViewEventCenter::dispatched);
    center.dispatchEvent("themeChange", {});
    EXPECT_FALSE(called);
    EXPECT_EQ(told.count(), 1);
}

TEST(WebViewEventCenter, RemovingByIdentifierLeavesTheOthersInTheirOrder) {
    WebViewEventCenter center;
    QStringList calls;
    // Builds a listener that records its tag. The tag is captured by copy because the parameter
    // refers to a temporary that is gone by the time of a dispatch.
    auto listener = [&](const QString& tag) { return [&calls, tag](const QJsonObject&) { calls << tag; }; };
    // The identifier "1" is used twice, and adding does not replace: the count is 3 until one
    // removal by "1" takes out both. Removing the unknown "9" changes nothing.
    center.addEventListener(kEvent, listener("a"), "1");
    center.addEventListener(kEvent, listener("b"), "2");
    center.addEventListener(kEvent, listener("c"), "1");
    center.removeEventListener(kEvent, "9");
    EXPECT_EQ(center.listenerCount(kEvent), 3);
    center.removeEventListener(kEvent, "1");
    EXPECT_EQ(center.listenerCount(kEvent), 1);
    center.removeEventListener("never", "2");  // a name without a list is ignored
    center.dispatchEvent(kEvent, {});
    EXPECT_EQ(calls, QStringList{"b"});
    // A controller registering again (remove first, then add) keeps one entry.
    center.removeControllerListeners("2");
    // Without the removal before each registration, "b", "b2" and "b3" would all be listed under
    // "2" and the count would be 3.
    center.addEventListener(kEvent, listener("b2"), "2");
    center.removeControllerListeners("2");
    center.addEventListener(kEvent, listener("b3"), "2");
    EXPECT_EQ(center.listenerCount(kEvent), 1);
}

TEST(WebViewEventCenter, ListenersAddedOrRemovedDuringADispatchWaitForTheNext) {
    WebViewEventCenter center;
    QStringList calls;
    center.addEventListener(
        kEvent,
        [&](const QJsonObject&) {
            calls << "a";
            // A dispatch works on the listeners as they stood when it began, so "b" still runs
            // after its removal, and the one added under "3" has to wait.
            center.removeEventListener(kEvent, "2");
            center.addEventListener(
                kEvent, [&](const QJsonObject&) { calls << "late"; }, "3");
        },
        "1");
    center.addEventListener(
        kEvent, [&](const QJsonObject&) { calls << "b"; }, "2");
    center.dispatchEvent(kEvent, {});
    EXPECT_EQ(calls, (QStringList{"a", "b"}));
    calls.clear();
    // The first listener is taken out so that the second dispatch does not add another "late".
    center.removeEventListener(kEvent, "1");
    center.dispatchEvent(kEvent, {});
    EXPECT_EQ(calls, QStringList{"late"});
}

TEST(WebViewEventCenter, ThePositionIsRightUntilTold) {
    WebViewEventCenter center;
    // A new centre already has a position, so a reader need not handle an empty one.
    EXPECT_EQ(center.lastPosition(), "right");
    center.setLastPosition("bottom");
    EXPECT_EQ(center.lastPosition(), "bottom");
}

}  // namespace
}  // namespace vorlen::webview
