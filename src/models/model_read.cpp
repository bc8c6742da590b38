/*
 * Holds the non-template reading helpers: two read a key through the Reader and report mismatches
 * there, while truncatedInt converts a bare value and cannot fail.
 */
#include "models/model_read.h"

#include <cmath>

namespace vorlen::model_read {

std::optional<QStringList> strings(json::Reader& r, const QString& key) {
    const std::optional<QJsonArray> list = r.strictArray(key);
    if (!list) {
        return std::nullopt;
    }
    QStringList out;
    out.reserve(list->size());
    for (qsizetype i = 0; i < list->size(); ++i) {
        const QJsonValue e = list->at(i);
        // One wrong element voids the whole list: a number in second place under "k" fails as
        // "k[1]".
        if (!e.isString()) {
            r.fail(key + QStringLiteral("[%1]").arg(i), QStringLiteral("string"), json::kindName(e));
            return std::nullopt;
        }
        out.append(e.toString());
    }
    return out;
}

QString text(json::Reader& r, const QString& key) {
    return r.strictString(key).value_or(QString());
}

qint64 truncatedInt(const QJsonValue& v) {
    // Tested first so that large integers avoid the double path, where values beyond 2^53 can lose
    // digits.
    if (json::isInteger(v)) {
        return v.toInteger();
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Out of 64-bit range the cast would be undefined; such numbers read as 0.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
            return 0;
        }
        // 3.9 becomes 3 and -3.9 becomes -3.
        return static_cast<qint64>(std::trunc(d));
    }
    return 0;
}

}  // namespace vorlen::model_read
