/*
 * Edits one title in a modal dialog: each change of the field is filtered and counted, and
 * confirming passes the trimmed text to the submit callback, awaited in a coroutine. While that
 * wait lasts, one flag turns away a second submission, Escape, cancelling and closing, and the
 * controls are disabled. An empty answer closes the dialog as accepted; a message is shown as a
 * toast and the dialog stays open for another try. A second flag keeps the filter from reacting to
 * its own correction of the field.
 */
#include "detail/ui/mind_map_node_edit_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {

MindMapNodeEditDialog::MindMapNodeEditDialog(MindMapTreeNode node, Submit onSubmit, QWidget* parent)
    : QDialog(parent), _node(std::move(node)), _onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("mindMapNodeEditDialog"));
    setWindowTitle(QStringLiteral("修改节点"));
    setModal(true);
    setFixedWidth(400);
    const Theme& theme = Theme::current();
    setStyleSheet(QStringLiteral("QDialog{background:%1;}").arg(theme.colors.surface.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    auto* title = plainLabel(QStringLiteral("修改节点"), this);
    title->setFont(theme.font(theme.fonts.large, true));
    column->addWidget(title);

    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("mindMapNodeTitleField"));
    _field->setPlainText(limitMindMapNodeTitleRunes(stripMindMapLineSeparators(_node.title)));
    const int line = _field->fontMetrics().lineSpacing();
    // Three text lines plus 16 pixels: a line spacing of 18 gives a height of 70.
    _field->setFixedHeight(line * 3 + 16);
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:8px;padding:4px;}"
                                         "QPlainTextEdit:focus{border-color:%2;}")
                              .arg(theme.colors.divider.name(), theme.colors.brandGreen.name()));
    // The field would take Return as a new line, so the dialog has to see its key presses first.
    _field->installEventFilter(this);
    column->addWidget(_field);
    _counter = plainLabel(this);
    _counter->setObjectName(QStringLiteral("mindMapNodeTitleCounter"));
    _counter->setAlignment(Qt::AlignRight);
    _counter->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(theme.colors.tertiaryText.name()));
    _counter->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(_counter);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("取消"), this);
    _cancel->setObjectName(QStringLiteral("mindMapNodeEditCancel"));
    _cancel->setFlat(true);
    _confirm = new QPushButton(QStringLiteral("确定"), this);
    _confirm->setObjectName(QStringLiteral("mindMapNodeEditConfirm"));
    _confirm->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%3;border-radius:6px;padding:6px 18px;}"
                       "QPushButton:disabled{background:%2;}")
            .arg(theme.colors.brandGreen.name(), theme.colors.disabledGreen.name(),
                 Theme::css(theme.colors.onDark)));
    buttons->addWidget(_cancel);
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &MindMapNodeEditDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &MindMapNodeEditDialog::submit);
    connect(_field, &QPlainTextEdit::textChanged, this, &MindMapNodeEditDialog::onTextChanged);
    // The initial text was set before textChanged was connected, so the counter needs this first
    // call.
    onTextChanged();
    _field->setFocus();
    QPointer<MindMapNodeEditDialog> self(this);
    // Selecting waits for the next turn of the event loop, after the constructor has returned.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->_field->selectAll();
        }
    });
}

// The text as it stands in the field, untrimmed; submit() trims its own copy.
QString MindMapNodeEditDialog::text() const {
    return _field->toPlainText();
}

void MindMapNodeEditDialog::onTextChanged() {
    // setPlainText() below emits textChanged again while this call is still running; the flag ends
    // that inner call at once.
    if (_filtering) {
        return;
    }
    const QString raw = _field->toPlainText();
    // Separators go first, so that they don't use up part of the length limit.
    const QString filtered = limitMindMapNodeTitleRunes(stripMindMapLineSeparators(raw));
    if (filtered != raw) {
        // The caret stays where it was, within the shortened text.
        const int caret = _field->textCursor().position();
        // Stripping the text before the caret gives its new place: with "ab\ncd" and the caret at
        // 4, "ab\nc" becomes "abc" once the break is removed, so the caret moves to 3.
        const int removedBefore = static_cast<int>(stripMindMapLineSeparators(raw.left(caret)).size());
        _filtering = true;
        _field->setPlainText(filtered);
        QTextCursor cursor = _field->textCursor();
        // The limit may have cut the text before the caret, so the position is held to the new
        // end.
        cursor.setPosition(std::min<int>(removedBefore, static_cast<int>(filtered.size())));
        _field->setTextCursor(cursor);
        _filtering = false;
    }
    _counter->setText(QString::number(mindMapRuneCount(filtered)) + QStringLiteral("/") +
                      QString::number(kMindMapNodeTitleMaxRunes));
}

bool MindMapNodeEditDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter are separate keys. Modifiers are not looked at, so Shift
        // with Return submits too.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            submit();  // the done action; a line break never enters the title
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MindMapNodeEditDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && _submitting) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MindMapNodeEditDialog::closeEvent(QCloseEvent* event) {
    if (_submitting) {
        // An ignored close event leaves the window open until the answer is in.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MindMapNodeEditDialog::reject() {
    // The cancel button and QDialog's own handling of Escape end here, so this one check covers
    // both.
    if (!_submitting) {
        QDialog::reject();
    }
}

void MindMapNodeEditDialog::setSubmitting(bool on) {
    _submitting = on;
    _field->setEnabled(!on);
    _cancel->setEnabled(!on);
    _confirm->setEnabled(!on);
    _confirm->setText(on ? QStringLiteral("◌ 确定") : QStringLiteral("确定"));
}

void MindMapNodeEditDialog::submit() {
    if (_submitting) {
        return;
    }
    const QString title = _field->toPlainText().trimmed();
    if (title.isEmpty()) {
        ToastUtil::showToast(QStringLiteral("节点内容不能为空"));
        return;
    }
    // Both sides are trimmed, so added outer spaces count as no change and the dialog closes
    // without calling the callback.
    if (title == _node.title.trimmed()) {
        accept();
        return;
    }
    (void)runSubmit(title);
}

// The task starts at once and goes on after submit() drops it, so the title is taken by value and
// lives in the coroutine's frame.
QCoro::Task<> MindMapNodeEditDialog::runSubmit(QString title) {
    QPointer<MindMapNodeEditDialog> self(this);
    setSubmitting(true);
    std::optional<QString> answer;
    // Without a callback the answer stays empty, which counts as success.
    if (_onSubmit) {
        auto sending = _onSubmit(title);
        answer = co_await sending;
    }
    // The dialog may have been destroyed during the wait, for example with its parent; no member
    // may be touched before this check.
    if (!self) {
        co_return;
    }
    setSubmitting(false);
    if (!answer) {
        accept();
        co_return;
    }
    ToastUtil::showToast(*answer);
}

}  // namespace vorlen::detail::ui
