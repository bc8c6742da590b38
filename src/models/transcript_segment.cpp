/*
 * Holds one speaker's stretch of a transcript: reads and writes it as JSON and derives what a list
 * shows for it, namely start time, speaker label, avatar text and colour index. The derived values
 * are worked out from the stored fields on each call, so nothing has to be refreshed after a
 * change. Label, avatar and colour handle a missing name or id separately, and the avatar also
 * depends on whether the name is a default one.
 */
#include "models/transcript_segment.h"

#include <chrono>

#include "foundation/date_format_util.h"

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
    // The kind is tested first, so a missing or odd "words" becomes an empty list rather than an
    // error. After reading, the field is therefore set, and null words come only from segments
    // built in code.
    s.words = words.isArray()
                  ? model_read::objects<RealTimeWords>(r, QStringLiteral("words"), words.toArray())
                        .value_or(QList<RealTimeWords>())
                  : QList<RealTimeWords>();
    return model_read::finish(r, std::move(s));
}

QJsonObject TranscriptSegment::toJson() const {
    using model_read::orNull;
    // Starts as null and is replaced only when the list is set, so an empty list is written as []
    // and an unset one as null.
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

QString TranscriptSegment::beginTimeText() const {
    if (!beginTime) {
        return {};
    }
    return formatMS(std::chrono::milliseconds(*beginTime));
}

QString TranscriptSegment::speakerInfo() const {
    if (userName && !userName->isEmpty()) {
        return *userName;
    }
    if (userId && !userId->isEmpty()) {
        return QStringLiteral("发言人 ") + *userId;
    }
    return {};
}

bool TranscriptSegment::isDefaultName() const {
    if (!userName) {
        return false;
    }
    QString name = *userName;
    // Blanks go first, then the id, so "发言人 3" with id "3" becomes "发言人3" and then "发言人", which
    // matches. With another id the digit stays and the name counts as chosen.
    name.remove(u' ');
    if (userId && !userId->isEmpty()) {
        name.remove(*userId);
    }
    return name == QStringLiteral("发言人");
}

QString TranscriptSegment::avatarText() const {
    const QString id = userId.value_or(QString());
    if (isDefaultName()) {
        // A default name starts with the same character for each speaker, so the whole id is shown
        // instead.
        return id.isEmpty() ? QStringLiteral(" ") : id;
    }
    const QString name = userName.value_or(QString());
    if (!name.isEmpty()) {
        return name.left(1);
    }
    return id.isEmpty() ? QStringLiteral(" ") : id.left(1);
}

int TranscriptSegment::paletteIndex() const {
    // Starts true because an absent id skips the conversion and must still count as valid, with n
    // = 1. An empty id text fails to convert and gives 0.
    bool ok = true;
    const qint64 n = userId ? userId->toLongLong(&ok) : 1;
    if (!ok) {
        return 0;
    }
    // The remainder in C++ keeps the sign of the dividend, so 8 is added and the remainder taken
    // again: id 9 gives 0, and id 0 gives -1, then 7.
    return static_cast<int>((((n - 1) % 8) + 8) % 8);
}

}  // namespace vorlen
