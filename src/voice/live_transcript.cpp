/*
 * Builds a recording's transcript from a stream of recognition messages. Result messages add or
 * update an entry under a key, which is the message's index plus an offset, and a started message
 * moves the offset so that a new run of indexes continues after the old entries. The total text
 * length is kept up to date along the way, so the scene steps can be checked without joining the
 * text.
 */
#include "voice/live_transcript.h"

#include "foundation/local_log.h"

namespace vorlen {

void LiveTranscript::analysisText(const RealtimeSpeechModel& message, std::chrono::milliseconds recorded) {
    const QString& name = message.header.name;
    const qint64 i = message.payload.index;
    if (name == QLatin1String(speech_event::sentenceBegin)) {
        LogUtils::d(QStringLiteral("语音识别 SentenceBegin %1 开始").arg(i));
    } else if (name == QLatin1String(speech_event::transcriptionResultChanged) ||
               name == QLatin1String(speech_event::sentenceEnd)) {
        const qint64 key = i + _offset;
        auto it = _entries.find(key);
        if (it == _entries.end()) {
            // The first message for a key fixes its place in the order and its start time is taken
            // from the first word, if there is one.
            RealtimeShowModel entry;
            entry.index = key;
            const auto& words = message.payload.words;
            entry.startTime =
                words && !words->isEmpty() ? std::chrono::milliseconds(words->first().startTime) : recorded;
            entry.model = message;
            _resultChars += message.payload.result.size();
            _entries.insert(key, entry);
            _order.append(key);
        } else {
            // The old length is taken off before the update replaces the text, otherwise a revised
            // sentence would be counted twice.
            _resultChars -= it->model.payload.result.size();
            it->upRealtimeSpeechModel(message);
            _resultChars += it->model.payload.result.size();
        }
    } else if (name == QLatin1String(speech_event::transcriptionCompleted)) {
        LogUtils::d(QStringLiteral("语音识别 TranscriptionCompleted"));
    } else if (name == QLatin1String(speech_event::transcriptionStarted)) {
        LogUtils::d(QStringLiteral("语音识别 TranscriptionStarted %1 开始").arg(i));
        // With three entries and a start index of 0 the offset becomes 3, so a following sentence
        // with index 1 gets key 4.
        _offset = _order.size() + i;
    }
}

QList<RealtimeShowModel> LiveTranscript::showRealtimeList() const {
    QList<RealtimeShowModel> out;
    out.reserve(_order.size());
    for (const qint64 key : _order) {
        out.append(_entries.value(key));
    }
    return out;
}

const RealtimeShowModel* LiveTranscript::entry(qint64 key) const {
    const auto it = _entries.constFind(key);
    return it == _entries.constEnd() ? nullptr : &*it;
}

QString LiveTranscript::text() const {
    QString out;
    out.reserve(textLength());
    for (const qint64 key : _order) {
        // An empty first sentence still gets its line break, which keeps the result in step with
        // textLength().
        if (!out.isEmpty() || key != _order.first()) {
            out += QLatin1Char('\n');
        }
        out += _entries.value(key).model.payload.result;
    }
    return out;
}

qsizetype LiveTranscript::textLength() const {
    // Adds one line break between neighbours: three sentences with 10 characters in total give 12.
    return _order.isEmpty() ? 0 : _resultChars + _order.size() - 1;
}

// Returns one step per call: a first check at 3100 characters gives 3000, and the next two calls
// give 1500 and 800. A length of exactly 800 fires nothing.
std::optional<int> LiveTranscript::takeSceneStep() {
    const qsizetype n = textLength();
    for (int s = 0; s < 3; ++s) {
        if (n > kSceneSteps[s] && !_fired[s]) {
            _fired[s] = true;
            return kSceneSteps[s];
        }
    }
    return std::nullopt;
}

}  // namespace vorlen
