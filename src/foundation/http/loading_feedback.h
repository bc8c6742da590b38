#pragma once

#include <QString>

namespace vorlen {

/// The loading overlay as the HTTP client sees it: an error message that also ends any
/// loading indicator, and ending the indicator without a message. Views install the real one.
class LoadingFeedback {
public:
    virtual ~LoadingFeedback() = default;
    virtual void showError(const QString& text) = 0;
    virtual void dismiss() = 0;

    static LoadingFeedback& instance();
    /// Installs `feedback` (not owned); nullptr restores the default, which goes to ToastUtil.
    static void setInstance(LoadingFeedback* feedback);
};

}  // namespace vorlen
