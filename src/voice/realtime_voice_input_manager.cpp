/*
 * Compares the caller with the current holder, so acquiring again, or releasing from another
 * controller, changes nothing and emits nothing.
 */
#include "voice/realtime_voice_input_manager.h"

#include "voice/realtime_voice_input_controller.h"

namespace vorlen {

bool RealtimeVoiceInputManager::acquire(RealtimeVoiceInputController* controller) {
    // QPointer turns null when the holding controller is destroyed, which opens the slot without a
    // holderChanged signal.
    if (_holder && _holder != controller) {
        return false;
    }
    if (_holder != controller) {
        _holder = controller;
        Q_EMIT holderChanged();
    }
    return true;
}

void RealtimeVoiceInputManager::release(RealtimeVoiceInputController* controller) {
    if (_holder == controller) {
        _holder = nullptr;
        Q_EMIT holderChanged();
    }
}

RealtimeVoiceInputController* RealtimeVoiceInputManager::holder() const {
    return _holder.data();
}

bool RealtimeVoiceInputManager::isStoppingInBackground() const {
    return _holder && _holder->isStopping();
}

}  // namespace vorlen
