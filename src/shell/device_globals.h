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
/// The same from the platform: the recorded start-up facts, the machine id and the primary screen.
void recordDeviceGlobals(AppGlobals& globals);

}  // namespace vorlen
