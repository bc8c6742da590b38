#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include "models/realtime_show_model.h"
#include "models/realtime_speech_model.h"

namespace vorlen {

/// A recording's live transcript: sentences by key in the order their keys first appeared, the
/// offset that continues a restarted run of sentence numbers, and the text lengths at which the
/// server is asked for the recording's scene.
class LiveTranscript final {
public:
    static constexpr int kSceneSteps[3] = {3000, 1500, 800};

    /// Applies one recognition message; `recorded` is the recording's duration so far, the
    /// start of a sentence whose message carries no words.
    void analysisText(const RealtimeSpeechModel& message, std::chrono::milliseconds recorded);

    [[nodiscard]] QList<RealtimeShowModel> showRealtimeList() const;
    [[nodiscard]] const RealtimeShowModel* entry(qint64 key) const;
    [[nodiscard]] qsizetype size() const { return _order.size(); }
    [[nodiscard]] qint64 offset() const { return _offset; }
    /// The sentences' texts in display order, one a line.
    [[nodiscard]] QString text() const;
    /// Characters of text() without building it.
    [[nodiscard]] qsizetype textLength() const;
    /// The scene step that the current length passes and that has not fired yet (marking it
    /// fired), largest first.
    [[nodiscard]] std::optional<int> takeSceneStep();

private:
    QList<qint64> _order;
    QHash<qint64, RealtimeShowModel> _entries;
    qint64 _offset = 0;
    qsizetype _resultChars = 0;  // sum of the entries' result lengths
    bool _fired[3] = {false, false, false};
};

}  // namespace vorlen
