#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen::model_json {

/// Small writers shared by the models: an optional as its JSON value or null.
[[nodiscard]] inline QJsonValue orNull(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
[[nodiscard]] inline QJsonValue orNull(const std::optional<qint64>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
/// The value's text form as the models send optional numbers: "null" when unset.
[[nodiscard]] inline QString textOrNull(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}
[[nodiscard]] inline QString textOrNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}

/// JSON text of any kind into its value; a list or an object is decoded in place, without the
/// wrapping the general parser needs for bare scalars. Nothing for invalid text.
[[nodiscard]] std::optional<QJsonValue> parseText(const QString& text);

/// Now in whole seconds and in milliseconds on the process clock.
[[nodiscard]] qint64 nowSeconds();
[[nodiscard]] qint64 nowMilliseconds();

/// Whole seconds for a time that may have been given in milliseconds (above 10,000,000,000).
[[nodiscard]] inline qint64 toSeconds(qint64 t) {
    return t > 10000000000LL ? t / 1000 : t;
}

}  // namespace vorlen::model_json
