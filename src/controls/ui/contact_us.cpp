/*
 * Builds a narrow customer-service card: a close icon above a title, a picture and a line of text,
 * stacked in one column. The base class supplies the full-window barrier, Escape handling and card
 * placement, while the press handler here widens closing to the whole dialog. The close button and
 * that handler both end in reject().
 */
#include "controls/ui/contact_us.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {

ContactUs::ContactUs(QWidget* window, DialogCounter* counter)
    : CountedDialog(window, Options{true, true, 190}, counter) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(12, 10, 12, 16);
    column->setSpacing(8);
    auto* top = new QHBoxLayout();
    top->addStretch(1);
    auto* close = dialog_parts::iconButton(QStringLiteral("assets/svg/ic_close.svg"), 18, card());
    _close = close;
    top->addWidget(close);
    column->addLayout(top);
    auto* title = dialog_parts::text(QStringLiteral("微信扫码联系客服"), 14, QFont::DemiBold,
                                     Theme::current().colors.primaryText, card());
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    _picture = plainLabel(card());
    _picture->setFixedSize(135, 135);
    _picture->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/ic_talk_us.jpg"), QSize(135, 135)));
    column->addWidget(_picture, 0, Qt::AlignHCenter);
    auto* line = dialog_parts::text(QStringLiteral("24小时客服专业在线"), 14, QFont::Normal,
                                    Theme::current().colors.primaryText, card());
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    dialog_parts::paintWhiteCard(card(), 8);
    // The button keeps its own mouse handling, so this connection closes the dialog and not the
    // press handler below.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Taps on the card's parts reach the dialog too: the whole page closes it.
    for (QWidget* w : {card(), static_cast<QWidget*>(_picture), static_cast<QWidget*>(title),
                       static_cast<QWidget*>(line)}) {
        // The labels let the mouse through to the card, which ignores a press, so it travels up to
        // the dialog.
        w->setAttribute(Qt::WA_TransparentForMouseEvents, w != card());
    }
    // The base constructor could not size the card because it had no layout yet, so it is placed
    // here once filled.
    layoutCard();
}

void ContactUs::mousePressEvent(QMouseEvent* event) {
    event->accept();
    reject();
}

}  // namespace vorlen::controls
