/*
 * Maps one skin image to and from JSON, with the enums held as numbers. A number that no enum
 * member carries leaves the field unset on reading, so it is written back as null rather than as
 * the number read.
 */
#include "models/skin_image.h"

namespace vorlen {

ReadResult<SkinImage> SkinImage::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SkinImage i;
    i.position = skin_enum::positionFromValue(r.strictInt(QStringLiteral("position")));
    i.skinUrl = r.strictString(QStringLiteral("skin_url"));
    i.skinAdaptation = skin_enum::adaptationFromValue(r.strictInt(QStringLiteral("skin_adaptation")));
    i.type = skin_enum::typeFromValue(r.strictInt(QStringLiteral("type")));
    // Bypasses the strict reader, so a scale that is not a number is left unset and does not fail
    // the read.
    i.scale = json::realNumber(o.value(QStringLiteral("scale")));
    // Unlike the other fields this one has no unset state, so a missing flag is later written as
    // false.
    i.isFullWidth = r.strictBool(QStringLiteral("is_full_width")).value_or(false);
    return model_read::finish(r, std::move(i));
}

QJsonObject SkinImage::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("position"), orNull(skin_enum::value(position))},
            {QStringLiteral("skin_url"), orNull(skinUrl)},
            {QStringLiteral("skin_adaptation"), orNull(skin_enum::value(skinAdaptation))},
            {QStringLiteral("type"), orNull(skin_enum::value(type))},
            {QStringLiteral("scale"), orNull(scale)},
            {QStringLiteral("is_full_width"), isFullWidth}};
}

}  // namespace vorlen
