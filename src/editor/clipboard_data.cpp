/*
 * Turns a loosely typed map into a typed clipboard value and reads text back out of it. fromMap()
 * refuses a map whose time, size or MIME type has the wrong kind, yet accepts an unrecognised type
 * name as unknown. The payload is stored unchecked, so the two text getters test its kind when
 * they are called.
 */
#include "editor/clipboard_data.h"

#include <cmath>
#include <limits>

namespace vorlen::editor {

namespace {

bool isString(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

bool isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap;
}

// Booleans and numeric strings are not on the list, so truncatedNumber() treats them as a
// mismatch.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

// Absent and null are "none"; any number is truncated; anything else is a kind mismatch.
struct Truncated {
    // True by default, so returning an empty initialiser means a valid "none", while a mismatch
    // has to set false explicitly.
    bool ok = true;
    std::optional<qint64> value;
};

Truncated truncatedNumber(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    if (v.isNull())
        return {};
    if (!isNumber(v))
        return {false, std::nullopt};
    if (v.typeId() != QMetaType::Double)
        return {true, v.toLongLong()};
    // Truncation goes toward zero: 12.9 gives 12 and -12.9 gives -12. The limit lies just under
    // the largest qint64, about 9.22e18, so the cast cannot overflow; NaN and infinity are refused
    // as well.
    const double d = std::trunc(v.toDouble());
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return {false, std::nullopt};
    return {true, static_cast<qint64>(d)};
}

// Names are matched exactly, case included, so "Text" is unknown. A value that is not a string is
// unknown too and does not make fromMap() fail.
ClipboardDataType typeOf(const QVariant& v) {
    if (!isString(v))
        return ClipboardDataType::unknown;
    const QString name = v.toString();
    if (name == QLatin1String("text"))
        return ClipboardDataType::text;
    if (name == QLatin1String("image"))
        return ClipboardDataType::image;
    if (name == QLatin1String("html"))
        return ClipboardDataType::html;
    if (name == QLatin1String("rtf"))
        return ClipboardDataType::rtf;
    if (name == QLatin1String("file"))
        return ClipboardDataType::file;
    return ClipboardDataType::unknown;
}

std::optional<QString> stringOrNone(const QVariant& v) {
    if (isString(v))
        return v.toString();
    return std::nullopt;
}

}  // namespace

QString toString(ClipboardDataType type) {
    // Without a default label, compilers can warn when a new enumerator is left out here.
    switch (type) {
        case ClipboardDataType::text:
            return QStringLiteral("ClipboardDataType.text");
        case ClipboardDataType::image:
            return QStringLiteral("ClipboardDataType.image");
        case ClipboardDataType::html:
            return QStringLiteral("ClipboardDataType.html");
        case ClipboardDataType::rtf:
            return QStringLiteral("ClipboardDataType.rtf");
        case ClipboardDataType::file:
            return QStringLiteral("ClipboardDataType.file");
        case ClipboardDataType::unknown:
            break;
    }
    return QStringLiteral("ClipboardDataType.unknown");
}

ClipboardData::ClipboardData(ClipboardDataType type, QVariant data, QDateTime timestamp,
                             std::optional<QString> mimeType, std::optional<qint64> dataSize)
    : _type(type),
      _data(std::move(data)),
      _timestamp(std::move(timestamp)),
      _mimeType(std::move(mimeType)),
      _dataSize(dataSize) {}

// Absent or null fields are accepted; only a present value of the wrong kind yields nullopt.
std::optional<ClipboardData> ClipboardData::fromMap(const QVariantMap& map) {
    const auto timestamp = truncatedNumber(map, QStringLiteral("timestamp"));
    const auto dataSize = truncatedNumber(map, QStringLiteral("dataSize"));
    const QVariant mimeType = map.value(QStringLiteral("mimeType"));
    if (!timestamp.ok || !dataSize.ok || (!mimeType.isNull() && !isString(mimeType)))
        return std::nullopt;
    // The number is taken as milliseconds since the epoch, and a map without one is stamped with
    // the current time.
    const qint64 ms = timestamp.value.value_or(QDateTime::currentMSecsSinceEpoch());
    return ClipboardData(typeOf(map.value(QStringLiteral("type"))), map.value(QStringLiteral("data")),
                         QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), stringOrNone(mimeType),
                         dataSize.value);
}

// The size recorded is the string's length in UTF-16 units, not bytes: "héllo" counts as 5.
ClipboardData ClipboardData::fromPlainText(const QString& text) {
    return ClipboardData(ClipboardDataType::text, text, QDateTime::currentDateTime(),
                         QStringLiteral("text/plain"), text.size());
}

// A map answers through its "plainText" entry whatever the type says, and a non-string entry gives
// none. A bare string counts only under type text; an html string is left to formattedContent().
std::optional<QString> ClipboardData::plainText() const {
    if (isMap(_data)) {
        const QVariantMap map = _data.toMap();
        if (map.contains(QStringLiteral("plainText")))
            return stringOrNone(map.value(QStringLiteral("plainText")));
    }
    if (_type == ClipboardDataType::text && isString(_data))
        return _data.toString();
    return std::nullopt;
}

// Mirrors plainText() with the "formatted" entry, and takes a bare string only for html and rtf.
std::optional<QString> ClipboardData::formattedContent() const {
    if (isMap(_data)) {
        const QVariantMap map = _data.toMap();
        if (map.contains(QStringLiteral("formatted")))
            return stringOrNone(map.value(QStringLiteral("formatted")));
    }
    if ((_type == ClipboardDataType::html || _type == ClipboardDataType::rtf) && isString(_data)) {
        return _data.toString();
    }
    return std::nullopt;
}

QString ClipboardData::toString() const {
    const QString size = _dataSize ? QString::number(*_dataSize) : QStringLiteral("null");
    // The member function hides the free toString(), hence the namespace in front. Passing the
    // four strings to one arg() call replaces them in a single pass, so a "%1" inside the MIME
    // type stays as it is.
    return QStringLiteral("ClipboardData(type: %1, timestamp: %2, mimeType: %3, dataSize: %4)")
        .arg(editor::toString(_type), _timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
             _mimeType.value_or(QStringLiteral("null")), size);
}

}  // namespace vorlen::editor
