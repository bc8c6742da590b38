/*
 * Holds the process's one notifier pointer and forwards toast and overlay requests to it. The
 * error, info, warning and success variants all go through showTopToast with their own icon, while
 * the plain toast and the loading calls go to the overlay. Each forwarding call looks the notifier
 * up anew, so a change through setInstance takes effect from the next call.
 */
#include "foundation/toast_util.h"

#include "foundation/clock.h"

namespace vorlen {
namespace {

// Not owned: whoever installs a notifier must call setInstance(nullptr) before destroying it, or
// later toasts use a dangling pointer.
ToastNotifier* g_notifier = nullptr;

}  // namespace

ToastNotifier* ToastNotifier::instance() {
    return g_notifier;
}

void ToastNotifier::setInstance(ToastNotifier* notifier) {
    g_notifier = notifier;
}

void ToastUtil::showTopToast(const QString& text, const QString& iconPath) {
    if (ToastNotifier* n = ToastNotifier::instance()) {
        n->showTopToast(text, iconPath);
    }
}

void ToastUtil::showErrorToast(const QString& text) {
    showTopToast(text, kErrorIcon);
}

void ToastUtil::showInfoToast(const QString& text) {
    showTopToast(text, kInfoIcon);
}

void ToastUtil::showWaringToast(const QString& text, const QString& path) {
    showTopToast(text, path.isEmpty() ? kWarningIcon : path);
}

void ToastUtil::showSuccessToast(const QString& text, const QString& path) {
    showTopToast(text, path.isEmpty() ? kSuccessIcon : path);
}

void ToastUtil::showVideoMissingWarning() {
    showWaringToast(QStringLiteral("视频文件不存在或已被删除"));
}

void ToastUtil::showToast(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    if (ToastNotifier* n = ToastNotifier::instance()) {
        n->showToast(text, kDurationMs, ToastPosition::Center);
    }
}

// The text is taken by value so that the coroutine frame owns it; a reference could outlive the
// caller's string once the coroutine suspends.
QCoro::Task<ToastResult> ToastUtil::toast(QString text, qint64 durationMs, ToastPosition position) {
    // Checked before the notifier is touched, so an empty text doesn't replace what the overlay
    // shows.
    if (text.isEmpty()) {
        co_return ToastResult{false, QStringLiteral("toast msg not null")};
    }
    if (ToastNotifier* n = ToastNotifier::instance()) {
        n->showToast(text, durationMs, position);
    }
    // The wait follows the clock, not the widget: it lasts durationMs even when no notifier is
    // installed.
    co_await sleepFor(Clock::instance(), durationMs, nullptr);
    co_return ToastResult{true, {}};
}

void ToastUtil::showLoading(const QString& status) {
    if (ToastNotifier* n = ToastNotifier::instance()) {
        n->showLoading(status);
    }
}

void ToastUtil::showErrorMessage(const QString& text) {
    if (ToastNotifier* n = ToastNotifier::instance()) {
        n->showErrorMessage(text);
    }
}

void ToastUtil::dismiss() {
    if (ToastNotifier* n = ToastNotifier::instance()) {
        n->dismiss();
    }
}

}  // namespace vorlen
