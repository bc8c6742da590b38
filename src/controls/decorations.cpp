/*
 * Computes the rectangles for dashed lines and shimmer placeholders as plain geometry; nothing is
 * painted here.
 */
#include "controls/decorations.h"

#include <cmath>

namespace vorlen::controls::decorations {

QList<QRectF> dashes(double width, double thickness, double dash, double gap) {
    QList<QRectF> out;
    if (width <= 0 || dash + gap <= 0) {
        return out;
    }
    // Whole dash-and-gap pairs only: width 100 with 5 + 3 gives 12 dashes, placed (100 - 5) / 11 =
    // 8.64 apart, so the last spans 95 to 100.
    const int n = int(std::floor(width / (dash + gap)));
    if (n <= 0) {
        return out;
    }
    // Space evenly between: the first dash at 0, the last ending at the width.
    const double step = n > 1 ? (width - dash) / (n - 1) : 0;
    for (int i = 0; i < n; ++i) {
        out.append(QRectF(i * step, 0, dash, thickness));
    }
    return out;
}

QList<QRectF> shimmerBars(double availableWidth, std::optional<double> width, double windowWidth) {
    const double third = (width ? *width : windowWidth) / 2;
    return {QRectF(0, 8, availableWidth, 16), QRectF(0, 32, availableWidth, 16), QRectF(0, 56, third, 16)};
}

}  // namespace vorlen::controls::decorations
