// The nested navigator of a feature: named pages pushed and popped, the first page kept.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include "controls/ui/route_navigator.h"

using vorlen::controls::RouteNavigator;

namespace {

// The prefix is captured by value because the builder is kept and called after this function has
// returned. The page's text shows which push made it: "detail:" with "b1" gives "detail:b1".
RouteNavigator::Builder labelled(const QString& prefix) {
    return [prefix](const QVariant& arguments, RouteNavigator&) -> QWidget* {
        return new QLabel(prefix + arguments.toString());
    };
}

}  // namespace

TEST(RouteNavigator, PushesNamedPagesAndPopsBackToTheFirst) {
    RouteNavigator nav(QStringLiteral("list"));
    nav.addRoute(QStringLiteral("detail"), labelled(QStringLiteral("detail:")));
    // No route is registered for "list", so the first page has to come from the fallback.
    nav.setFallback(labelled(QStringLiteral("list")));
    QSignalSpy built(&nav, &RouteNavigator::routeBuilt);
    nav.start();
    nav.start();  // once
    ASSERT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.topRoute(), "list");

    EXPECT_TRUE(nav.push(QStringLiteral("detail"), QStringLiteral("b1")));
    EXPECT_TRUE(nav.push(QStringLiteral("detail"), QStringLiteral("b2")));
    EXPECT_EQ(nav.routeNames(), (QStringList{"list", "detail", "detail"}));
    EXPECT_EQ(qobject_cast<QLabel*>(nav.currentWidget())->text(), "detail:b2");
    // One page from start() and two from the pushes; the second start() built nothing.
    EXPECT_EQ(built.count(), 3);

    EXPECT_TRUE(nav.pop());
    EXPECT_EQ(qobject_cast<QLabel*>(nav.currentWidget())->text(), "detail:b1");
    nav.popToFirst();
    EXPECT_EQ(nav.depth(), 1);
    // After popping several pages, the visible widget and the top of the stack must still be the
    // same page.
    EXPECT_EQ(nav.currentWidget(), nav.topPage());
    EXPECT_FALSE(nav.pop()) << "the first page stays";
}

TEST(RouteNavigator, ANameWithoutABuilderPushesNothing) {
    RouteNavigator nav(QStringLiteral("list"));
    nav.addRoute(QStringLiteral("list"), labelled(QStringLiteral("list")));
    nav.start();
    // Without a fallback an unknown name is refused and the stack stays as it was.
    EXPECT_FALSE(nav.push(QStringLiteral("themeDetail")));
    EXPECT_EQ(nav.depth(), 1);
}
