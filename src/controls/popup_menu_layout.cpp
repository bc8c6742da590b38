/*
 * Computes the size limits, place and width of a popup menu as plain geometry, with no widget
 * involved. The position starts from the anchor's top edge and one of its sides, then is pushed
 * back inside the nearest screen area.
 */
#include "controls/popup_menu_layout.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace vorlen::controls {

QSizeF PopupMenuLayout::maxSize(const QSizeF& overlay, const QMarginsF& padding) {
    return {std::max(0.0, overlay.width() - 2 * kScreenMargin - padding.left() - padding.right()),
            std::max(0.0, overlay.height() - 2 * kScreenMargin - padding.top() - padding.bottom())};
}

bool PopupMenuLayout::growsFromRight(const QRectF& anchor, const QSizeF& overlay, bool rightToLeft) {
    const double left = anchor.left();
    const double right = overlay.width() - anchor.right();
    // The menu opens towards the roomier side: in an 800 wide overlay an anchor from 600 to 650
    // has 600 on its left and 150 on its right, so the right edges line up.
    return left > right || (left == right && rightToLeft);
}

QPointF PopupMenuLayout::position(const QRectF& anchor, const QSizeF& overlay, const QSizeF& menu,
                                  bool rightToLeft, const QMarginsF& padding, const QList<QRectF>& areas) {
    double y = anchor.top();
    double x = growsFromRight(anchor, overlay, rightToLeft) ? anchor.right() - menu.width() : anchor.left();

    QRectF area(QPointF(0, 0), overlay);
    // A negative best means no area was taken yet. On equal distances the earlier area stays, and
    // with no areas the whole overlay is used.
    double best = -1;
    for (const QRectF& a : areas) {
        const double d = QLineF(a.center(), anchor.center()).length();
        if (best < 0 || d < best) {
            best = d;
            area = a;
        }
    }
    const double minX = area.left() + kScreenMargin + padding.left();
    const double maxRight = area.right() - kScreenMargin - padding.right();
    if (x < minX) {
        x = minX;
    } else if (x + menu.width() > maxRight) {
        x = std::max(minX, maxRight - menu.width());  // the left bound wins for a wide menu
    }
    const double minY = area.top() + kScreenMargin + padding.top();
    const double maxBottom = area.bottom() - kScreenMargin - padding.bottom();
    if (y < minY) {
        y = minY;
    } else if (y + menu.height() > maxBottom) {
        // As with the left bound, the top bound wins when the menu is too tall to fit.
        y = std::max(minY, maxBottom - menu.height());
    }
    return {x, y};
}

double PopupMenuLayout::menuWidth(double widestEntry, double minWidth, double maxWidth) {
    const double rounded = std::ceil(widestEntry / kWidthStep) * kWidthStep;
    // std::clamp needs its upper bound to be no less than the lower, so a maxWidth below minWidth
    // is raised and minWidth wins.
    return std::clamp(rounded, minWidth, std::max(minWidth, maxWidth));
}

}  // namespace vorlen::controls
