#pragma once

#include <QMap>
#include <QString>

#include "models/realtime_speech_model.h"

namespace vorlen {

/// A dictation's transcript: sentence texts by key in ascending order, joined without a
/// separator. A restarted transcription appends its sentences after the earlier run's.
class RealtimeTranscriptAccumulator final {
public:
    /// Applies one recognition message; whether the transcript changed.
    bool add(const RealtimeSpeechModel& message);
    [[nodiscard]] QString transcript() const;

private:
    QMap<qint64, QString> _sentences;
    qint64 _base = 0;
};

}  // namespace vorlen
