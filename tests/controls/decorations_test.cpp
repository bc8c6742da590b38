/*
 * Covers the small decorative and scrolling controls, partly through pure geometry and threshold
 * functions and partly through shown widgets. Numbers are chosen at the edges of each rule, such
 * as 50 and 51. The widget tests look at side effects outside the widget: listeners on the event
 * bus, the count of open dialogs, and clicks that reach a callback.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "controls/decorations.h"
#include "controls/scroll_controls.h"
#include "controls/ui/decorative_controls.h"
#include "controls/ui/image_widget.h"
#include "controls/ui/show_base_page.h"
#include "foundation/app_colors.h"
#include "foundation/event_bus.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

TEST(Decorations, DashesSpreadFromEdgeToEdge) {
    const QList<QRectF> hundred = decorations::dashes(100);
    // One dash per full 8 of width: 100 gives 12, 8 gives one and 7 none. The width left over goes
    // into the gaps, so the last dash still ends exactly at 100.
    ASSERT_EQ(hundred.size(), 12);
    EXPECT_DOUBLE_EQ(hundred.first().left(), 0);
    EXPECT_DOUBLE_EQ(hundred.last().right(), 100);
    EXPECT_TRUE(decorations::dashes(7).isEmpty());
    EXPECT_EQ(decorations::dashes(8).size(), 1);
    const auto bars = decorations::shimmerBars(300, std::nullopt, 1200);
    // The third bar is half the full width: 1200 / 2 = 600 from the window, or 200 / 2 = 100 when
    // a width is given.
    EXPECT_DOUBLE_EQ(bars.at(2).width(), 600) << "half the window without a width";
    EXPECT_DOUBLE_EQ(decorations::shimmerBars(300, 200, 1200).at(2).width(), 100);
}

TEST(Decorations, ProgressFollowsItsEventWhileShown) {
    EventBus bus;
    auto* bar = new CustomLinearProgressIndicator("sysUpdata", bus);
    EXPECT_DOUBLE_EQ(bar->progress(), 0) << "empty until the first event";
    bus.emit("sysUpdata", 0.4);
    EXPECT_DOUBLE_EQ(bar->progress(), 0) << "not shown: nothing changes";
    bar->show();
    bus.emit("sysUpdata", 0.4);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.4);
    delete bar;
    // Deleting the bar has to remove its listener, or the next emit would call into a destroyed
    // object.
    EXPECT_EQ(bus.listenerCount("sysUpdata"), 0);
    bus.emit("sysUpdata", 0.9);  // after removal: ignored, no crash
}

TEST(ScrollControls, ForceNotifyAndBackToTopVisibility) {
    CustomValueNotifier<QString> version(QStringLiteral("1.0"));
    int calls = 0;
    version.addListener([&](const QString&) { ++calls; });
    version.forceNotify(QStringLiteral("1.0"));
    EXPECT_EQ(calls, 1);
    version.forceNotify(QStringLiteral("2.0"));
    // A new value notifies twice, once for the change and once for the forced call, so the count
    // goes from 1 to 3. The equal value before it gave only the forced one.
    EXPECT_EQ(calls, 3);

    EXPECT_FALSE(back_to_top::shown(std::nullopt, std::nullopt, false)) << "no attached list";
    // The button needs more than 50 of distance from the starting end. With the last flag true the
    // distance is measured from the far end: 1000 - 949 = 51 shows it, 1000 - 950 = 50 does not.
    EXPECT_FALSE(back_to_top::shown(50, 1000, false));
    EXPECT_TRUE(back_to_top::shown(51, 1000, false));
    EXPECT_TRUE(back_to_top::shown(949, 1000, true));
    EXPECT_FALSE(back_to_top::shown(950, 1000, true));
}

TEST(ScrollControls, ShowBasePageCountsUntilClosed) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DialogCounter counter;
    for (const bool byIcon : {true, false}) {
        // A QPointer, because the page deletes itself after closing and the pointer then turns
        // null; the wait below depends on that.
        QPointer<QDialog> page = new ShowBasePage(&window, new QLabel("内容"), true, true, &counter);
        page->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        EXPECT_EQ(counter.dialogCount(), 1);
        if (byIcon) {
            QTest::mouseClick(static_cast<ShowBasePage*>(page.data())->closeButton(), Qt::LeftButton);
        } else {
            page->reject();
        }
        EXPECT_TRUE(vorlen::test::waitUntil([&] { return page.isNull(); }));
        EXPECT_EQ(counter.dialogCount(), 0);
    }
}

TEST(ImageControls, CircleImageAndTintedIcons) {
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    CircleImage avatar(red, 48, 1, QColor(0xE3, 0xE4, 0xE5));
    EXPECT_EQ(avatar.imageRect().size(), QSizeF(46, 46)) << "diameter 48, ring 1: the image 46 across";
    const QImage shot = avatar.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(24, 24)).rgb(), QColor(Qt::red).rgb());

    int taps = 0;
    std::unique_ptr<ImageWidget> icon(ImageWidget::showSvg("assets/svg/ic_closeWindow.svg", QSize(14, 14),
                                                           AppColors::brandGreen, [&] { ++taps; }));
    bool tinted = false;
    for (int y = 0; y < icon->image().height(); ++y) {
        for (int x = 0; x < icon->image().width(); ++x) {
            const QColor c = icon->image().pixelColor(x, y);
            // Only opaque pixels are compared, since soft edges carry partial alpha and may round
            // differently. The flag makes sure at least one such pixel was found, so an empty
            // image cannot pass.
            if (c.alpha() == 255) {
                tinted = true;
                EXPECT_EQ(c.rgb(), AppColors::brandGreen.rgb());
            }
        }
    }
    EXPECT_TRUE(tinted);
    icon->show();
    QTest::mouseClick(icon.get(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    std::unique_ptr<ImageWidget> still(ImageWidget::showSvg("assets/svg/ic_closeWindow.svg", QSize(14, 14)));
    EXPECT_TRUE(still->testAttribute(Qt::WA_TransparentForMouseEvents)) << "no tap: taps pass through";
}
