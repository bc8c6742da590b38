#pragma once

#include <memory>

#include "platform/audio_input.h"
#include "platform/audio_player.h"

namespace vorlen {

/// The microphone through Qt Multimedia: 16 kHz mono s16le, downmixed and resampled here when
/// the device refuses that format.
[[nodiscard]] std::unique_ptr<AudioInput> makeSystemAudioInput();
/// The sound output through Qt Multimedia.
[[nodiscard]] std::unique_ptr<AudioPlayer> makeSystemAudioPlayer();

}  // namespace vorlen
