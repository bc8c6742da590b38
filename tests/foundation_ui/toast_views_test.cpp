/*
 * Checks the two kinds of toast as widgets in a 600 by 400 window: top toasts, each a widget of
 * its own that can stack, and the single loading overlay, which shows either a loading state or
 * one message. The fixture registers a notifier for the window, so calls to ToastUtil end up
 * there. Lifetimes are tested by advancing the fake clock instead of waiting.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "foundation/toast_util.h"
#include "foundation/ui/loading_overlay.h"
#include "foundation/ui/top_toast.h"
#include "foundation/ui/widget_toast_notifier.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

class ToastViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        window.show();
        ToastNotifier::setInstance(&notifier);
    }
    void TearDown() override { ToastNotifier::setInstance(nullptr); }
    // A toast counts here until it is really deleted, not merely until its time is up.
    QList<TopToast*> topToasts() const { return window.findChildren<TopToast*>(); }

    // Declared first, so the fake clock is in place before the notifier is built and outlives it.
    test::ScopedFakeClock fake;
    QWidget window;
    WidgetToastNotifier notifier{&window};
};

}  // namespace

TEST_F(ToastViewsTest, TopToastSpansTheWidthTenPixelsDownWithACentredPill) {
    ToastUtil::showSuccessToast("保存成功");
    ASSERT_EQ(topToasts().size(), 1);
    TopToast* toast = topToasts().first();
    EXPECT_EQ(toast->iconPath(), "assets/toast/check-circle.svg");
    EXPECT_EQ(toast->textLabel()->text(), "保存成功");
    EXPECT_LT(toast->y(), TopToast::kTopOffset);  // starts above its place
    // fake.clock is not advanced here; the slide reaches its end while waitUntil waits.
    EXPECT_TRUE(test::waitUntil([&] {
        return toast->geometry().topLeft() == QPoint(0, TopToast::kTopOffset);
    })) << "slid into its place";
    EXPECT_EQ(toast->width(), window.width());
    const QRect pill = toast->pill()->geometry();
    EXPECT_LT(pill.width(), window.width() / 2);  // only as wide as its content
    EXPECT_LE(qAbs(pill.center().x() - window.width() / 2), 1);
}

TEST_F(ToastViewsTest, LongTopToastTextIsElidedOnOneLine) {
    // Seven characters repeated 40 times make 280, far more than one line of a 600 pixel window
    // holds.
    const QString longText = QString("很长的提示文字").repeated(40);
    ToastUtil::showErrorToast(longText);
    TopToast* toast = topToasts().first();
    const QString shown = toast->textLabel()->text();
    // U+2026 is the single ellipsis character that marks cut text.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_FALSE(toast->textLabel()->wordWrap());
    EXPECT_LE(toast->pill()->geometry().right(), window.width());
    // Three line heights leave room for padding, yet wrapped text of this length would exceed
    // them.
    EXPECT_LE(toast->height(), 3 * toast->textLabel()->fontMetrics().height());
}

TEST_F(ToastViewsTest, TopToastsStackAndEachGoesTwoSecondsAfterItsStart) {
    ToastUtil::showInfoToast("一");
    fake.clock.advance(1500);
    ToastUtil::showInfoToast("二");
    ASSERT_EQ(topToasts().size(), 2);
    // The first toast started at 0 and the second at 1500 ms. At 2000 only the first is due; the
    // later step of 1500 reaches 3500, which is 1500 + 2000.
    fake.clock.advance(500);
    // Widgets released with deleteLater stay children of the window until this event is delivered,
    // so without the flush the count would still include the expired toast.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(topToasts().size(), 1);
    EXPECT_EQ(topToasts().first()->text(), "二");
    fake.clock.advance(1500);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(topToasts().isEmpty());
}

TEST_F(ToastViewsTest, PlainToastReplacesTheLoadingIndicatorAndTheEarlierToast) {
    // One overlay serves loading and messages alike, so the same pointer is checked all through
    // the test.
    LoadingOverlay* overlay = notifier.overlay();
    ToastUtil::showLoading();
    EXPECT_EQ(overlay->state(), LoadingOverlay::State::Loading);
    EXPECT_TRUE(overlay->isVisible());

    ToastUtil::showToast("第一条");
    EXPECT_EQ(overlay->state(), LoadingOverlay::State::Message);
    EXPECT_EQ(overlay->text(), "第一条");
    const QRect box = overlay->box()->geometry();
    EXPECT_LE(qAbs(box.center().y() - window.height() / 2), 1);  // centred
    EXPECT_LE(qAbs(box.center().x() - window.width() / 2), 1);

    fake.clock.advance(1500);
    ToastUtil::showToast("第二条");
    EXPECT_EQ(overlay->text(), "第二条");
    // Counted from the first toast this is 2100 ms, past its end at 2000 but before the second's
    // at 3500. The next step of 1400 lands exactly on 3500.
    fake.clock.advance(600);  // the first toast's timer must not hide the second
    EXPECT_TRUE(overlay->isVisible());
    fake.clock.advance(1400);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->state(), LoadingOverlay::State::Hidden);
}

TEST_F(ToastViewsTest, ErrorMessageEndsLoadingAndDismissHidesIt) {
    LoadingOverlay* overlay = notifier.overlay();
    ToastUtil::showLoading("加载中");
    ToastUtil::showErrorMessage("网络不稳定，请检查你的网络");
    EXPECT_EQ(overlay->state(), LoadingOverlay::State::Message);
    EXPECT_EQ(overlay->text(), "网络不稳定，请检查你的网络");
    ToastUtil::showLoading();
    ToastUtil::dismiss();
    EXPECT_FALSE(overlay->isVisible());
}

// The notifier outlives its window here. Each call must notice that the window is gone and do
// nothing, and overlay must give null instead of a dangling pointer.
TEST(WidgetToastNotifier, CallsAfterTheWindowHasGoneAreDropped) {
    auto window = std::make_unique<QWidget>();
    WidgetToastNotifier notifier(window.get());
    window.reset();
    notifier.showTopToast("x", "assets/toast/info-circle.svg");
    notifier.showToast("x", 2000, ToastPosition::Center);
    notifier.dismiss();
    EXPECT_EQ(notifier.overlay(), nullptr);
}
