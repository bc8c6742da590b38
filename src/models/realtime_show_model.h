#pragma once

#include "models/model_read.h"
#include "models/realtime_speech_model.h"

#include <QJsonObject>
#include <QString>

#include <chrono>

namespace vorlen {

/// One sentence of a recording's live transcript: its position, its start offset in the
/// recording and the latest recognition message for it.
struct RealtimeShowModel final {
    qint64 index = 0;
    std::chrono::milliseconds startTime{0};
    RealtimeSpeechModel model;

    /// "index" and "startTime" (whole seconds) from their text forms; "model" must be an object.
    static ReadResult<RealtimeShowModel> fromJson(const QJsonObject& o);
    /// {"index", "startTime" (whole seconds, truncated), "model"}.
    [[nodiscard]] QJsonObject toJson() const;

    /// The payload's speaker, else the first word's, else "1".
    [[nodiscard]] QString speakerId() const;
    /// The sentence as a transcript segment for the server.
    [[nodiscard]] QJsonObject toServiceJson() const;
    /// Stores a later message of the same sentence; an intermediate result marks its last
    /// four words tentative first. Index and start offset stay.
    RealtimeShowModel& upRealtimeSpeechModel(RealtimeSpeechModel next);

    bool operator==(const RealtimeShowModel&) const = default;
};

}  // namespace vorlen
