#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;

namespace vorlen {

/// The notification-area icon of the main window: one per process, made at the first home entry
/// and kept across sign-ins (between them it ignores clicks), destroyed only by the quit. Without
/// a tray host it is logged and skipped.
class SystemTray final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        /// True while the sign-in page shows.
        std::function<bool()> signedOut;
        std::function<void()> showWindow;
        /// Starts the quit, then closes the main window.
        std::function<void()> quit;
        /// Whether the desktop has a tray host (the toolkit's answer by default).
        std::function<bool()> available;
    };
    explicit SystemTray(Deps deps, QObject* parent = nullptr);
    ~SystemTray() override;

    /// Creates the icon and its menu once; later calls keep the one there is. False when the
    /// desktop has no tray.
    bool initSystemTray();
    void destroy();
    /// What the icon reports (a click, a right click, a double click, ...).
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    [[nodiscard]] QSystemTrayIcon* icon() const { return _icon.get(); }
    [[nodiscard]] QMenu* menu() const { return _menu.get(); }

private:
    Deps _deps;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QSystemTrayIcon> _icon;
};

}  // namespace vorlen
