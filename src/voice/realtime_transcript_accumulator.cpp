/*
 * Stores each recognised sentence under a rising key, so a later result for the same sentence
 * replaces its text in place instead of adding a second copy.
 */
#include "voice/realtime_transcript_accumulator.h"

namespace vorlen {

bool RealtimeTranscriptAccumulator::add(const RealtimeSpeechModel& message) {
    const QString& name = message.header.name;
    if (name == QLatin1String(speech_event::transcriptionStarted)) {
        // A run that ended at key 4 gives base 5, so the new run's index 0 lands on key 5.
        _base = _sentences.isEmpty() ? 0 : _sentences.lastKey() + 1;
        return false;
    }
    if (name != QLatin1String(speech_event::transcriptionResultChanged) &&
        name != QLatin1String(speech_event::sentenceEnd)) {
        return false;
    }
    const qint64 key = _base + message.payload.index;
    const auto it = _sentences.constFind(key);
    if (it != _sentences.constEnd() && *it == message.payload.result) {
        return false;
    }
    _sentences.insert(key, message.payload.result);
    return true;
}

QString RealtimeTranscriptAccumulator::transcript() const {
    QString out;
    for (const QString& s : _sentences) {
        out += s;
    }
    return out;
}

}  // namespace vorlen
