/*
 * Converts one recognised word between JSON and its struct, and hashes it. Reading collects
 * mismatches in a json::Reader, and finish() turns that into the word or the error. toJson()
 * extends toServiceJson(), so a key added to the server form appears in both.
 */
#include "models/real_time_words.h"

#include <QHashFunctions>

namespace vorlen {

namespace {

QJsonValue raw(const std::optional<QJsonValue>& v) {
    return v ? *v : QJsonValue(QJsonValue::Null);
}

}  // namespace

ReadResult<RealTimeWords> RealTimeWords::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RealTimeWords w;
    w.startTime = r.lenientInt(QStringLiteral("startTime"), 0);
    w.text = model_read::text(r, QStringLiteral("text"));
    w.endTime = r.lenientInt(QStringLiteral("endTime"), 0);
    w.speakerId = r.lenientString(QStringLiteral("speakerId"));
    const QJsonValue original = o.value(QStringLiteral("originalData"));
    // Null counts as absent, so the null that toServiceJson() writes for an unset value reads back
    // as unset.
    if (!original.isUndefined() && !original.isNull()) {
        w.originalData = original;
    }
    w.isTentative = json::textForm(o.value(QStringLiteral("isTentative"))) == QLatin1String("true");
    return model_read::finish(r, std::move(w));
}

QJsonObject RealTimeWords::toServiceJson() const {
    return {{QStringLiteral("startTime"), startTime},
            {QStringLiteral("text"), text},
            {QStringLiteral("endTime"), endTime},
            {QStringLiteral("speakerId"), model_read::orNull(speakerId)},
            {QStringLiteral("originalData"), raw(originalData)}};
}

QJsonObject RealTimeWords::toJson() const {
    QJsonObject o = toServiceJson();
    o.insert(QStringLiteral("isTentative"), isTentative);
    return o;
}

size_t RealTimeWords::hash() const {
    // An unset speaker hashes like "", although operator== tells them apart; equal words still
    // hash equally, which is all a hash must guarantee.
    return qHashMulti(0, startTime, text, endTime, speakerId.value_or(QString()), raw(originalData),
                      isTentative);
}

}  // namespace vorlen
