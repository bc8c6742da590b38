#pragma once

#include <QtGlobal>

#include <optional>

namespace vorlen {

/// Where a skin entry applies; JSON holds the number.
enum class SkinType { list = 1, detail = 2 };

/// How a skin image fills its area: the usual box fits, or tiled (repeat).
enum class SkinAdaptation {
    fill = 1,
    contain = 2,
    cover = 3,
    fitWidth = 4,
    fitHeight = 5,
    none = 6,
    scaleDown = 7,
    repeat = 8,
};

/// A skin image's anchor in its area.
enum class SkinPosition {
    topLeft = 1,
    topRight = 2,
    bottomLeft = 3,
    bottomRight = 4,
    top = 5,
    bottom = 6,
    left = 7,
    right = 8,
    center = 9,
};

namespace skin_enum {

/// The member carrying the number; nothing for no number or a number no member carries.
[[nodiscard]] inline std::optional<SkinType> typeFromValue(std::optional<qint64> v) {
    if (v == 1 || v == 2) {
        return static_cast<SkinType>(*v);
    }
    return std::nullopt;
}
[[nodiscard]] inline std::optional<SkinAdaptation> adaptationFromValue(std::optional<qint64> v) {
    if (!v || *v < 1 || *v > 8) {
        return std::nullopt;
    }
    return static_cast<SkinAdaptation>(*v);
}
[[nodiscard]] inline std::optional<SkinPosition> positionFromValue(std::optional<qint64> v) {
    if (!v || *v < 1 || *v > 9) {
        return std::nullopt;
    }
    return static_cast<SkinPosition>(*v);
}

/// The member's number, or nothing.
template <typename E>
[[nodiscard]] std::optional<qint64> value(std::optional<E> e) {
    return e ? std::optional<qint64>(static_cast<qint64>(*e)) : std::nullopt;
}

}  // namespace skin_enum
}  // namespace vorlen
