/*
 * Fills the process's globals with device, display and version facts. recordDeviceGlobals() reads
 * the platform and hands the values to the two fill functions, which take plain arguments and
 * apply the fallbacks.
 */
#include "shell/device_globals.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include "account/device_info_source.h"
#include "foundation/app_globals.h"

namespace vorlen {

void fillDeviceGlobals(AppGlobals& globals, const StartUpDeviceFacts& facts, const QString& systemGuid,
                       QSize logicalDisplay) {
    globals.osVersion = facts.osVersion;
    globals.systemGuid = systemGuid;
    // Both sides must be positive, or both are replaced: 2560 × 0 becomes 1920 × 1080, never a
    // mix.
    const bool known = logicalDisplay.width() > 0 && logicalDisplay.height() > 0;
    globals.displayWidth = known ? logicalDisplay.width() : 1920;
    globals.displayHeight = known ? logicalDisplay.height() : 1080;
    globals.pixelRatio = facts.pixelRatio;
    globals.deviceKind = 4;
}

void fillAppVersion(AppGlobals& globals, const QString& packageVersion) {
    // A version of blanks only counts as empty; " 2.1 " is stored as "2.1".
    globals.appVersionNumber = packageVersion.trimmed().isEmpty()
                                   ? QString::fromLatin1(AppGlobals::kFallbackVersion)
                                   : packageVersion.trimmed();
}

void recordDeviceGlobals(AppGlobals& globals) {
    fillAppVersion(globals, QCoreApplication::applicationVersion());
    // Without a GUI application the cast gives null and no screen is asked for. The default
    // QSize() is -1 × -1, which leads to the fallback size.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    fillDeviceGlobals(globals, StartUpDeviceFacts::current(),
                      QString::fromLatin1(QSysInfo::machineUniqueId()), screen ? screen->size() : QSize());
}

}  // namespace vorlen
