#pragma once

namespace vorlen {

/// Where a dragged folder lands relative to the row under it.
enum class DropPosition { above = 0, inside = 1, below = 2 };

/// The drop position of a drag whose dragged row's top edge is `dragTop`, over a row whose box
/// starts at `rowTop` and is `rowHeight` high (same coordinates): the first tenth of the row
/// means above, the last tenth below, the rest (both tenth marks included) inside.
[[nodiscard]] constexpr DropPosition dropPositionFor(double dragTop, double rowTop, double rowHeight) {
    const double d = dragTop - rowTop;
    const double m = 0.1 * rowHeight;
    if (d < m) {
        return DropPosition::above;
    }
    if (d > rowHeight - m) {
        return DropPosition::below;
    }
    return DropPosition::inside;
}

}  // namespace vorlen
