#pragma once

#include <QList>
#include <QRectF>

#include <optional>

namespace vorlen::controls::decorations {

/// The dashes of a dashed line across `width`: floor(width / (dash + gap)) of them, the free
/// space shared equally, the first at the start and the last at the end.
[[nodiscard]] QList<QRectF> dashes(double width, double thickness = 1, double dash = 5, double gap = 3);
/// The three placeholder bars of the shimmer: 8 above each, 16 high; the third half the width
/// (or half the window's width when none is given).
[[nodiscard]] QList<QRectF> shimmerBars(double availableWidth, std::optional<double> width,
                                        double windowWidth);

}  // namespace vorlen::controls::decorations
