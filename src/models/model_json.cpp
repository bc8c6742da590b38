/*
 * Decodes JSON text of any kind and supplies the current time from the process clock, which both
 * time functions share.
 */
#include "models/model_json.h"

#include "foundation/clock.h"
#include "foundation/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>

namespace vorlen::model_json {

std::optional<QJsonValue> parseText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    qsizetype first = 0;
    // The cast matters: isspace is undefined for negative values, which UTF-8 bytes above 127 can
    // be as plain char.
    while (first < utf8.size() && std::isspace(static_cast<unsigned char>(utf8.at(first)))) {
        ++first;
    }
    // Blank text yields '\0' and so goes to the general parser.
    const char c = first < utf8.size() ? utf8.at(first) : '\0';
    if (c == '[' || c == '{') {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
        if (error.error != QJsonParseError::NoError) {
            return std::nullopt;
        }
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    return json::parse(utf8);
}

qint64 nowMilliseconds() {
    return Clock::instance().nowMs();
}

qint64 nowSeconds() {
    // Integer division drops the remainder: 1999 ms is 1 s.
    return nowMilliseconds() / 1000;
}

}  // namespace vorlen::model_json
