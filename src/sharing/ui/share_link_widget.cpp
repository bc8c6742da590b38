/*
 * Builds the dialog that shows a note's share link with its switches, and keeps at most one such
 * dialog open. The controller holds the state: switches and buttons call into it, and its changed
 * signal runs refresh(), which copies the state back into the widgets. ShareHelper opens this
 * dialog for audio notes; it copies the link of other notes directly.
 */
#include "sharing/ui/share_link_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/check_controls.h"
#include "controls/ui/counted_dialog.h"
#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "notes/utils/content_bean_ext.h"

namespace vorlen::sharing {

namespace {

// A QPointer turns null by itself when the controller is destroyed, so closing the dialog frees
// the slot with no explicit reset.
QPointer<ShareLinkController>& registered() {
    static QPointer<ShareLinkController> controller;
    return controller;
}

}  // namespace

// Null while no dialog is open. The dialog owns the controller, so a caller must not keep the raw
// pointer beyond the dialog's life.
ShareLinkController* openShareLinkController() {
    return registered().data();
}

// Keeps a reference to the controller, which must therefore outlive every use of the widget. The
// lambdas capture its address by value, not the constructor's parameter.
ShareLinkWidget::ShareLinkWidget(ShareLinkController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("shareLinkWidget"));
    setFixedWidth(360);
    const ThemeColors& colors = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    // Of the fixed 360 width, the side insets leave each row 360 - 20 - 20 = 320.
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->addWidget(controls::dialog_parts::text(QStringLiteral("复制分享链接"), 16, QFont::Bold,
                                                   colors.primaryText, this));
    header->addStretch();
    auto* close =
        controls::dialog_parts::iconButton(QStringLiteral("assets/svg/ic_closeWindow.svg"), 14, this);
    close->setObjectName(QStringLiteral("shareLinkClose"));
    connect(close, &QPushButton::clicked, this, &ShareLinkWidget::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    _saveRow = new QWidget(this);
    auto* saveLine = new QHBoxLayout(_saveRow);
    saveLine->setContentsMargins(0, 0, 0, 0);
    auto* saveText = plainLabel(QStringLiteral("允许知晓链接的人，保存到Vorlen笔记"), _saveRow);
    saveLine->addWidget(saveText, 1);
    _saveSwitch = new controls::InternalSliderSwitch(
        controller.allowSave(), [c = &controller](bool v) { c->setShareIsSaveVL(v); }, {}, _saveRow);
    saveLine->addWidget(_saveSwitch);
    column->addWidget(_saveRow);

    _audioRow = new QWidget(this);
    auto* audioLine = new QHBoxLayout(_audioRow);
    audioLine->setContentsMargins(0, 0, 0, 0);
    auto* audioTexts = new QVBoxLayout();
    audioTexts->addWidget(plainLabel(QStringLiteral("分享音频"), _audioRow));
    audioTexts->addWidget(controls::dialog_parts::text(QStringLiteral("开启后，分享页面将显示音频"), 12,
                                                       QFont::Normal, colors.secondaryText, _audioRow));
    audioLine->addLayout(audioTexts, 1);
    _audioSwitch = new controls::InternalSliderSwitch(
        controller.showAudio(), [c = &controller](bool v) { c->setShareShowAudio(v); }, {}, _audioRow);
    audioLine->addWidget(_audioSwitch);
    column->addWidget(_audioRow);
    // Decided once from the note's type; unlike the save row, refresh() never changes this row's
    // visibility.
    _audioRow->setVisible(notes::ContentBeanExt::isAudioNote(controller.note()));

    auto* linkRow = new QHBoxLayout();
    linkRow->addWidget(plainLabel(QStringLiteral("已生成分享链接"), this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    linkRow->addWidget(divider);
    _link = plainLabel(QString(), this);
    _link->setObjectName(QStringLiteral("shareLinkText"));
    _link->setMinimumWidth(120);
    linkRow->addWidget(_link, 1);
    _copy = new QPushButton(QStringLiteral("复制"), this);
    _copy->setObjectName(QStringLiteral("shareLinkCopy"));
    _copy->setCursor(Qt::PointingHandCursor);
    _copy->setFlat(true);
    QPalette green = _copy->palette();
    green.setColor(QPalette::ButtonText, colors.brandGreen);
    _copy->setPalette(green);
    connect(_copy, &QPushButton::clicked, this, [c = &controller] { (void)c->onCopyLinkTap(); });
    linkRow->addWidget(_copy);
    column->addLayout(linkRow);

    connect(&controller, &ShareLinkController::changed, this, &ShareLinkWidget::refresh);
    // Fills the link and the save row's visibility now, without waiting for a first signal.
    refresh();
}

void ShareLinkWidget::refresh() {
    _saveRow->setVisible(_controller.saveRowShown());
    _saveSwitch->setValue(_controller.allowSave());
    _audioSwitch->setValue(_controller.showAudio());
    // Without a link yet, the label stays blank.
    const QString link = _controller.fullShareUrl().value_or(QString());
    const QFontMetrics fm(_link->font());
    // Shortens only the displayed text, measured at the label's current width but at least 60: a
    // width of 40 counts as 60, 200 stays 200. Copying goes through the controller, not this
    // label.
    _link->setText(fm.elidedText(link, Qt::ElideRight, std::max(60, _link->width())));
    _link->setToolTip(QString());
}

// Returns null when a dialog is already open, leaving that one untouched, so callers must check
// the result.
QWidget* showShareLinkDialog(QWidget* window, ContentBean note, ShareLinkDeps deps) {
    if (registered()) {
        return nullptr;  // one link dialog at a time
    }
    auto* dialog = new controls::CountedDialog(window, controls::CountedDialog::Options{true, true, 360});
    dialog->setObjectName(QStringLiteral("shareLinkDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Parented to the dialog, so it lives on after this function returns and goes when the closed
    // dialog deletes itself.
    auto* controller = new ShareLinkController(std::move(note), std::move(deps), dialog);
    registered() = controller;
    auto* view = new ShareLinkWidget(*controller);
    controls::dialog_parts::paintWhiteCard(dialog->card(), 12);
    auto* holder = new QVBoxLayout(dialog->card());
    holder->setContentsMargins(0, 0, 0, 0);
    // Created without a parent, the view gets the card as its parent here.
    holder->addWidget(view);
    QObject::connect(view, &ShareLinkWidget::closeRequested, dialog, &QDialog::reject);
    // Runs after the view has connected, so that changes signalled during initialisation reach
    // refresh().
    controller->onInit();
    dialog->open();
    return dialog;
}

}  // namespace vorlen::sharing
