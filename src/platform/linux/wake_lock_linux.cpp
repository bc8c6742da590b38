/*
 * Remembers whether the wake lock was requested and logs the changes; no request is made to the
 * system here.
 */
#include "platform/wake_lock.h"

#include <QtGlobal>

namespace vorlen {

namespace {
bool gEnabled = false;
}

void WakeLock::enable() {
    gEnabled = true;
    qDebug("wake lock on (no-op on this platform)");
}

void WakeLock::disable() {
    if (gEnabled) {
        qDebug("wake lock off");
    }
    gEnabled = false;
}

bool WakeLock::enabled() {
    return gEnabled;
}

}  // namespace vorlen
