#pragma once

#include <functional>

#include "notes/composer/dictation_binding.h"
#include "voice/realtime_voice_input_controller.h"

namespace vorlen::writing::ui {

/// A writing input's dictation as the shared microphone button (`notes::DictationButton`) sees it:
/// the phase and level of the input's own controller; a tap starts or stops through the input,
/// which places the insertion and reports the tap.
class ControllerDictation final : public notes::DictationBinding {
public:
    ControllerDictation(RealtimeVoiceInputController* voice, std::function<void()> start,
                        std::function<void()> stop)
        : _voice(voice), _start(std::move(start)), _stop(std::move(stop)) {
        connect(voice, &RealtimeVoiceInputController::stateChanged, this, &DictationBinding::stateChanged);
        connect(voice, &RealtimeVoiceInputController::volumeChanged, this, [this](double level) {
            _level = level;
            Q_EMIT stateChanged();
        });
    }
    [[nodiscard]] bool isActive() const override { return _voice->isBusy(); }
    [[nodiscard]] notes::DictationPhase phase() const override {
        switch (_voice->state()) {
            case RealtimeVoiceInputState::preparing:
                return notes::DictationPhase::preparing;
            case RealtimeVoiceInputState::recording:
                return notes::DictationPhase::recording;
            default:
                return notes::DictationPhase::idle;
        }
    }
    [[nodiscard]] double level() const override { return _level; }
    void start() override { _start(); }
    void stop() override { _stop(); }
    void stopForSubmit() override { _stop(); }

private:
    RealtimeVoiceInputController* _voice;
    std::function<void()> _start;
    std::function<void()> _stop;
    double _level = 0.0;
};

}  // namespace vorlen::writing::ui
