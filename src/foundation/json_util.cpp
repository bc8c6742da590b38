/*
 * Converts JSON values to and from text and reads object fields with strict or lenient typing.
 * textForm gives a readable form and compact gives real JSON; both share isInteger and realText
 * for numbers. The lenient reads build on textForm, while the strict ones accept one kind and
 * record the first mismatch in the reader. Callers must look at that error afterwards, as a
 * mismatch and an absent key both give an empty optional.
 */
#include "foundation/json_util.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QVariant>

#include <cmath>

namespace vorlen::json {

bool isInteger(const QJsonValue& v) {
    if (!v.isDouble()) {
        return false;
    }
    // Qt 6 stores numbers written without fraction or exponent as 64-bit integers.
    return v.toVariant().typeId() == QMetaType::LongLong;
}

QString realText(double d) {
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // Whole values keep a ".0": 3.0 gives "3.0". From 1e21 on the shortest form is used instead,
    // so 1e21 gives "1e+21".
    if (d == std::floor(d) && std::fabs(d) < 1e21) {
        return QString::number(d, 'f', 0) + QStringLiteral(".0");
    }
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Readable text, not JSON: strings lose their quotes even when nested, so ["a",1] becomes [a, 1].
// Containers recurse into each element.
QString textForm(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double:
            // Integers bypass double, which would round 9007199254740993 to 9007199254740992.
            return isInteger(v) ? QString::number(v.toInteger()) : realText(v.toDouble());
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Array: {
            QStringList parts;
            for (const QJsonValue& e : v.toArray()) {
                parts << textForm(e);
            }
            return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case QJsonValue::Object: {
            QStringList parts;
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                parts << it.key() + QStringLiteral(": ") + textForm(it.value());
            }
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
    }
    return {};
}

// An integer is taken as it is; other values must read as a plain decimal integer once trimmed.
// The string " 42 " gives 42, while 2.5, "3.0", true and arrays give nothing, as do digits beyond
// 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) {
        return std::nullopt;
    }
    if (isInteger(v)) {
        return v.toInteger();
    }
    const QString text = textForm(v).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Numbers and numeric strings only, so " 1.5 " gives 1.5; a bool or an empty string gives nothing.
std::optional<double> realNumber(const QJsonValue& v) {
    if (v.isDouble()) {
        return v.toDouble();
    }
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

bool isNotEmpty(const QJsonValue& v) {
    if (v.isUndefined() || v.isNull()) {
        return false;
    }
    const QString t = textForm(v);
    // Judged on the text form: "", the string "null", one space and [] count as empty, but 0,
    // false and {} do not.
    return !(t.isEmpty() || t == QLatin1String("null") || t == QLatin1String(" ") ||
             t == QLatin1String("[]"));
}

QJsonObject filterNulls(const QJsonObject& o) {
    QJsonObject out;
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Only this level is filtered; nulls inside nested objects and arrays stay.
        if (!it.value().isNull() && !it.value().isUndefined()) {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

namespace {

void writeString(QByteArray& out, const QString& s) {
    // QJsonDocument escapes exactly as JSON requires; reuse it for one string.
    const QByteArray quoted = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // Cuts the brackets of the helper array and keeps the quotes: for ab, the six bytes ["ab"]
    // become the four bytes "ab".
    out.append(quoted.constData() + 1, quoted.size() - 2);
}

void write(QByteArray& out, const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            out += "null";
            break;
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            if (isInteger(v)) {
                out += QByteArray::number(v.toInteger());
            } else if (!std::isfinite(v.toDouble())) {
                // JSON has no NaN or infinity, so null takes their place.
                out += "null";
            } else {
                out += realText(v.toDouble()).toLatin1();
            }
            break;
        case QJsonValue::String:
            writeString(out, v.toString());
            break;
        case QJsonValue::Array: {
            out += '[';
            bool first = true;
            for (const QJsonValue& e : v.toArray()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write(out, e);
            }
            out += ']';
            break;
        }
        case QJsonValue::Object: {
            out += '{';
            bool first = true;
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                if (!first) {
                    out += ',';
                }
                first = false;
                writeString(out, it.key());
                out += ':';
                write(out, it.value());
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

QByteArray compact(const QJsonValue& v) {
    QByteArray out;
    write(out, v);
    return out;
}

QByteArray compact(const QJsonObject& o) {
    return compact(QJsonValue(o));
}

QByteArray compact(const QJsonArray& a) {
    return compact(QJsonValue(a));
}

std::optional<QJsonValue> parse(const QByteArray& text) {
    // Wrapping lets QJsonDocument read bare scalars too.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &err);
    // The size check rejects what the wrapping would let through: empty text gives [] and "1,2"
    // gives two elements.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().at(0);
}

// The names match the words passed as `expected`, so both halves of an error read alike;
// strictNum's "num" covers int and double.
QString kindName(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("bool");
        case QJsonValue::Double:
            return isInteger(v) ? QStringLiteral("int") : QStringLiteral("double");
        case QJsonValue::String:
            return QStringLiteral("string");
        case QJsonValue::Array:
            return QStringLiteral("list");
        case QJsonValue::Object:
            return QStringLiteral("map");
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("absent");
}

QString ReadError::message() const {
    // The three-argument arg() fills all places in one pass, so a "%2" inside the key is left
    // alone.
    return QStringLiteral("key \"%1\": expected %2, found %3").arg(key, expected, found);
}

bool Reader::has(const QString& key) const {
    const QJsonValue v = _o.value(key);
    return !v.isUndefined() && !v.isNull();
}

bool Reader::mismatch(const QString& key, const QJsonValue& v, const char* expected) {
    fail(key, QString::fromLatin1(expected), kindName(v));
    return true;
}

void Reader::fail(const QString& key, const QString& expected, const QString& found) {
    // Only the first failure is kept; later ones do not overwrite it.
    if (!_error) {
        _error = ReadError{key, expected, found};
    }
}

std::optional<qint64> Reader::strictInt(const QString& key) {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!isInteger(v)) {
        mismatch(key, v, "int");
        return std::nullopt;
    }
    return v.toInteger();
}

std::optional<double> Reader::strictNum(const QString& key) {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isDouble()) {
        mismatch(key, v, "num");
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<QString> Reader::strictString(const QString& key) {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        mismatch(key, v, "string");
        return std::nullopt;
    }
    return v.toString();
}

// 0, 1 and "true" are mismatches here, not booleans.
std::optional<bool> Reader::strictBool(const QString& key) {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isBool()) {
        mismatch(key, v, "bool");
        return std::nullopt;
    }
    return v.toBool();
}

// Checks the container only; element kinds are left to the caller.
std::optional<QJsonArray> Reader::strictArray(const QString& key) {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isArray()) {
        mismatch(key, v, "list");
        return std::nullopt;
    }
    return v.toArray();
}

std::optional<QJsonObject> Reader::strictObject(const QString& key) {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isObject()) {
        mismatch(key, v, "map");
        return std::nullopt;
    }
    return v.toObject();
}

std::optional<qint64> Reader::lenientInt(const QString& key) const {
    return wholeNumber(_o.value(key));
}

// The fallback covers unreadable values as well as absent ones: "abc" or 2.5 gives it too, with no
// error recorded.
qint64 Reader::lenientInt(const QString& key, qint64 fallback) const {
    return wholeNumber(_o.value(key)).value_or(fallback);
}

// Converts instead of rejecting: 5 gives "5" and an array its readable text form.
std::optional<QString> Reader::lenientString(const QString& key) const {
    const QJsonValue v = _o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    return textForm(v);
}

}  // namespace vorlen::json
