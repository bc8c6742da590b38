#pragma once

#include "models/model_read.h"
#include "models/skin_enums.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// One colour stop of a note skin design.
struct SkinColor final {
    std::optional<QString> color;
    std::optional<SkinPosition> position;
    std::optional<double> stop;  // from the value's text form; unset when not a number
    std::optional<SkinType> type;
    std::optional<QString> buttonColor;

    /// Texts strictly, enum numbers strictly as integers (unknown numbers leave them unset).
    static ReadResult<SkinColor> fromJson(const QJsonObject& o);
    /// {"color", "position", "stop", "type", "button_color"}, the enums as numbers or null.
    [[nodiscard]] QJsonObject toJson() const;
    /// "color" as hexadecimal text ("#" anywhere ignored): six digits RRGGBB, eight AARRGGBB;
    /// none for any other text.
    [[nodiscard]] std::optional<QColor> parsedColor() const;
    /// The skin's accent: "button_color" at opacity 0.14 (none when it is not 6 or 8 digits
    /// long), else the stop colour with lightness x0.85 and saturation x0.9.
    [[nodiscard]] std::optional<QColor> parsedColorDarkened() const;
    bool operator==(const SkinColor&) const = default;
};

namespace skin_color {

/// Where the alpha of eight hexadecimal digits stands.
enum class AlphaOrder { first, last };

/// Reads hexadecimal colour text: trimmed, every "#" removed, six digits (opaque) or eight
/// digits with the alpha first or last. None for other lengths, non-hex digits or empty text.
[[nodiscard]] std::optional<QColor> parseHex(const QString& text, AlphaOrder order);

}  // namespace skin_color

}  // namespace vorlen
