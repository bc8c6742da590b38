#pragma once

#include "models/model_read.h"
#include "models/transcript_segment.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// A transcript as speaker segments: the answer of the transcript-task query.
struct VoiceTranscriptModel final {
    std::optional<QString> taskId;
    std::optional<qint64> status;  // 1 while the task runs, 2 when finished
    std::optional<QString> result;
    std::optional<QList<TranscriptSegment>> segments;  // read from "original_text"
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;

    /// Every key strictly; "original_text" elements must be objects.
    static ReadResult<VoiceTranscriptModel> fromJson(const QJsonObject& o);
    /// {"task_id", "status", "result", "segments", "create_time", "update_time"}.
    [[nodiscard]] QJsonObject toJson() const;
    /// "result" when set and not empty, else the non-empty segment texts joined.
    [[nodiscard]] QString plainText() const;
    /// The same transcript with other segments (after a speaker rename).
    [[nodiscard]] VoiceTranscriptModel copyWith(std::optional<QList<TranscriptSegment>> newSegments) const;
    bool operator==(const VoiceTranscriptModel&) const = default;
};

}  // namespace vorlen
