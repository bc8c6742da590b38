/*
 * Takes key points typed by the user and shows the stored ones as a list. Enter in the input and a
 * click on the button both end in `submit`, which hands the text to the helper and empties the
 * input. The list is not touched there: it is refilled in `rebuild`, from the helper's entries,
 * whenever the helper emits `changed`.
 */
#include "voice/ui/append_info_widget.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/toast_util.h"
#include "voice/append_info_widget_helper.h"

namespace vorlen::voice::ui {

KeyPointInput::KeyPointInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("keyPointInput"));
    setPlaceholderText(QStringLiteral("快速记录重点"));
    // Between one and three text lines high, plus 12 px: with a line spacing of 20 that is 32 to
    // 72 px.
    const int line = fontMetrics().lineSpacing();
    setMinimumHeight(line + 12);
    setMaximumHeight(3 * line + 12);
}

void KeyPointInput::keyPressEvent(QKeyEvent* event) {
    // Qt reports the keypad's Enter as `Key_Enter`, and a Return with the keypad modifier is
    // turned down as well, so the keypad key goes on to the text edit.
    const bool mainEnter = event->key() == Qt::Key_Return && !(event->modifiers() & Qt::KeypadModifier);
    if (mainEnter && !(event->modifiers() & Qt::ShiftModifier) && !_composing && !event->isAutoRepeat()) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void KeyPointInput::inputMethodEvent(QInputMethodEvent* event) {
    // Kept for `keyPressEvent`: while preedit text is pending, an Enter belongs to the input
    // method and must not submit half a word.
    _composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

AppendInfoWidget::AppendInfoWidget(AppendInfoWidgetHelper& helper, QWidget* parent)
    : QWidget(parent), _helper(&helper) {
    setObjectName(QStringLiteral("appendInfoWidget"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("keyPointList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWordWrap(true);
    column->addWidget(_list, 1);
    auto* row = new QHBoxLayout;
    _input = new KeyPointInput(this);
    row->addWidget(_input, 1);
    _add = new QPushButton(QStringLiteral("添加"), this);
    _add->setObjectName(QStringLiteral("keyPointAdd"));
    _add->setCursor(Qt::PointingHandCursor);
    row->addWidget(_add);
    column->addLayout(row);
    connect(_add, &QPushButton::clicked, this, &AppendInfoWidget::submit);
    connect(_input, &KeyPointInput::submitted, this, &AppendInfoWidget::submit);
    connect(&helper, &AppendInfoWidgetHelper::changed, this, &AppendInfoWidget::rebuild);
    // Entries the helper already holds would otherwise stay hidden until its next `changed`.
    rebuild();
    _input->setFocus();
}

void AppendInfoWidget::submit() {
    const QString text = _input->toPlainText();
    if (text.isEmpty()) {
        ToastUtil::showToast(QStringLiteral("请先输入内容"));
        return;
    }
    if (_helper) {
        _helper->setAppendInfo(text);
    }
    _input->clear();
}

void AppendInfoWidget::rebuild() {
    if (!_helper) {
        return;
    }
    const auto& entries = _helper->entries();
    // Compared before `clear()`, while the list still holds the previous rows: 4 entries against 3
    // rows means one was added, and the view scrolls to it.
    const bool grew = entries.size() > _list->count();
    _list->clear();
    for (const auto& [key, note] : entries) {
        QString shown = AppendInfoWidgetHelper::labelOf(key);
        // An entry without a type counts as an empty one and shows its label alone.
        if (note.type.value_or(QString()) == QLatin1String("text")) {
            shown += QStringLiteral("  ") + AppendInfoWidgetHelper::getAppendInfo(note);
        }
        _list->addItem(shown);
    }
    if (grew) {
        _list->scrollToBottom();
    }
}

}  // namespace vorlen::voice::ui
