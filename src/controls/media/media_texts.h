#pragma once

#include "models/content_bean.h"

#include <QString>

#include <optional>

#include "controls/media/ai_parse_tracker.h"

namespace vorlen::controls::media_texts {

/// The AI status text of a transcription state, with the progress in states 0 and 1;
/// `retryText` is the file voice bar's "点击重试" for failures.
[[nodiscard]] QString parseStatusText(qint64 state, std::optional<double> progress, bool retryText = false);
/// Whether the state is submitted or in progress (the spinner shows).
[[nodiscard]] bool isParsing(qint64 state);

/// The state a status control shows. `reportFirst`: a report's state wins when it carries one
/// (the link media row); else a report in the notifier decides, absent reading as untouched.
[[nodiscard]] qint64 linkRowState(const std::optional<AiParseReport>& report, const Media* attachment);
[[nodiscard]] qint64 blockState(const std::optional<AiParseReport>& report, const Media* attachment);

/// A video's size: binary GB, MB, else KB, rounded; "未知" without a size.
[[nodiscard]] QString videoSizeString(std::optional<qint64> bytes);
/// "H:MM:SS" (hours left out when 0), "MM:SS"; empty without a duration.
[[nodiscard]] QString videoDurationString(std::optional<qint64> seconds);

/// The voice width factor of a duration: 0.3 up to 3 s, 0.6 from 40 s, logarithmic between.
[[nodiscard]] double voiceWidthFactor(qint64 seconds);
/// A voice bar's width: base × factor, plus 20 when polished, at least `minimum`.
[[nodiscard]] double voiceBarWidth(qint64 seconds, bool polished, double base, double minimum);
/// "isPolishSuccess" true in "attr" and a "sound_type" of 1 or none.
[[nodiscard]] bool isPolishSuccess(const ContentBean& note);
/// The first attachment's duration in whole seconds, 0 when missing.
[[nodiscard]] qint64 firstDuration(const ContentBean& note);

}  // namespace vorlen::controls::media_texts

namespace vorlen::controls::media_rules {

inline constexpr qint64 kMaxParseAudioBytes = 524'288'000;    // 500 MiB
inline constexpr qint64 kMaxParseVideoBytes = 6'442'450'944;  // 6 GiB

/// A file note whose first attachment (file id, path, size within 500 MiB) is an audio file the
/// server can transcribe.
[[nodiscard]] bool isAIParseAudioFile(const ContentBean& note);
/// A video or text-and-video note whose first attachment (file id, path, size within 6 GiB) is
/// a video the server can transcribe.
[[nodiscard]] bool isAIParseVideo(const ContentBean& note);
/// A transcribable audio or video file of a normal note that is not archived.
[[nodiscard]] bool isShowAIParse(const ContentBean& note);

}  // namespace vorlen::controls::media_rules
