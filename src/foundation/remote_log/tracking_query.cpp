/*
 * Flattens a record into query text: write() walks the values in order, appends finished parts to
 * one shared list and calls itself for nested maps, and the list is joined at the end. Keys are
 * neither sorted nor checked for duplicates.
 */
#include "foundation/remote_log/tracking_query.h"

#include <QList>
#include <QUrl>

#include "foundation/json_util.h"

namespace vorlen {
namespace {

QByteArray component(const QString& text) {
    // A literal plus is already "%2B" by now, so a "+" can only mean a blank: "a+b c" becomes
    // "a%2Bb+c".
    return QUrl::toPercentEncoding(text).replace("%20", "+");
}

void write(QList<QByteArray>& parts, const QByteArray& key, const TrackingValue& v) {
    switch (v.kind) {
        case TrackingValue::Kind::null:
            parts << key;
            return;
        case TrackingValue::Kind::text:
            parts << key + '=' + component(v.text);
            return;
        case TrackingValue::Kind::integer:
            parts << key + '=' + QByteArray::number(v.integer);
            return;
        case TrackingValue::Kind::real:
            parts << key + '=' + json::realText(v.real).toLatin1();
            return;
        case TrackingValue::Kind::map:
            // `key` arrives encoded and is not encoded again. A map "extend" holding a null
            // "jpush_id" gives the bare part "extend[jpush_id]"; an empty map gives no part at
            // all.
            for (const auto& [k, inner] : v.map) {
                write(parts, key + '[' + component(k) + ']', inner);
            }
            return;
    }
}

}  // namespace

TrackingValue TrackingValue::ofInt(qint64 v) {
    TrackingValue t;
    t.kind = Kind::integer;
    t.integer = v;
    return t;
}

TrackingValue TrackingValue::ofReal(double v) {
    TrackingValue t;
    t.kind = Kind::real;
    t.real = v;
    return t;
}

TrackingValue TrackingValue::ofMap(std::vector<std::pair<QString, TrackingValue>> entries) {
    TrackingValue t;
    t.kind = Kind::map;
    t.map = std::move(entries);
    return t;
}

QByteArray encodeTrackingQuery(const TrackingRecord& record) {
    QList<QByteArray> parts;
    for (const auto& [k, v] : record) {
        write(parts, component(k), v);
    }
    return parts.join('&');
}

// Changes only the first entry with this key and keeps its position; later duplicates stay.
void setTrackingEntry(TrackingRecord& record, const QString& key, TrackingValue value) {
    for (auto& entry : record) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    record.emplace_back(key, std::move(value));
}

}  // namespace vorlen
