#include "foundation/http/loading_feedback.h"

#include "foundation/toast_util.h"

namespace vorlen {
namespace {

/// Shows the client's messages with the process toast notifier, which the window installs.
class ToastFeedback final : public LoadingFeedback {
public:
    void showError(const QString& text) override { ToastUtil::showErrorMessage(text); }
    void dismiss() override { ToastUtil::dismiss(); }
};

LoadingFeedback* g_feedback = nullptr;

}  // namespace

LoadingFeedback& LoadingFeedback::instance() {
    static ToastFeedback toasts;
    return g_feedback ? *g_feedback : toasts;
}

void LoadingFeedback::setInstance(LoadingFeedback* feedback) {
    g_feedback = feedback;
}

}  // namespace vorlen
