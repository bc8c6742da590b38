/*
 * Checks how DialogUtil turns its two calling forms into one CommonDialogOptions, without drawing
 * a dialog. A recording presenter installs itself as the global DialogPresenter for its own
 * lifetime, so each test must create it before calling DialogUtil and then reads the options it
 * stored.
 */
#include <gtest/gtest.h>

#include "foundation/dialog_presenter.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

class RecordingPresenter final : public DialogPresenter {
public:
    RecordingPresenter() { DialogPresenter::setInstance(this); }
    ~RecordingPresenter() override { DialogPresenter::setInstance(nullptr); }
    QCoro::Task<> showCommonDialog(CommonDialogOptions options) override {
        shown.push_back(std::move(options));
        co_return;
    }
    std::vector<CommonDialogOptions> shown;
};

}  // namespace

TEST(DialogUtil, TwoButtonFormFillsItsDefaults) {
    RecordingPresenter presenter;
    bool confirmed = false;
    test::runTask(DialogUtil::showCommonDialog(
        "确定删除该对话吗？", [&] { confirmed = true; }, "删除", {}, {}, QColor("#EB3030")));
    ASSERT_EQ(presenter.shown.size(), 1u);
    const CommonDialogOptions& o = presenter.shown[0];
    EXPECT_EQ(o.content, "确定删除该对话吗？");
    EXPECT_EQ(o.leftText, "取消");
    EXPECT_EQ(o.rightText, "删除");
    EXPECT_FALSE(o.oneButton);
    EXPECT_TRUE(o.barrierDismissible);
    EXPECT_EQ(o.rightColor, QColor("#EB3030"));
    EXPECT_FALSE(o.contentColor.has_value());
    // The presenter only stored the options, so calling the callback here proves that the caller's
    // lambda was passed through.
    o.onConfirm();
    EXPECT_TRUE(confirmed);
}

TEST(DialogUtil, OneButtonFormDefaultsToConfirmText) {
    RecordingPresenter presenter;
    // No event loop is run: the recording coroutine finishes without suspending, so the options
    // are already stored when the call returns.
    DialogUtil::showCommonDialogOneButton(
        "麦克风不可用", [] {}, "提示", false);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_TRUE(presenter.shown[0].oneButton);
    EXPECT_FALSE(presenter.shown[0].barrierDismissible);
    EXPECT_EQ(presenter.shown[0].rightText, "确定");
    EXPECT_EQ(presenter.shown[0].title, "提示");
}
