#pragma once

#include <QPointer>
#include <QWidget>

#include "foundation/toast_notifier.h"

namespace vorlen {

class LoadingOverlay;

/// ToastNotifier over one window: top toasts as TopToast children, the rest on the window's
/// LoadingOverlay. Calls after the window has gone are dropped silently.
class WidgetToastNotifier final : public ToastNotifier {
public:
    explicit WidgetToastNotifier(QWidget* window);

    void showTopToast(const QString& text, const QString& iconPath) override;
    void showToast(const QString& text, qint64 durationMs, ToastPosition position) override;
    void showLoading(const QString& status) override;
    void showErrorMessage(const QString& text) override;
    void dismiss() override;

    /// The window's overlay; nullptr once the window has gone.
    [[nodiscard]] LoadingOverlay* overlay() const { return _overlay; }

private:
    QPointer<QWidget> _window;
    QPointer<LoadingOverlay> _overlay;
};

}  // namespace vorlen
