#pragma once

#include "models/model_read.h"
#include "models/skin_enums.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// One image of a note skin design.
struct SkinImage final {
    std::optional<SkinPosition> position;
    std::optional<QString> skinUrl;
    std::optional<SkinAdaptation> skinAdaptation;
    std::optional<SkinType> type;
    std::optional<double> scale;  // from the value's text form; unset when not a number
    bool isFullWidth = false;

    static ReadResult<SkinImage> fromJson(const QJsonObject& o);
    /// {"position", "skin_url", "skin_adaptation", "type", "scale", "is_full_width"}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const SkinImage&) const = default;
};

}  // namespace vorlen
