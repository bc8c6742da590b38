#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "models/content_bean.h"
#include "voice/audio_play_manager.h"

namespace vorlen::voice_body {

/// The body's play bar is this wide per unit of width factor (more with the summary entrance).
inline constexpr double kBarBase = 620;
inline constexpr double kBarBaseWithEntrance = 700;
/// Width factor of a note without attachments.
inline constexpr double kNoAttachmentFactor = 0.2;

/// The file id of the first attachment, else the note's unique id, else the empty text.
[[nodiscard]] QString audioIdOf(const ContentBean& note);
/// Whole seconds of the first attachment's duration; 0 without one.
[[nodiscard]] qint64 lengthOf(const ContentBean& note);
/// The width factor of the note's length; 0.2 without attachments.
[[nodiscard]] double widthFactorOf(const ContentBean& note);
/// Sound type 2 or 3: an AI recording with a summary.
[[nodiscard]] bool isRecording(const ContentBean& note);
/// Whether the bar ends with the summary entrance (a recording, the AI switch on).
[[nodiscard]] bool showsSummaryEntrance(const ContentBean& note, bool aiOffered);
/// The bar's width: factor × 620 (700 with the summary entrance), 20 more when polished.
[[nodiscard]] int barWidth(const ContentBean& note, bool entrance);
/// The badge picture by sound type.
[[nodiscard]] QString badgeAsset(const ContentBean& note);
/// While the record plays: total minus progress, kept in 0..total; else the length.
[[nodiscard]] QString timeText(qint64 length, const std::optional<AudioPlayInfo>& record);
/// The transcription state the body shows: a safety-box note's from its content, any other's own.
[[nodiscard]] TransTexting transStateOf(const ContentBean& note);
/// The content counts as a transcript.
[[nodiscard]] bool isTranscribed(const ContentBean& note);
/// The transcript shows: transcribed, not edited and not hidden by the toggle.
[[nodiscard]] bool showsTranscript(const ContentBean& note, bool editing, bool showText);

/// What the action row under the bar offers.
enum class ActionRow { none, polish, polishing, polishFailed, resummary, toggleOnly };
[[nodiscard]] ActionRow actionRowFor(const ContentBean& note);

/// The transcript as plain text for a polish: the text inserts joined, then every line break
/// that does not follow a backslash removed.
[[nodiscard]] QString polishText(const ContentBean& note);
/// The polish request's body; none without the first attachment's file id.
[[nodiscard]] std::optional<QJsonObject> polishBody(const ContentBean& note);
/// The summary request's body: "segments" only with a stored task, "task_id" only when not empty.
[[nodiscard]] QJsonObject summaryBody(const ContentBean& note, const std::optional<QJsonArray>& segments,
                                      const std::optional<QString>& taskId);

}  // namespace vorlen::voice_body
