/*
 * Builds the pieces the assistant's popups share. Colours and fonts are read from the current
 * theme once, when a piece is made, and nothing here updates them later.
 */
#include "assistant/ui/assistant_popup_parts.h"

#include <QHBoxLayout>
#include <QLabel>

#include "assistant/ui/assistant_widgets.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::assistant::ui::popup_parts {

QWidget* headerRow(const QString& title, int titlePx, int closePx, QWidget* parent,
                   std::function<void()> close) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    QLabel* t = plainLabel(title, row);
    t->setObjectName(QStringLiteral("popupTitle"));
    t->setFont(Theme::current().font(titlePx, true));
    l->addWidget(t);
    l->addStretch(1);
    auto* x = new IconButton(QStringLiteral("assets/svg/ic_close.svg"), closePx, row);
    x->setObjectName(QStringLiteral("popupClose"));
    // The row is the connection's context, so `close` is no longer called once the row is gone,
    // even if it captured the popup around it.
    QObject::connect(x, &IconButton::clicked, row, std::move(close));
    l->addWidget(x);
    return row;
}

QWidget* divider(QWidget* parent) {
    auto* d = new QWidget(parent);
    d->setFixedHeight(1);
    d->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.divider)));
    return d;
}

// The object name must be set before the call, since it is written into the selector here. That
// selector also keeps the border off the panel's children.
void panelLook(QWidget* panel, const QColor& fill) {
    // A QWidget subclass paints no style sheet background without this attribute.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#%1{background:%2;border-radius:8px;border:1px solid %3;}")
            .arg(panel->objectName(), Theme::css(fill), Theme::css(Theme::current().colors.popupBorder)));
}

}  // namespace vorlen::assistant::ui::popup_parts
