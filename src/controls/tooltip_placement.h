#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vorlen::controls {

enum class ExtendedTooltipPosition { left, center, right };

namespace tooltip_placement {

/// The tip's offset from the target's top left for a tip of `tip` size: at the target's bottom
/// right, moved by the requested position, flipped above or to the left where the window ends.
[[nodiscard]] QPointF extendedOffset(const QRectF& target, const QSizeF& window, const QSizeF& tip,
                                     ExtendedTooltipPosition position);
/// The fixed top left of a custom tip: 80 left of the target, 13 under it or its height + 25
/// above it, moved by the shift.
[[nodiscard]] QPointF customTopLeft(const QRectF& target, bool below, const QMarginsF& shift = {});

}  // namespace tooltip_placement
}  // namespace vorlen::controls
