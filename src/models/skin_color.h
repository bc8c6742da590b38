#pragma once

#include "models/model_read.h"
#include "models/skin_enums.h"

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
    bool operator==(const SkinColor&) const = default;
};

}  // namespace vorlen
