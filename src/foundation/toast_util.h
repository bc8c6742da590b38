#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "foundation/toast_notifier.h"

namespace vorlen {

/// Outcome of a plain toast: ok once it has gone, else the reason it was not shown.
struct ToastResult {
    bool ok = false;
    QString error;
};

/// Toasts for code without a view of its own, through the installed ToastNotifier (the
/// window of this process). Without a notifier they are dropped silently.
class ToastUtil final {
public:
    static inline const QString kErrorIcon = QStringLiteral("assets/toast/close-circle.svg");
    static inline const QString kInfoIcon = QStringLiteral("assets/toast/info-circle.svg");
    static inline const QString kWarningIcon = QStringLiteral("assets/toast/exclamation-circle.svg");
    static inline const QString kSuccessIcon = QStringLiteral("assets/toast/check-circle.svg");
    static constexpr qint64 kDurationMs = 2000;

    static void showTopToast(const QString& text, const QString& iconPath);
    static void showErrorToast(const QString& text);
    static void showInfoToast(const QString& text);
    /// `path` replaces the warning icon when not empty.
    static void showWaringToast(const QString& text, const QString& path = {});
    static void showSuccessToast(const QString& text, const QString& path = {});
    /// The warning toast "视频文件不存在或已被删除".
    static void showVideoMissingWarning();

    /// The loading overlay's plain toast with its defaults (2 s, centre).
    static void showToast(const QString& text);
    /// The plain toast; completes when it has gone. An empty text shows nothing and fails
    /// with "toast msg not null".
    [[nodiscard]] static QCoro::Task<ToastResult> toast(QString text, qint64 durationMs = kDurationMs,
                                                        ToastPosition position = ToastPosition::Center);

    static void showLoading(const QString& status = {});
    static void showErrorMessage(const QString& text);
    static void dismiss();
};

}  // namespace vorlen
