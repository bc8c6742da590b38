/*
 * Converts a codec value to a QVariant by visiting its variant with one overload per alternative.
 * Lists and maps call toVariant again for their elements, so nested values are followed by
 * recursion down to the scalars. Vectors of numbers share one template and become lists, while a
 * byte vector stays one block.
 */
#include "platform/encodable_conversion.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

namespace vorlen::platform {

namespace {

template <typename T>
QVariantList numberList(const std::vector<T>& values) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& v : values)
        list.append(QVariant::fromValue(v));
    return list;
}

struct Converter {
    QVariant operator()(std::monostate) const { return {}; }
    QVariant operator()(bool v) const { return v; }
    QVariant operator()(int32_t v) const { return v; }
    // int64_t is plain long on 64-bit Linux, for which QVariant has no constructor of its own;
    // naming qlonglong settles the choice.
    QVariant operator()(int64_t v) const { return QVariant::fromValue<qlonglong>(v); }
    QVariant operator()(double v) const { return v; }
    QVariant operator()(const std::string& v) const {
        // The explicit length keeps text after an embedded NUL.
        return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    }
    QVariant operator()(const std::vector<uint8_t>& v) const {
        return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
    }
    QVariant operator()(const std::vector<int32_t>& v) const { return numberList(v); }
    QVariant operator()(const std::vector<int64_t>& v) const { return numberList(v); }
    QVariant operator()(const std::vector<double>& v) const { return numberList(v); }
    QVariant operator()(const plugin::EncodableList& v) const {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(v.size()));
        for (const auto& item : v)
            list.append(toVariant(item));
        return list;
    }
    QVariant operator()(const plugin::EncodableMap& v) const {
        QVariantMap map;
        // Keys that share a text form, such as the integer 1 and the string "1", end in one entry,
        // and the later one visited wins.
        for (const auto& [key, item] : v)
            map.insert(toVariant(key).toString(), toVariant(item));
        return map;
    }
};

}  // namespace

QVariant toVariant(const plugin::EncodableValue& value) {
    return std::visit(Converter{}, value.variant());
}

}  // namespace vorlen::platform
