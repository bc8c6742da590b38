#pragma once

#include <QString>

namespace vorlen {

enum class ToastPosition { Top, Center, Bottom };

/// Where controllers send toasts and the loading overlay's states. The UI installs a widget
/// implementation (WidgetToastNotifier) over its window; tests install a recording fake.
class ToastNotifier {
public:
    virtual ~ToastNotifier() = default;

    /// The white pill at the top of the window, with an icon, for 2 seconds.
    virtual void showTopToast(const QString& text, const QString& iconPath) = 0;
    /// The loading overlay's plain toast; replaces whatever the overlay shows.
    virtual void showToast(const QString& text, qint64 durationMs, ToastPosition position) = 0;
    /// The loading overlay's indicator with an optional status text.
    virtual void showLoading(const QString& status) = 0;
    /// The loading overlay's short error message; it also ends any loading indicator.
    virtual void showErrorMessage(const QString& text) = 0;
    /// Ends the loading indicator (and any plain toast) without a message.
    virtual void dismiss() = 0;

    /// The installed notifier, nullptr when none is installed (then toasts are dropped).
    [[nodiscard]] static ToastNotifier* instance();
    /// Installs `notifier` (not owned); nullptr removes it.
    static void setInstance(ToastNotifier* notifier);
};

}  // namespace vorlen
