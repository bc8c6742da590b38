/*
 * Quits in one pass: quit() sets _quitting for good, asks the hub to close the sub-windows and
 * goes on to finish() after the last callback. With no hub or no sub-window, finish() runs before
 * quit() returns.
 */
#include "shell/app_quitter.h"

#include "foundation/local_log.h"
#include "shell/window_hub.h"

#include <QTimer>

#include <memory>

namespace vorlen {

AppQuitter::AppQuitter(Steps steps, QObject* parent) : QObject(parent), _steps(std::move(steps)) {}

bool AppQuitter::quit() {
    if (_quitting) {
        return false;
    }
    _quitting = true;
    LogUtils::i(QStringLiteral("quitting"));
    const QList<qint64> ids = _steps.hub ? _steps.hub->getAllSubWindowIds() : QList<qint64>{};
    if (ids.isEmpty()) {
        finish();
        return true;
    }
    // Shared by the callbacks, since it must outlive this call: with 3 windows it goes 2, 1, 0,
    // and only the last schedules finish().
    auto left = std::make_shared<int>(static_cast<int>(ids.size()));
    for (const qint64 id : ids) {
        _steps.hub->closeWindow(id, [this, left]() {
            if (--*left == 0) {
                // Leave the hub's own signal before tearing down.
                QTimer::singleShot(0, this, &AppQuitter::finish);
            }
        });
    }
    return true;
}

void AppQuitter::finish() {
    if (_steps.destroyTray) {
        _steps.destroyTray();
    }
    if (_steps.closeStores) {
        _steps.closeStores();
    }
    // The wait needs a running event loop and this object alive.
    QTimer::singleShot(_steps.settleMs, this, [this]() {
        if (_steps.exit) {
            _steps.exit(0);
        }
    });
}

}  // namespace vorlen
