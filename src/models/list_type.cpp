/*
 * Maps list orders to their stored names and back by walking one table in both directions.
 */
#include "models/list_type.h"

#include <array>

namespace vorlen::list_type {

namespace {

// A new order needs an entry here and a larger array size. Changing a text makes names already
// stored unreadable.
constexpr std::array<std::pair<ListType, const char*>, 4> kNames{{
    {ListType::normalTimeDesc, "normalTimeDesc"},
    {ListType::reverseTimeDesc, "reverseTimeDesc"},
    {ListType::updateNormalTimeDesc, "updateNormalTimeDesc"},
    {ListType::updateReverseTimeDesc, "updateReverseTimeDesc"},
}};

}  // namespace

QString name(ListType t) {
    for (const auto& [value, text] : kNames) {
        if (value == t) {
            return QString::fromLatin1(text);
        }
    }
    // Reached only for a value without a table entry.
    return {};
}

std::optional<ListType> fromName(const QString& name) {
    for (const auto& [value, text] : kNames) {
        // The match is exact, including case.
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace vorlen::list_type
