/*
 * Checks what ToastUtil passes to the installed notifier and when the task of a plain toast
 * completes. A recording notifier writes each call down as one text with its parts separated by
 * '|', and a fake clock stands in for the display time where it matters.
 */
#include <gtest/gtest.h>

#include "foundation/toast_util.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

using namespace vorlen;

TEST(ToastUtil, FlavoursUseTheirIconsUnlessAPathIsGiven) {
    test::RecordingToastNotifier notifier;
    ToastUtil::showErrorToast("e");
    ToastUtil::showInfoToast("i");
    ToastUtil::showWaringToast("w");
    ToastUtil::showWaringToast("w2", "assets/custom.svg");
    ToastUtil::showSuccessToast("s");
    ToastUtil::showVideoMissingWarning();
    // Each entry reads position, message, icon path. Only "w2" was given a path, and it replaces
    // the warning icon.
    const std::vector<QString> expected{
        "top|e|assets/toast/close-circle.svg",
        "top|i|assets/toast/info-circle.svg",
        "top|w|assets/toast/exclamation-circle.svg",
        "top|w2|assets/custom.svg",
        "top|s|assets/toast/check-circle.svg",
        "top|视频文件不存在或已被删除|assets/toast/exclamation-circle.svg",
    };
    EXPECT_EQ(notifier.calls, expected);
}

TEST(ToastUtil, PlainToastCompletesWhenItHasGone) {
    // In place before the toast starts, because its display time is measured on this clock.
    test::ScopedFakeClock fake;
    test::RecordingToastNotifier notifier;
    auto task = ToastUtil::toast("已复制", 3000, ToastPosition::Bottom);
    EXPECT_EQ(notifier.calls, std::vector<QString>{"toast|已复制|3000"});
    EXPECT_EQ(notifier.lastPosition, ToastPosition::Bottom);
    // One millisecond short of the 3000 asked for; the next step completes the task.
    fake.clock.advance(2999);
    EXPECT_FALSE(task.isReady());
    fake.clock.advance(1);
    ASSERT_TRUE(task.isReady());
    EXPECT_TRUE(test::runTask(std::move(task)).ok);

    // Without further arguments the toast lasts 2000 ms and sits in the centre.
    ToastUtil::showToast("默认");
    EXPECT_EQ(notifier.calls.back(), "toast|默认|2000");
    EXPECT_EQ(notifier.lastPosition, ToastPosition::Center);
}

TEST(ToastUtil, EmptyPlainToastShowsNothingAndFails) {
    test::RecordingToastNotifier notifier;
    // Completes without any display time: the empty text is refused with an error in the result,
    // and the notifier is not called.
    const ToastResult result = test::runTask(ToastUtil::toast(""));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "toast msg not null");
    ToastUtil::showToast("");
    EXPECT_TRUE(notifier.calls.empty());
}

TEST(ToastUtil, WithoutANotifierEverythingIsDropped) {
    // Holds only if the notifiers of earlier tests were removed when they went out of scope.
    ASSERT_EQ(ToastNotifier::instance(), nullptr);
    ToastUtil::showErrorToast("x");
    ToastUtil::showLoading();
    ToastUtil::dismiss();
    test::ScopedFakeClock fake;
    auto task = ToastUtil::toast("x", 10);
    // With no notifier nothing is shown, yet the task still completes once its 10 ms have passed,
    // so a caller awaiting it does not hang.
    fake.clock.advance(10);
    EXPECT_TRUE(task.isReady());
}

TEST(ToastUtil, LoadingStatesReachTheNotifier) {
    test::RecordingToastNotifier notifier;
    ToastUtil::showLoading("加载中");
    ToastUtil::showErrorMessage("网络不稳定，请检查你的网络");
    ToastUtil::dismiss();
    EXPECT_EQ(notifier.calls,
              (std::vector<QString>{"loading|加载中", "error|网络不稳定，请检查你的网络", "dismiss"}));
}
