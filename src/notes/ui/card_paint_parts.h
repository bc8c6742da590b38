#pragma once

// What the files of `NoteCardPainter` share: the header's measures, the caption font, the key of a
// note's document and the small icons and rings the header and the status rows draw.

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <algorithm>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "models/content_bean.h"

namespace vorlen::notes::ui::card_paint {

inline constexpr int kIcon = 16;
inline constexpr int kMoreWidth = 24;
inline constexpr int kMoreIcon = 16;
inline constexpr int kActionGap = 10;
inline constexpr double kExpandFontPx = 14;

/// The caption font of the header and the status rows.
inline QFont captionFont() {
    return Theme::current().font(Theme::current().fonts.caption);
}

/// The key a note's document is cached under: its unique id, else its id.
inline QString noteKey(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

/// The size of "展开" / "收起" under a long text.
inline QSizeF expandButtonSize(bool expanded) {
    QFont f = Theme::current().font(int(kExpandFontPx));
    const QFontMetricsF fm(f);
    return {fm.horizontalAdvance(expanded ? QStringLiteral("收起") : QStringLiteral("展开")),
            kExpandFontPx * 1.2 + (expanded ? 0 : 8)};
}

inline const QString kErrorIcon = QStringLiteral("assets/svg/ic_error.svg");
inline const QString kCloseIcon = QStringLiteral("assets/svg/ic_closeWindow.svg");

// Draws the picture of `asset` in `colour`, square in the middle of `r`.
inline void drawIcon(QPainter& p, const QString& asset, const QRect& r, const QColor& colour) {
    const int side = std::min(r.width(), r.height());
    const QPixmap pm = SvgAssets::pixmap(asset, QSize(side, side), p.device()->devicePixelRatioF(), colour);
    p.drawPixmap(r.center() - QPoint(side / 2, side / 2), pm);
}

/// A progress ring three quarters round in `r`.
inline void drawRing(QPainter& p, const QRect& r, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.2));
    p.drawArc(QRectF(r).adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
    p.restore();
}

}  // namespace vorlen::notes::ui::card_paint
