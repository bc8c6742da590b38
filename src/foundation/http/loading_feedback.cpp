#include "foundation/http/loading_feedback.h"

namespace vorlen {
namespace {

class Silent final : public LoadingFeedback {
public:
    void showError(const QString&) override {}
    void dismiss() override {}
};

LoadingFeedback* g_feedback = nullptr;

}  // namespace

LoadingFeedback& LoadingFeedback::instance() {
    static Silent silent;
    return g_feedback ? *g_feedback : silent;
}

void LoadingFeedback::setInstance(LoadingFeedback* feedback) {
    g_feedback = feedback;
}

}  // namespace vorlen
