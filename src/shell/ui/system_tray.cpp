/*
 * Puts an icon with a two-entry menu in the notification area and turns its clicks into the
 * callbacks given in Deps. Icon and menu are made together by initSystemTray and dropped together
 * by destroy, which the destructor also calls. The menu entries do not ask signedOut, while
 * onActivated does and stops there when it is true.
 */
#include "shell/ui/system_tray.h"

#include <QMenu>

#include "foundation/local_log.h"
#include "shell/ui/shell_icons.h"

namespace vorlen {

SystemTray::SystemTray(Deps deps, QObject* parent) : QObject(parent), _deps(std::move(deps)) {}

SystemTray::~SystemTray() {
    destroy();
}

bool SystemTray::initSystemTray() {
    // _icon is set only after the tray check, so a call that failed can be repeated later.
    if (_icon) {
        return true;
    }
    const bool available = _deps.available ? _deps.available() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) {
        LogUtils::i(QStringLiteral("no system tray on this desktop: no tray icon"));
        return false;
    }
    _menu = std::make_unique<QMenu>();
    _menu->addAction(QStringLiteral("打开主面板"), this, [this] {
        if (_deps.showWindow) {
            _deps.showWindow();
        }
    });
    _menu->addSeparator();
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("退出Vorlen"), this, [this] {
        if (_deps.quit) {
            _deps.quit();
        }
    });
    _icon = std::make_unique<QSystemTrayIcon>();
    _icon->setIcon(QIcon(shellIcon(QStringLiteral("assets/logo.ico"), QSize(32, 32))));
    _icon->setContextMenu(_menu.get());
    connect(_icon.get(), &QSystemTrayIcon::activated, this, &SystemTray::onActivated);
    _icon->show();
    return true;
}

void SystemTray::destroy() {
    // The icon goes first: setContextMenu does not take ownership, so the menu must outlive the
    // icon that points to it.
    _icon.reset();
    _menu.reset();
}

void SystemTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    LogUtils::d(QStringLiteral("eventName: %1").arg(static_cast<int>(reason)));
    if (_deps.signedOut && _deps.signedOut()) {
        LogUtils::d(QStringLiteral("当前在登录页"));
        return;
    }
    // The context menu opens at the icon on a right click by itself.
    if (reason == QSystemTrayIcon::Trigger && _deps.showWindow) {
        _deps.showWindow();
    }
}

}  // namespace vorlen
