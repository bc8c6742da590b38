#include "shell/window_placement.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace vorlen::window_placement {

QSize homeDefaultSize(QSize visible) {
    const int w = visible.width() > 0
                      ? std::min(visible.width(),
                                 std::max(920, std::min(1360, static_cast<int>(0.9 * visible.width()))))
                      : 1360;
    const int h = visible.height() > 0
                      ? std::min(visible.height(),
                                 std::max(640, std::min(900, static_cast<int>(0.92 * visible.height()))))
                      : 900;
    return {w, h};
}

QSize windowSize(bool signedOut, double storedWidth, double storedHeight,
                 const std::optional<DisplayArea>& primary) {
    if (signedOut) {
        return kSignInSize;
    }
    if (storedWidth > 0 && storedHeight > 0 && std::isfinite(storedWidth) && std::isfinite(storedHeight)) {
        return {static_cast<int>(storedWidth), static_cast<int>(storedHeight)};
    }
    if (!primary) {
        return kHomeFallback;
    }
    return homeDefaultSize(primary->visible().size());
}

QSize minimumSize(bool signedOut, const std::optional<DisplayArea>& primary) {
    if (signedOut) {
        return kSignInSize;
    }
    if (!primary) {
        return kHomeMinimum;
    }
    const QSize v = primary->visible().size();
    return {std::min(kHomeMinimum.width(), v.width()), std::min(kHomeMinimum.height(), v.height())};
}

Result<std::optional<QRect>> restoredBounds(double left, double top, double width, double height,
                                            const QList<DisplayArea>& displays, const DisplayArea& primary) {
    using R = Result<std::optional<QRect>>;
    if (!(width > 0 && height > 0) || !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) ||
        !std::isfinite(height)) {
        return R::success(std::nullopt);
    }
    const double cx = left + width / 2;
    const double cy = top + height / 2;
    const DisplayArea* target = nullptr;
    for (const DisplayArea& d : displays) {
        const QRect v = d.visible();
        if (cx >= v.left() && cx < v.left() + v.width() && cy >= v.top() && cy < v.top() + v.height()) {
            target = &d;
            break;
        }
    }
    if (!target) {
        const QRectF saved(left, top, width, height);
        for (const DisplayArea& d : displays) {
            const QRectF v = QRectF(d.visible());
            // Strictly overlapping: sharing only an edge does not count.
            if (saved.left() < v.right() && v.left() < saved.right() && saved.top() < v.bottom() &&
                v.top() < saved.bottom()) {
                target = &d;
                break;
            }
        }
    }
    if (!target) {
        target = &primary;
    }
    const QRect v = target->visible();
    const double L = v.left();
    const double T = v.top();
    const double Rr = v.left() + v.width();
    const double B = v.top() + v.height();
    if (Rr - L < kRestoreMinimum.width() || B - T < kRestoreMinimum.height()) {
        return R::failure(ErrorCode::kInvalid,
                          QStringLiteral("the display is smaller than the restore minimum"));
    }
    const double w = std::clamp(width, double(kRestoreMinimum.width()), Rr - L);
    const double h = std::clamp(height, double(kRestoreMinimum.height()), B - T);
    const double x = std::clamp(left, L, std::max(L, Rr - w));
    const double y = std::clamp(top, T, std::max(T, B - h));
    return R::success(QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                            static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h))));
}

}  // namespace vorlen::window_placement
