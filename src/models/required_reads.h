#pragma once

#include "foundation/json_util.h"

namespace vorlen::model_json {

/// A key that must hold an integer: absent or null is a failure too.
inline std::optional<qint64> requiredInt(json::Reader& r, const QString& key) {
    if (!r.has(key)) {
        r.fail(key, QStringLiteral("int"), json::kindName(r.object().value(key)));
        return std::nullopt;
    }
    return r.strictInt(key);
}

/// A key that must hold a text: absent or null is a failure too.
inline std::optional<QString> requiredString(json::Reader& r, const QString& key) {
    if (!r.has(key)) {
        r.fail(key, QStringLiteral("string"), json::kindName(r.object().value(key)));
        return std::nullopt;
    }
    return r.strictString(key);
}

/// A key that must hold a list: absent or null is a failure too.
inline std::optional<QJsonArray> requiredArray(json::Reader& r, const QString& key) {
    if (!r.has(key)) {
        r.fail(key, QStringLiteral("list"), json::kindName(r.object().value(key)));
        return std::nullopt;
    }
    return r.strictArray(key);
}

}  // namespace vorlen::model_json
