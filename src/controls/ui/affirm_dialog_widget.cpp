/*
 * Builds a confirmation dialog inside the card of its CountedDialog base: a title row, the message
 * and a row of two buttons. All the work happens in the constructor, and both callbacks are moved
 * into the click handlers, so they live as long as those connections. The dialog closes itself
 * only through reject(); the confirm path leaves closing to its callback.
 */
#include "controls/ui/affirm_dialog_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/painted_button.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {

AffirmDialogWidget::AffirmDialogWidget(QWidget* window, const QString& title, const QString& content,
                                       const QString& confirmText, std::function<void()> onCancel,
                                       std::function<void()> onConfirm, DialogCounter* counter)
    : CountedDialog(window, Options{true, true, 375}, counter) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(dialog_parts::icon("assets/svg/ic_dialog_warning.svg", 23, card()));
    _title = dialog_parts::text(title, 16, QFont::DemiBold, Theme::current().colors.dialogText, card());
    titleRow->addWidget(_title, 1);
    _close = dialog_parts::iconButton("assets/svg/ic_closeWindow.svg", 14, card());
    titleRow->addWidget(_close);
    column->addLayout(titleRow);

    _content = dialog_parts::text(content, 14, QFont::Normal, Theme::current().colors.dialogText, card());
    _content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _content->setContentsMargins(31, 15, 0, 0);
    column->addWidget(_content);
    column->addSpacing(15);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // The stretch takes the spare width and so keeps both buttons at the right.
    buttons->addStretch(1);
    _cancel = new PaintedButton(
        QStringLiteral("取消"),
        {Theme::current().colors.dialogText, Theme::current().colors.dialogCancelFill}, card());
    _confirm = new PaintedButton(
        confirmText, {Theme::current().colors.onDark, Theme::current().colors.dialogConfirmFill}, card());
    buttons->addWidget(_cancel);
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
    dialog_parts::paintWhiteCard(card(), 8);

    connect(_close, &QAbstractButton::clicked, this, &QDialog::reject);
    // A given callback replaces reject() rather than running before it, so the dialog stays open
    // unless the callback closes it.
    connect(_cancel, &QAbstractButton::clicked, this, [this, onCancel = std::move(onCancel)] {
        if (onCancel) {
            onCancel();
        } else {
            reject();
        }
    });
    // Calling an empty std::function throws, so without a confirm callback the click does nothing.
    connect(_confirm, &QAbstractButton::clicked, this, [onConfirm = std::move(onConfirm)] {
        if (onConfirm) {
            onConfirm();
        }
    });
    // Runs last, once the column holds all its rows.
    layoutCard();
}

}  // namespace vorlen::controls
