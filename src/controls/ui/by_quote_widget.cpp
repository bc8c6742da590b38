/*
 * Builds a row with an icon and a count text once, in the constructor; the count is fixed from
 * then on. It sends one usage event when the row is built and another for each accepted click,
 * before the callback runs. A count below 1 leaves a widget of zero size, with no children and no
 * events.
 */
#include "controls/ui/by_quote_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {

ByQuoteWidget::ByQuoteWidget(qint64 count, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _count(count), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("byQuoteRow"));
    if (_count < 1) {
        setFixedSize(0, 0);
        return;
    }
    const Theme& theme = Theme::current();
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* icon = plainLabel(this);
    icon->setObjectName(QStringLiteral("byQuoteIcon"));
    icon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_by_quote.svg"), QSize(12, 12),
                                      devicePixelRatioF(), theme.colors.brandGreen));
    icon->setFixedSize(12, 12);
    row->addWidget(icon);
    QLabel* label = plainLabel(text(), this);
    label->setObjectName(QStringLiteral("byQuoteText"));
    label->setFont(theme.font(12));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.brandGreen.name()));
    row->addWidget(label);
    // Keeps the icon and text together at the left when the row is wider than they are.
    row->addStretch(1);
    SendPointManager::sendPointActionType(PointActionType::showByQuote);
}

QString ByQuoteWidget::text() const {
    return _count < 1 ? QString() : QStringLiteral("被引用%1条").arg(_count);
}

void ByQuoteWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row cancels the click, as with a normal button. Refused releases go
    // to QWidget, which ignores them so that they can reach the parent.
    if (_count < 1 || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    SendPointManager::sendPointActionType(PointActionType::clickByQuote);
    if (_onTap) {
        _onTap();
    }
}

}  // namespace vorlen::controls
