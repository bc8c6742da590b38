#pragma once

#include <chrono>

#include "voice/sound_record_controller.h"

namespace vorlen::test {

/// Counts microphone audio on a running recording without its bytes: an hour of samples would
/// go through the MP3 encoder and the speech socket, minutes of work for one check.
struct SoundRecordControllerProbe {
    static void countAudio(SoundRecordController& controller, std::chrono::microseconds duration) {
        controller._segment += duration;
        Q_EMIT controller.segmentDurationChanged();
    }
};

}  // namespace vorlen::test
