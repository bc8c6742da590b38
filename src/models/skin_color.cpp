#include "models/skin_color.h"

namespace vorlen {

ReadResult<SkinColor> SkinColor::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SkinColor c;
    c.color = r.strictString(QStringLiteral("color"));
    c.position = skin_enum::positionFromValue(r.strictInt(QStringLiteral("position")));
    c.stop = json::realNumber(o.value(QStringLiteral("stop")));
    c.type = skin_enum::typeFromValue(r.strictInt(QStringLiteral("type")));
    c.buttonColor = r.strictString(QStringLiteral("button_color"));
    return model_read::finish(r, std::move(c));
}

QJsonObject SkinColor::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("color"), orNull(color)},
            {QStringLiteral("position"), orNull(skin_enum::value(position))},
            {QStringLiteral("stop"), orNull(stop)},
            {QStringLiteral("type"), orNull(skin_enum::value(type))},
            {QStringLiteral("button_color"), orNull(buttonColor)}};
}

}  // namespace vorlen
