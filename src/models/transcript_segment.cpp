#include "models/transcript_segment.h"

namespace vorlen {

ReadResult<TranscriptSegment> TranscriptSegment::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    TranscriptSegment s;
    s.beginTime = r.strictInt(QStringLiteral("begin_time"));
    s.endTime = r.strictInt(QStringLiteral("end_time"));
    s.id = r.strictInt(QStringLiteral("id"));
    s.text = model_read::text(r, QStringLiteral("text"));
    s.userId = r.strictString(QStringLiteral("user_id"));
    s.userName = r.strictString(QStringLiteral("user_name"));
    const QJsonValue words = o.value(QStringLiteral("words"));
    s.words = words.isArray()
                  ? model_read::objects<RealTimeWords>(r, QStringLiteral("words"), words.toArray())
                        .value_or(QList<RealTimeWords>())
                  : QList<RealTimeWords>();
    return model_read::finish(r, std::move(s));
}

QJsonObject TranscriptSegment::toJson() const {
    using model_read::orNull;
    QJsonValue wordsOut(QJsonValue::Null);
    if (words) {
        QJsonArray a;
        for (const RealTimeWords& w : *words) {
            a.append(w.toServiceJson());
        }
        wordsOut = a;
    }
    return {{QStringLiteral("begin_time"), orNull(beginTime)},
            {QStringLiteral("end_time"), orNull(endTime)},
            {QStringLiteral("id"), orNull(id)},
            {QStringLiteral("text"), text},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("user_name"), orNull(userName)},
            {QStringLiteral("words"), wordsOut}};
}

}  // namespace vorlen
