/*
 * Reads and writes a skin's colour stop and turns its colour texts into QColor values. Both colour
 * getters go through one hexadecimal parser with the alpha first. The accent getter prefers the
 * button colour and falls back to a darker form of the stop colour.
 */
#include "models/skin_color.h"

#include <algorithm>

namespace vorlen {

ReadResult<SkinColor> SkinColor::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SkinColor c;
    c.color = r.strictString(QStringLiteral("color"));
    c.position = skin_enum::positionFromValue(r.strictInt(QStringLiteral("position")));
    // Read straight from the map, past the strict reader, so a value that is not a number leaves
    // the stop unset without failing the whole read.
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

namespace {

constexpr double kAccentOpacity = 0.14;

}  // namespace

std::optional<QColor> SkinColor::parsedColor() const {
    if (!color || color->isEmpty()) {
        return std::nullopt;
    }
    return skin_color::parseHex(*color, skin_color::AlphaOrder::first);
}

std::optional<QColor> SkinColor::parsedColorDarkened() const {
    if (buttonColor && !buttonColor->isEmpty()) {
        QString digits = buttonColor->trimmed();
        digits.remove(QLatin1Char('#'));
        // A wrong length ends here with no colour. Text of the right length with a non-hex digit,
        // such as "12345G", passes this check, fails to parse and falls through to the stop
        // colour.
        if (digits.size() != 6 && digits.size() != 8) {
            return std::nullopt;
        }
        if (auto accent = skin_color::parseHex(digits, skin_color::AlphaOrder::first)) {
            // Replaces any alpha given in the text, so "FF336699" and "336699" give the same
            // accent.
            accent->setAlphaF(kAccentOpacity);
            return accent;
        }
    }
    const auto base = parsedColor();
    if (!base) {
        return std::nullopt;
    }
    QColor hsl = base->toHsl();
    // Saturation 0.5 becomes 0.45, and in the next line lightness 0.6 becomes 0.51.
    const double s = std::clamp(hsl.hslSaturationF() * 0.9, 0.0, 1.0);
    const double l = std::clamp(hsl.lightnessF() * 0.85, 0.0, 1.0);
    const double h = hsl.hslHueF();  // -1 for greys: keep it achromatic
    return QColor::fromHslF(h < 0 ? 0.0 : h, h < 0 ? 0.0 : s, l, base->alphaF()).toRgb();
}

namespace skin_color {

std::optional<QColor> parseHex(const QString& text, AlphaOrder order) {
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    if (digits.size() != 6 && digits.size() != 8) {
        return std::nullopt;
    }
    // Checked by hand: the number reader would also take a sign or a "0x" prefix.
    const bool allHex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
        const char16_t u = c.toLower().unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
    });
    bool ok = allHex;
    const quint32 v = allHex ? digits.toUInt(&ok, 16) : 0;
    if (!ok) {
        return std::nullopt;
    }
    if (digits.size() == 6) {
        // Six digits carry no alpha, so the top byte is set to opaque: "336699" becomes
        // 0xFF336699.
        return QColor::fromRgb(QRgb(0xFF000000u | v));
    }
    if (order == AlphaOrder::first) {
        return QColor::fromRgba(QRgb(v));
    }
    // Moves the alpha from the last byte to the first, as QRgb expects: 0x33669980 becomes
    // 0x80336699.
    return QColor::fromRgba(QRgb((v >> 8) | ((v & 0xFFu) << 24)));
}

}  // namespace skin_color

}  // namespace vorlen
