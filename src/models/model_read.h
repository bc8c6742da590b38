#pragma once

#include "foundation/json_util.h"
#include "models/model_json.h"
#include "models/read_result.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

/// Reading helpers shared by the models: nested objects and lists with their error paths.
namespace vorlen {

namespace model_read {

/// The model when the reader met no mismatch, else the reader's first error.
template <typename T>
ReadResult<T> finish(const json::Reader& r, T value) {
    if (!r.ok()) {
        return ReadResult<T>::failure(*r.error());
    }
    return ReadResult<T>::success(std::move(value));
}

/// Records a nested model's failure under its parent's key, as "payload.words[1].text".
inline void nest(json::Reader& r, const QString& path, const json::ReadError& e) {
    r.fail(e.key.isEmpty() ? path : path + QLatin1Char('.') + e.key, e.expected, e.found);
}

/// Reads the nested object under key with T::fromJson. Absent or null gives nothing; a value
/// that is not an object, or a nested failure, fails the parent read.
template <typename T>
std::optional<T> object(json::Reader& r, const QString& key) {
    const std::optional<QJsonObject> o = r.strictObject(key);
    if (!o) {
        return std::nullopt;
    }
    auto res = T::fromJson(*o);
    if (!res.ok()) {
        nest(r, key, res.error());
        return std::nullopt;
    }
    return std::move(res).value();
}

/// Reads every element of a list with T::fromJson; each element must be an object.
template <typename T>
std::optional<QList<T>> objects(json::Reader& r, const QString& key, const QJsonArray& list) {
    QList<T> out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString path = key + QStringLiteral("[%1]").arg(i);
        const QJsonValue e = list.at(i);
        if (!e.isObject()) {
            r.fail(path, QStringLiteral("map"), json::kindName(e));
            return std::nullopt;
        }
        auto res = T::fromJson(e.toObject());
        if (!res.ok()) {
            nest(r, path, res.error());
            return std::nullopt;
        }
        out.append(std::move(res).value());
    }
    return out;
}

/// The list of objects under key. Absent or null gives nothing; a value that is not a list,
/// an element that is not an object, or an element's own failure fails the parent read.
template <typename T>
std::optional<QList<T>> objectList(json::Reader& r, const QString& key) {
    const std::optional<QJsonArray> list = r.strictArray(key);
    if (!list) {
        return std::nullopt;
    }
    return objects<T>(r, key, *list);
}

/// The list of texts under key; absent or null gives nothing, every element must be text.
std::optional<QStringList> strings(json::Reader& r, const QString& key);

/// Text or the empty text when absent or null; another kind fails the read.
QString text(json::Reader& r, const QString& key);

/// Whole number of a number (reals truncated toward zero); anything else gives 0.
qint64 truncatedInt(const QJsonValue& v);

/// JSON array of the elements' toJson forms.
template <typename T>
QJsonArray toArray(const QList<T>& list) {
    QJsonArray out;
    for (const T& e : list) {
        out.append(e.toJson());
    }
    return out;
}

/// As toArray, null when the list is unset.
template <typename T>
QJsonValue toArrayOrNull(const std::optional<QList<T>>& list) {
    return list ? QJsonValue(toArray(*list)) : QJsonValue(QJsonValue::Null);
}

using model_json::orNull;
inline QJsonValue orNull(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
inline QJsonValue orNull(const std::optional<bool>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
inline QJsonValue orNull(const std::optional<QStringList>& v) {
    return v ? QJsonValue(QJsonArray::fromStringList(*v)) : QJsonValue(QJsonValue::Null);
}

}  // namespace model_read
}  // namespace vorlen
