/*
 * Makes the pictures of the audio controls from icon assets, sized in logical pixels and scaled by
 * the caller's device pixel ratio. The button face is painted in layers, back to front, with the
 * mark last; the upward chevron is the downward picture turned round.
 */
#include "detail/ui/play_marks.h"

#include <QPainter>
#include <QTransform>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {

QPixmap playMark(bool pause, int size, const QColor& colour, qreal devicePixelRatio) {
    return SvgAssets::pixmap(pause ? QStringLiteral("assets/ic_ai_voice_pause.png")
                                   : QStringLiteral("assets/ic_ai_voice_play.png"),
                             QSize(size, size), devicePixelRatio, colour);
}

QPixmap playButtonFace(bool pause, bool hollow, qreal devicePixelRatio) {
    const ThemeColors& c = Theme::current().colors;
    // At a ratio of 2 this is 96 by 96 pixels. The ratio is set before the painter opens, so the
    // coordinates below stay in a 48 square.
    QPixmap face(QSize(48, 48) * devicePixelRatio);
    face.setDevicePixelRatio(devicePixelRatio);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeColors::withAlpha(c.brandGreen, 0.1));
    p.drawRoundedRect(QRectF(0, 0, 48, 48), 6, 6);
    if (!hollow) {
        // A soft shadow under the circle, then the circle.
        p.setBrush(ThemeColors::withAlpha(c.black, 0.08));
        // Lies 1.5 lower than the circle, which covers all but its lower rim.
        p.drawEllipse(QRectF(6, 7.5, 36, 36));
        p.setBrush(c.brandGreen);
        p.drawEllipse(QRectF(6, 6, 36, 36));
    }
    // Centred: (48 - 22) / 2 = 13.
    p.drawPixmap(QRect(13, 13, 22, 22), playMark(pause, 22, c.onDark, devicePixelRatio));
    return face;
}

QPixmap chevron(bool up, int size, const QColor& colour, qreal devicePixelRatio) {
    const QPixmap down = SvgAssets::pixmap(QStringLiteral("assets/svg/icon_arrow_bottom.svg"),
                                           QSize(size, size), devicePixelRatio, colour);
    if (!up) {
        return down;
    }
    QPixmap turned = down.transformed(QTransform().rotate(180));
    turned.setDevicePixelRatio(devicePixelRatio);
    return turned;
}

}  // namespace vorlen::detail::ui
