/*
 * Measures and paints a tab button without the style's own drawing. The label's rectangle is the
 * base: the badge is placed from it, the size hint ends at whichever of the two comes last, and
 * painting uses the same rectangles, so layout and drawing agree. Changes of icon or badge
 * therefore ask for a new layout as well as a repaint.
 */
#include "detail/ui/detail_tab_button.h"

#include <QPainter>
#include <QPainterPath>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {
namespace {

QFont badgeFont() {
    return Theme::current().font(12);
}

}  // namespace

DetailTabButton::DetailTabButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    setCheckable(true);
    // The tabs of one bar: a press on the shown tab keeps it drawn as chosen.
    setAutoExclusive(true);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DetailTabButton::setIconAsset(const QString& asset) {
    _icon = asset;
    updateGeometry();
    update();
}

void DetailTabButton::setBadge(std::optional<qint64> count) {
    // None and 0 become one state, so the rest of the class only tests whether _badge is set.
    const std::optional<qint64> next = count && *count != 0 ? count : std::nullopt;
    if (next == _badge) {
        return;
    }
    _badge = next;
    updateGeometry();
    update();
}

QFont DetailTabButton::labelFont(bool selected) const {
    return Theme::current().font(15, selected);
}

QString DetailTabButton::badgeText() const {
    return _badge ? QString::number(*_badge) : QString();
}

QRect DetailTabButton::labelRect() const {
    // Measured in the bold face, so that selecting a tab does not move its neighbours.
    const QFontMetrics bold(labelFont(true));
    // The label starts at 10 without an icon and at 10 + 16 + 4 = 30 with one.
    const int x = kSide + (_icon.isEmpty() ? 0 : kIcon + kGap);
    return {x, (kHeight - bold.height()) / 2, bold.horizontalAdvance(text()), bold.height()};
}

QRect DetailTabButton::badgeRect() const {
    if (!_badge) {
        return {};
    }
    const QFontMetrics metrics(badgeFont());
    // A text 7 px wide gives 17 and is raised to 18, one of 21 px gives 31.
    const int w = std::max(18, metrics.horizontalAdvance(badgeText()) + 10);
    const int h = metrics.height() + 2;
    // QRect::right() is the last pixel inside, hence the + 1: a label from 30, 40 wide, ends at 69
    // and the badge starts at 74.
    return {labelRect().right() + 1 + kGap, (kHeight - h) / 2, w, h};
}

QSize DetailTabButton::sizeHint() const {
    const QRect end = _badge ? badgeRect() : labelRect();
    return {end.right() + 1 + kSide, kHeight};
}

void DetailTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    const bool selected = isChecked();
    const QColor colour = selected ? theme.colors.brandGreen : theme.colors.secondaryText;
    if (!_icon.isEmpty()) {
        const QPixmap icon = SvgAssets::pixmap(_icon, QSize(kIcon, kIcon), devicePixelRatioF(), colour);
        p.drawPixmap(QRect(kSide, (kHeight - kIcon) / 2, kIcon, kIcon), icon);
    }
    const QRect label = labelRect();
    // The regular face is usually narrower than the bold rectangle; drawn from the left, the text
    // keeps its start when the selection changes.
    p.setFont(labelFont(selected));
    p.setPen(colour);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (_badge) {
        const QRect box = badgeRect();
        QPainterPath path;
        path.addRoundedRect(QRectF(box), box.height() / 2.0, box.height() / 2.0);
        p.fillPath(path, theme.colors.detailTabBadge);
        p.setFont(badgeFont());
        p.setPen(theme.colors.secondaryText);
        p.drawText(box, Qt::AlignCenter, badgeText());
    }
    if (selected) {
        const int width = QFontMetrics(labelFont(true)).horizontalAdvance(text());
        p.fillRect(QRect(label.left(), height() - 2, width, 2), theme.colors.brandGreen);
    }
}

}  // namespace vorlen::detail::ui
