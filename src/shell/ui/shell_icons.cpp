#include "shell/ui/shell_icons.h"

#include <QPainter>

#include <QPainterPath>
#include <algorithm>

#include "foundation/theme.h"

namespace vorlen {

QPixmap shellIcon(const QString& asset, QSize size, std::optional<QColor> tint) {
    const qreal dpr = 2.0;
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    const QColor colour =
        tint.value_or(asset.endsWith(QLatin1String(".svg")) ? c.secondaryText : c.brandGreen);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(colour, 1.6));
    p.setBrush(Qt::NoBrush);
    // A mark per path, so that neighbouring icons differ.
    const uint mark = qHash(asset) % 4;
    if (asset.contains(QLatin1String("logo"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(r, r.width() / 4, r.width() / 4);
        p.setPen(QPen(c.onDark, r.width() / 8));
        p.drawLine(QPointF(r.left() + r.width() * 0.28, r.top() + r.height() * 0.3),
                   QPointF(r.center().x(), r.bottom() - r.height() * 0.28));
        p.drawLine(QPointF(r.center().x(), r.bottom() - r.height() * 0.28),
                   QPointF(r.right() - r.width() * 0.28, r.top() + r.height() * 0.3));
        return pixmap;
    }
    const qreal side = std::min(r.width(), r.height());
    p.drawRoundedRect(r, side / 5, side / 5);
    const QRectF inner = r.adjusted(side / 3.2, side / 3.2, -side / 3.2, -side / 3.2);
    switch (mark) {
        case 0:
            p.drawEllipse(inner);
            break;
        case 1:
            p.drawLine(inner.topLeft(), inner.bottomRight());
            p.drawLine(inner.bottomLeft(), inner.topRight());
            break;
        case 2:
            p.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
            p.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));
            break;
        default:
            p.drawRect(inner);
            break;
    }
    return pixmap;
}

}  // namespace vorlen
