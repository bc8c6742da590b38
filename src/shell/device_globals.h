#pragma once

#include <QSize>
#include <QString>

namespace vorlen {

struct AppGlobals;
struct StartUpDeviceFacts;

/// Writes the device and display facts into the process's globals: the OS version and ratio of
/// the start-up facts, the system id, and the primary display's logical size (1920 × 1080 when
/// it cannot be read).
void fillDeviceGlobals(AppGlobals& globals, const StartUpDeviceFacts& facts, const QString& systemGuid,
                       QSize logicalDisplay);
/// The running version from the package; "2.0.5" when it cannot be read (empty).
void fillAppVersion(AppGlobals& globals, const QString& packageVersion);
/// The same from the platform: the recorded start-up facts, the machine id, the primary screen and
/// the application's version.
void recordDeviceGlobals(AppGlobals& globals);

}  // namespace vorlen
