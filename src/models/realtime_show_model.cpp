/*
 * Keeps one transcript sentence with its newest recognition message and turns it into a server
 * segment. upRealtimeSpeechModel() swaps the message as later ones arrive; speakerId() and
 * toServiceJson() work from whichever message is stored at that moment. The start offset is held
 * in milliseconds and sent to the server so, but toJson() and fromJson() use whole seconds.
 */
#include "models/realtime_show_model.h"

#include <algorithm>

namespace vorlen {

namespace {

constexpr qsizetype kTentativeWords = 4;

}  // namespace

ReadResult<RealtimeShowModel> RealtimeShowModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RealtimeShowModel s;
    s.index = r.lenientInt(QStringLiteral("index"), 0);
    // 12 in the JSON is held as 12000 ms. An offset of 12900 ms is written as 12, so a round trip
    // drops the fraction.
    s.startTime = std::chrono::seconds(r.lenientInt(QStringLiteral("startTime"), 0));
    const QString modelKey = QStringLiteral("model");
    const QJsonValue model = o.value(modelKey);
    // An absent model fails here, whereas a missing header or payload inside it is accepted.
    if (!model.isObject()) {
        r.fail(modelKey, QStringLiteral("map"), json::kindName(model));
        return ReadResult<RealtimeShowModel>::failure(*r.error());
    }
    auto m = RealtimeSpeechModel::fromJson(model.toObject());
    if (!m.ok()) {
        model_read::nest(r, modelKey, m.error());
        return ReadResult<RealtimeShowModel>::failure(*r.error());
    }
    s.model = std::move(m).value();
    return ReadResult<RealtimeShowModel>::success(std::move(s));
}

QJsonObject RealtimeShowModel::toJson() const {
    return {{QStringLiteral("index"), index},
            {QStringLiteral("startTime"),
             static_cast<qint64>(std::chrono::duration_cast<std::chrono::seconds>(startTime).count())},
            {QStringLiteral("model"), model.toJson()}};
}

QString RealtimeShowModel::speakerId() const {
    QString speaker = model.payload.speakerId;
    const auto& words = model.payload.words;
    // The payload's speaker is a plain text, so empty means not given. The first word's speaker
    // may be set and still empty, hence the second isEmpty() test below.
    if (speaker.isEmpty() && words && !words->isEmpty() && words->first().speakerId) {
        speaker = *words->first().speakerId;
    }
    return speaker.isEmpty() ? QStringLiteral("1") : speaker;
}

QJsonObject RealtimeShowModel::toServiceJson() const {
    const RealtimePayload& p = model.payload;
    QJsonArray words;
    if (p.words) {
        for (const RealTimeWords& w : *p.words) {
            words.append(w.toServiceJson());
        }
    }
    const QString speaker = speakerId();
    // A sentence the engine did not place falls back to where it started in the recording.
    const qint64 begin = p.beginTime >= 1 ? p.beginTime : static_cast<qint64>(startTime.count());
    // Index 0 goes out as id 1. With beginTime 0 and a start offset of 12 s, begin is 12000.
    // "words" is an empty list, not null, when the message had none.
    return {{QStringLiteral("begin_time"), begin},
            {QStringLiteral("end_time"), p.time},
            {QStringLiteral("id"), index + 1},
            {QStringLiteral("text"), p.result},
            {QStringLiteral("user_id"), speaker},
            {QStringLiteral("user_name"), QStringLiteral("发言人 ") + speaker},
            {QStringLiteral("words"), words}};
}

RealtimeShowModel& RealtimeShowModel::upRealtimeSpeechModel(RealtimeSpeechModel next) {
    auto& words = next.payload.words;
    if (next.header.name == QLatin1String(speech_event::transcriptionResultChanged) && words &&
        !words->isEmpty()) {
        const qsizetype n = words->size();
        // With 6 words this marks positions 2 to 5; with 3 the bound is max(0, -1) = 0, so all
        // three are marked. Earlier words keep the flag they came with.
        for (qsizetype i = std::max<qsizetype>(0, n - kTentativeWords); i < n; ++i) {
            (*words)[i].isTentative = true;
        }
    }
    // "words" refers into next, so the marking has to be done before this move.
    model = std::move(next);
    return *this;
}

}  // namespace vorlen
