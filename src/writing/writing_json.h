#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::writing {

/// The lenient readers of the writing answers: a member that is missing, null or of another
/// JSON kind gives a default instead of a failure.
namespace writing_json {

/// An integer text: surrounding white space, an optional sign, then decimal digits or 0x and
/// hexadecimal digits. Nothing else (a point, an exponent, a separator, past 64 bits) is one.
[[nodiscard]] std::optional<qint64> parseIntegerText(const QString& text);
/// An integer unchanged, another number truncated toward zero, anything else read from its
/// text form as an integer text.
[[nodiscard]] std::optional<qint64> asInt(const QJsonValue& value);
/// The object (JSON keys are always texts), or none for any other kind.
[[nodiscard]] std::optional<QJsonObject> asMap(const QJsonValue& value);
/// The objects of a list in order (others left out); empty for anything but a list.
[[nodiscard]] QList<QJsonObject> asMapList(const QJsonValue& value);
/// The text form of a member that is present and not null.
[[nodiscard]] std::optional<QString> textOf(const QJsonObject& o, const QString& key);
[[nodiscard]] QString textOr(const QJsonObject& o, const QString& key, const QString& fallback = {});
/// True only for the JSON literal true.
[[nodiscard]] bool isTrue(const QJsonObject& o, const QString& key);
/// Unicode code points of a text (a character outside the basic plane counts once).
[[nodiscard]] qsizetype codePoints(const QString& text);

}  // namespace writing_json

}  // namespace vorlen::writing
