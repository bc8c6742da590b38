/*
 * Draws a sync control as an open ring, with a text beside it while the busy callback says so.
 * refresh() sets the tool tip and width for the current state, while painting and clicking ask the
 * callback themselves. The owner therefore calls refresh() when the state changes, or the width
 * stays that of the old one.
 */
#include "controls/ui/refresh_control.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::controls {

namespace {
QFont font14() {
    return Theme::current().font(Theme::current().fonts.body);
}
const QString kBusyText = QStringLiteral("同步中...");
}  // namespace

RefreshControl::RefreshControl(std::function<void()> action, std::function<bool()> busy, QWidget* parent)
    : QWidget(parent), _action(std::move(action)), _busy(std::move(busy)) {
    setObjectName(QStringLiteral("refresh"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(26);
    refresh();
}

void RefreshControl::refresh() {
    const bool now = busy();
    setToolTip(plainToolTip(now ? kBusyText : QStringLiteral("立即同步")));
    // Margin 8 and icon 18 make 26 when idle; busy adds a gap of 4 and the measured text.
    setFixedWidth(now ? 8 + 18 + 4 + QFontMetrics(font14()).horizontalAdvance(kBusyText) : 8 + 18);
    update();
}

void RefreshControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    p.setPen(QPen(c.secondaryText, 1.5));
    // Angles count in sixteenths of a degree: 300 degrees counter-clockwise from 60, leaving the
    // ring open between 0 and 60.
    p.drawArc(QRectF(8 + 2, 4 + 2, 14, 14), 60 * 16, 300 * 16);
    if (busy()) {
        p.setFont(font14());
        p.setPen(c.secondaryText);
        p.drawText(rect().adjusted(8 + 18 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, kBusyText);
    }
}

void RefreshControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !busy() && _action) {
        _action();
    }
}

}  // namespace vorlen::controls
