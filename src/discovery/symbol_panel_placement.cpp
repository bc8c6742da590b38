/*
 * Chooses the side of an anchor on which a panel opens and limits its size, then yields the
 * rectangle for a given content height.
 */
#include "discovery/symbol_panel_placement.h"

#include <algorithm>

namespace vorlen::discovery {

QRect SymbolPanelPlacement::rect(int height) const {
    const int h = std::min(height, maxHeight);
    // When opening above, the bottom stays at `edge` and a taller panel moves its top up.
    return below ? QRect(left, edge, width, h) : QRect(left, edge - h, width, h);
}

SymbolPanelPlacement placeSymbolPanel(QSize window, const QRect& anchor) {
    using P = SymbolPanelPlacement;
    P out;
    const int roomAbove = anchor.y();
    const int roomBelow = window.height() - anchor.y() - anchor.height();
    out.below = roomAbove <= roomBelow;
    // In a window 600 high with an anchor at y 100 and 40 high, 460 is free below and 100 above.
    // The panel opens below with 460 - 16 = 444 available, cut to 400.
    int available = (out.below ? roomBelow : roomAbove) - P::kMargin;
    if (available <= 0) {
        available = P::kMaxHeight;
    }
    out.maxHeight = std::clamp(available, P::kMinHeight, P::kMaxHeight);
    out.width = std::clamp(anchor.width(), P::kMinWidth, P::kMaxWidth);
    out.left = anchor.x();
    out.edge = out.below ? anchor.y() + anchor.height() + P::kGap : anchor.y() - P::kGap;
    return out;
}

}  // namespace vorlen::discovery
