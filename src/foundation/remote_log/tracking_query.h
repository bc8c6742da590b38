#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace vorlen {

/// One value of a web-tracking record: null, text, whole number, real or a nested map.
struct TrackingValue {
    enum class Kind { null, text, integer, real, map };
    Kind kind = Kind::null;
    QString text;
    qint64 integer = 0;
    double real = 0;
    std::vector<std::pair<QString, TrackingValue>> map;

    TrackingValue() = default;
    TrackingValue(const QString& t) : kind(Kind::text), text(t) {}  // NOLINT: records read better
    TrackingValue(const char* t) : kind(Kind::text), text(QString::fromUtf8(t)) {}  // NOLINT
    static TrackingValue ofInt(qint64 v);
    static TrackingValue ofReal(double v);
    static TrackingValue ofMap(std::vector<std::pair<QString, TrackingValue>> entries);
};

/// A record's entries in the order they are sent.
using TrackingRecord = std::vector<std::pair<QString, TrackingValue>>;

/// The query string of a web-tracking GET: entries in order joined by "&"; texts as query
/// components ("+" for a blank), numbers as decimal text (reals keep ".0"), null as a bare key,
/// maps as key[inner]=value.
[[nodiscard]] QByteArray encodeTrackingQuery(const TrackingRecord& record);

/// Replaces the value under `key` in place, or appends it.
void setTrackingEntry(TrackingRecord& record, const QString& key, TrackingValue value);

}  // namespace vorlen
