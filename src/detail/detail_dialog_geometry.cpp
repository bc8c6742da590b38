/*
 * Picks a preferred panel size, caps it by the window less its margins, and centres the result.
 */
#include "detail/detail_dialog_geometry.h"

#include <algorithm>
#include <cmath>

namespace vorlen::detail {
namespace {

constexpr int kMargin = 24;

}  // namespace

QRect detailDialogRect(QSize window, bool fullscreen) {
    if (fullscreen) {
        return QRect(QPoint(0, 0), window);
    }
    const int w = std::clamp(static_cast<int>(std::lround(window.width() * 0.9)), 720, 1800);
    const int h = std::clamp(static_cast<int>(std::lround(window.height() * 0.85)), 520, 1200);
    // The cap wins over the minimum: a 700 wide window gives 630, raised to 720, cut to 652.
    const int width = std::max(0, std::min(w, window.width() - 2 * kMargin));
    const int height = std::max(0, std::min(h, window.height() - 2 * kMargin));
    return QRect((window.width() - width) / 2, (window.height() - height) / 2, width, height);
}

}  // namespace vorlen::detail
