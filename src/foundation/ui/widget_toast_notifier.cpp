/*
 * Turns toast requests into widgets on one window: a new TopToast per top toast, and a single
 * LoadingOverlay, made in the constructor, for the rest. Window and overlay are held in QPointers,
 * which become null when Qt deletes the object, so each method tests its pointer first.
 */
#include "foundation/ui/widget_toast_notifier.h"

#include "foundation/ui/loading_overlay.h"
#include "foundation/ui/top_toast.h"

namespace vorlen {

WidgetToastNotifier::WidgetToastNotifier(QWidget* window) : _window(window) {
    if (window) {
        _overlay = new LoadingOverlay(window);
    }
}

void WidgetToastNotifier::showTopToast(const QString& text, const QString& iconPath) {
    if (_window) {
        new TopToast(text, iconPath, _window);
    }
}

void WidgetToastNotifier::showToast(const QString& text, qint64 durationMs, ToastPosition position) {
    if (_overlay) {
        _overlay->showMessage(text, durationMs, position);
    }
}

void WidgetToastNotifier::showLoading(const QString& status) {
    if (_overlay) {
        _overlay->showLoading(status);
    }
}

void WidgetToastNotifier::showErrorMessage(const QString& text) {
    if (!_overlay) {
        return;
    }
    // An empty text clears the overlay instead of showing a blank message.
    if (text.isEmpty()) {
        _overlay->dismiss();
    } else {
        _overlay->showMessage(text);
    }
}

void WidgetToastNotifier::dismiss() {
    if (_overlay) {
        _overlay->dismiss();
    }
}

}  // namespace vorlen
