#include "notes/composer/ui/editor_emoji_button.h"

#include "editor/rich_text_controller.h"
#include "editor/ui/editor_popups.h"
#include "notes/composer/emoji_table.h"
#include "notes/composer/ui/chat_bar_sticker_widget.h"

namespace vorlen::notes {

EditorEmojiButton::EditorEmojiButton(editor::RichTextController* quill, QWidget* editor, QWidget* parent)
    : QToolButton(parent), _quill(quill), _editor(editor) {
    setObjectName(QStringLiteral("emojiButton"));
    setText(QStringLiteral("☺"));
    setToolTip(QStringLiteral("表情"));
    setAccessibleName(QStringLiteral("表情"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &EditorEmojiButton::toggle);
}

EditorEmojiButton::~EditorEmojiButton() {
    delete _panel.data();
}

void EditorEmojiButton::toggle() {
    if (_editor) {
        _editor->setFocus();
    }
    if (!_panel) {
        _panel = new ChatBarStickerWidget(
            composerEmojis(), [this](const QString& e) { insertEmoji(e); }, window());
        _panel->setObjectName(QStringLiteral("emojiPanel"));
        _panel->setFixedSize(ChatBarStickerWidget::kPanelSize);
        _panel->hide();
    }
    // A second tap closes the panel (the helper toggles).
    editor::EmojiHelper::instance().showEmojiToast(_panel, this);
}

void EditorEmojiButton::insertEmoji(const QString& emoji) {
    const int at = _quill->selection().baseOffset;
    _quill->replaceText(at, 0, emoji, editor::TextSelection::collapsed(at + int(emoji.size())));
    if (_editor) {
        _editor->setFocus();
    }
}

}  // namespace vorlen::notes
