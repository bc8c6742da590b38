/*
 * Reads loosely typed JSON members and hands back typed values or nothing. Numbers take two
 * routes: asInt handles a JSON number itself and sends other non-null kinds through their text
 * form to parseIntegerText, which checks range digit by digit. The text readers build on each
 * other, textOr on textOf, and treat a null member like a missing one. Nothing here keeps state,
 * so calls may come in any order.
 */
#include "writing/writing_json.h"

#include "foundation/json_util.h"

#include <cmath>
#include <limits>

namespace vorlen::writing::writing_json {

std::optional<qint64> parseIntegerText(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // The prefix counts only when a character follows the zero, so "0" stays decimal; "0x" alone
    // is taken as a prefix and then fails the check below for having no digits.
    if (i + 1 < t.size() && t[i] == QLatin1Char('0') &&
        (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    // The magnitude may reach 2^63 only for a negative number.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        // Tested before multiplying, so value cannot wrap. With the positive limit
        // 9223372036854775807 and 922337203685477580 read so far, a last digit 7 passes, while 8
        // lowers the bound to 922337203685477579 and is refused.
        if (value > (limit - quint64(digit)) / quint64(base)) {
            return std::nullopt;
        }
        value = value * quint64(base) + quint64(digit);
    }
    if (negative) {
        // A magnitude of 2^63 has no positive qint64 to negate, so the minimum is returned
        // directly.
        return value == limit ? std::numeric_limits<qint64>::min() : -qint64(value);
    }
    return qint64(value);
}

std::optional<qint64> asInt(const QJsonValue& value) {
    if (value.isDouble()) {
        // Truncation comes before the range check, so 3.9 gives 3 and -3.9 gives -3.
        const double d = std::trunc(value.toDouble());
        // 2^63 is the first double past the range; anything not finite is no number.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            return std::nullopt;
        }
        return qint64(d);
    }
    if (value.isNull() || value.isUndefined()) {
        return std::nullopt;
    }
    return parseIntegerText(json::textForm(value));
}

std::optional<QJsonObject> asMap(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    return value.toObject();
}

QList<QJsonObject> asMapList(const QJsonValue& value) {
    QList<QJsonObject> out;
    if (!value.isArray()) {
        return out;
    }
    for (const QJsonValue& e : value.toArray()) {
        if (e.isObject()) {
            out << e.toObject();
        }
    }
    return out;
}

std::optional<QString> textOf(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) {
        return std::nullopt;
    }
    return json::textForm(v);
}

QString textOr(const QJsonObject& o, const QString& key, const QString& fallback) {
    return textOf(o, key).value_or(fallback);
}

bool isTrue(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

qsizetype codePoints(const QString& text) {
    return text.toUcs4().size();
}

}  // namespace vorlen::writing::writing_json
