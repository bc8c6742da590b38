#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen::json {

/// True when the value is a whole number that fits 64 bits. Qt's JSON stores whole-valued
/// reals as integers, so 2 and 2.0 are alike here; 2.5 and every other kind are not.
[[nodiscard]] bool isInteger(const QJsonValue& v);

/// The value's text form as the models compare and send it: "2" for a whole number,
/// "1280.0" and "1.5" for reals, strings as they stand, "true"/"false", "null" for null and
/// absent, "[1, 2]" and "{a: 1}" for containers.
[[nodiscard]] QString textForm(const QJsonValue& v);

/// Text form of a real alone: whole reals keep ".0" ("1280.0"); others the shortest form.
[[nodiscard]] QString realText(double d);

/// Lenient whole-number read: the value's text form parsed as a decimal integer (surrounding
/// blanks allowed). "2" and 2 give 2; 2.0, "1.5", "abc", null and absent give nothing.
[[nodiscard]] std::optional<qint64> wholeNumber(const QJsonValue& v);

/// Lenient real read: a number of either kind, or text that parses as a number.
[[nodiscard]] std::optional<double> realNumber(const QJsonValue& v);

/// The shared non-empty test: present, and a text form other than "", "null", " " or "[]".
[[nodiscard]] bool isNotEmpty(const QJsonValue& v);

/// Removes the entries whose value is null.
[[nodiscard]] QJsonObject filterNulls(const QJsonObject& o);

/// Compact JSON text, byte-identical across runs: keys of objects come out in ascending
/// code-unit order (QJsonObject's own order), reals in their shortest form. Qt's JSON keeps
/// no distinction between 2 and 2.0, so whole-valued numbers are written as integers.
[[nodiscard]] QByteArray compact(const QJsonValue& v);
[[nodiscard]] QByteArray compact(const QJsonObject& o);
[[nodiscard]] QByteArray compact(const QJsonArray& a);

/// Parses JSON text of any kind (object, array, or a bare scalar); nothing for invalid text.
[[nodiscard]] std::optional<QJsonValue> parse(const QByteArray& text);

/// Name of the value's kind for error messages ("int", "double", "string", ...).
[[nodiscard]] QString kindName(const QJsonValue& v);

/// A failed strict read: which key, what was expected and what was found.
struct ReadError {
    QString key;
    QString expected;
    QString found;
    [[nodiscard]] QString message() const;
};

/// Reads the keys of one JSON object strictly or leniently and remembers the first failure.
/// Absent and null keys read as nothing and are not a failure; a strict key holding another
/// kind is a failure (the whole model read fails), and reads nothing.
class Reader {
public:
    explicit Reader(const QJsonObject& o) : _o(o) {}

    [[nodiscard]] const QJsonObject& object() const { return _o; }
    [[nodiscard]] bool has(const QString& key) const;  // present and not null

    std::optional<qint64> strictInt(const QString& key);
    std::optional<double> strictNum(const QString& key);  // int or real
    std::optional<QString> strictString(const QString& key);
    std::optional<bool> strictBool(const QString& key);
    std::optional<QJsonArray> strictArray(const QString& key);
    std::optional<QJsonObject> strictObject(const QString& key);

    /// Whole number from the value's text form; never a failure.
    [[nodiscard]] std::optional<qint64> lenientInt(const QString& key) const;
    [[nodiscard]] qint64 lenientInt(const QString& key, qint64 fallback) const;
    /// The value's text form, or nothing when absent or null.
    [[nodiscard]] std::optional<QString> lenientString(const QString& key) const;

    /// Records a failure found by the caller's own check.
    void fail(const QString& key, const QString& expected, const QString& found);

    [[nodiscard]] bool ok() const { return !_error.has_value(); }
    [[nodiscard]] const std::optional<ReadError>& error() const { return _error; }

private:
    bool mismatch(const QString& key, const QJsonValue& v, const char* expected);

    QJsonObject _o;
    std::optional<ReadError> _error;
};

}  // namespace vorlen::json
