/*
 * Keeps system and display awake; Windows holds this state per thread, so enable and disable
 * belong on the same thread.
 */
#include "platform/wake_lock.h"

#include <windows.h>

namespace vorlen {

namespace {
bool gEnabled = false;
}

void WakeLock::enable() {
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    gEnabled = true;
}

void WakeLock::disable() {
    SetThreadExecutionState(ES_CONTINUOUS);
    gEnabled = false;
}

bool WakeLock::enabled() {
    return gEnabled;
}

}  // namespace vorlen
