/*
 * Adds the special cases and fallbacks that the generic enum lookups leave to their callers: an
 * unknown or absent input becomes a default value instead of nothing.
 */
#include "foundation/enums.h"

namespace vorlen {

QString videoExtension(ParseVideoEnum value) {
    if (value == ParseVideoEnum::three3gp) {
        // A C++ identifier cannot begin with a digit, so the enumerator's name differs from the
        // extension.
        return QStringLiteral("3gp");
    }
    return enumName(value);
}

TransTexting transTextingFromStatus(qint64 status) {
    return enumFromNumber<TransTexting>(status).value_or(TransTexting::unTransText);
}

ElementType elementTypeFromName(const std::optional<QString>& name) {
    if (!name) {
        return ElementType::text;
    }
    return enumFromName<ElementType>(*name).value_or(ElementType::text);
}

BlockType blockTypeFromName(const std::optional<QString>& name) {
    if (!name) {
        return BlockType::text;
    }
    return enumFromName<BlockType>(*name).value_or(BlockType::text);
}

}  // namespace vorlen
