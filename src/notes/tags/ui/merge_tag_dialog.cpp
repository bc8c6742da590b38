/*
 * Builds a card with a title, one text field and two buttons, and hands the entered name to the
 * callback given at construction. Both the corner icon and "取消" reject the dialog without calling
 * it; a click on "合并" leads to handleMerge, which validates first and calls back last. An event
 * filter on the field keeps the frame in step with focus and stops Enter there.
 */
#include "notes/tags/ui/merge_tag_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/painted_button.h"
#include "foundation/theme.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"

namespace vorlen::tags {

MergeTagDialog::MergeTagDialog(QWidget* window, ToastNotifier* toasts,
                               std::function<void(const QString&)> onConfirm)
    : CountedDialog(window, Options{true, true, kWidth}), _toasts(toasts), _onConfirm(std::move(onConfirm)) {
    const auto& c = Theme::current().colors;
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout();
    titleRow->addStretch(1);
    auto* title = controls::dialog_parts::text(QStringLiteral("将所选标签合并为"), 16, QFont::DemiBold,
                                               c.dialogText, card());
    title->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    _close = controls::dialog_parts::iconButton("assets/svg/ic_closeWindow.svg", 14, card());
    titleRow->addWidget(_close);
    column->addLayout(titleRow);

    _field = new QLineEdit(card());
    _field->setPlaceholderText(QStringLiteral("请输入合并后的新标签名称"));
    _field->setFixedHeight(36);
    // The filter sits on the field because key presses and focus changes reach it before the
    // dialog sees anything.
    _field->installEventFilter(this);
    column->addWidget(_field);
    column->addWidget(controls::dialog_parts::text(QStringLiteral("合并后，原标签自动被删除"), 12,
                                                   QFont::Normal, c.secondaryText, card()));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    _cancel = new controls::PaintedButton(QStringLiteral("取消"), {c.dialogText, c.dialogCancelFill}, card());
    _merge = new controls::PaintedButton(QStringLiteral("合并"), {c.onDark, c.brandGreen}, card());
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_merge, 1);
    column->addLayout(buttons);
    controls::dialog_parts::paintWhiteCard(card(), 8);
    // Runs once the field exists, so that the unfocused frame is in place before the first focus
    // event arrives.
    updateFrame();

    connect(_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_merge, &QAbstractButton::clicked, this, [this] { handleMerge(); });
    layoutCard();
}

void MergeTagDialog::handleMerge() {
    const QString name = _field->text().trimmed();
    // Text made of spaces trims to empty and is refused too. The dialog stays open either way; the
    // toast is skipped when no notifier was given.
    if (name.isEmpty()) {
        if (_toasts) {
            _toasts->showTopToast(QStringLiteral("请输入标签名称"), ToastUtil::kWarningIcon);
        }
        return;
    }
    // Copied to a local before accept(), so the call below reads no member of a dialog that has
    // already closed.
    const auto confirm = _onConfirm;
    accept();
    if (confirm) {
        confirm(name);
    }
}

bool MergeTagDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            updateFrame();
        }
        // Enter confirms nothing: only "合并" does.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Returning true ends the event here; passed on, it could reach QDialog, which
                // clicks its default button on Enter.
                return true;
            }
        }
    }
    return CountedDialog::eventFilter(watched, event);
}

void MergeTagDialog::updateFrame() {
    const auto& c = Theme::current().colors;
    const bool focused = _field->hasFocus();
    // Unfocused, the text colour at 8% opacity gives a faint line. HexArgb writes the alpha into
    // the style sheet as #AARRGGBB; the default name format would drop it and draw a solid frame.
    const QColor frame = focused ? c.brandGreen : ThemeColors::withAlpha(c.dialogText, 0.08);
    _field->setStyleSheet(
        QStringLiteral("QLineEdit { border: %1px solid %2; border-radius: 6px; padding: 0 8px; }")
            .arg(focused ? QStringLiteral("1.5") : QStringLiteral("1"), frame.name(QColor::HexArgb)));
}

}  // namespace vorlen::tags
