#pragma once

#include <QString>

#include "foundation/environment.h"
#include "platform/audio_input.h"

namespace vorlen {

/// The variable that names a 16 kHz mono 16-bit WAV file to use as the microphone.
inline constexpr const char* kAudioInputFileVariable = "VORLEN_AUDIO_INPUT_FILE";

/// The system's microphone; in test and dev builds, when `file` is given, a microphone that
/// plays that WAV in real time and then silence, so recording and dictation can be tried on a
/// machine without an audio server. A file that cannot be read or is no such WAV is logged and
/// gives a microphone without devices ("未检测到麦克风"). Pre and release builds never use it.
[[nodiscard]] AudioInputFactory chooseAudioInput(AppEnvironment build, const QString& file);

}  // namespace vorlen
