/*
 * Builds a toolbar button that opens an emoji panel and writes the chosen emoji into a rich text
 * document. A click goes through toggle to toggleAt, which creates the panel on first use and
 * keeps it for later; a choice in the panel calls back into insertEmoji.
 */
#include "notes/composer/ui/editor_emoji_button.h"

#include <QIcon>

#include "controls/ui/emoji_stack_widget.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/editor_popups.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/emoji_table.h"

namespace vorlen::notes {

EditorEmojiButton::EditorEmojiButton(editor::RichTextController* quill, QWidget* editor, QWidget* parent)
    : QToolButton(parent), _quill(quill), _editor(editor) {
    setObjectName(QStringLiteral("emojiButton"));
    setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_emoji.svg"), QSize(20, 20),
                                    parent ? parent->devicePixelRatioF() : 1.0)));
    setIconSize(QSize(20, 20));
    setToolTip(QStringLiteral("表情"));
    setAccessibleName(QStringLiteral("表情"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &EditorEmojiButton::toggle);
}

// The panel lives in the window and its callback captures this button, so it must not outlive it.
// If the window destroyed the panel first, the guarded pointer is null and the delete does
// nothing.
EditorEmojiButton::~EditorEmojiButton() {
    delete _panel.data();
}

void EditorEmojiButton::toggle() {
    toggleAt(this);
}

void EditorEmojiButton::toggleAt(QWidget* anchor) {
    if (_editor) {
        _editor->setFocus();
    }
    if (!_panel) {
        _panel = new controls::EmojiStackWidget(
            panelEmojis(composerEmojis()),
            [this](const controls::EmojiModel& e) { insertEmoji(e.character()); },
            [] { editor::EmojiHelper::instance().hideHoverEmojiToast(); }, {}, window());
        _panel->setObjectName(QStringLiteral("emojiPanel"));
        _panel->hide();
    }
    // A second tap closes the panel (the helper toggles).
    editor::EmojiHelper::instance().showEmojiToast(_panel, anchor ? anchor : this);
}

// Replaces zero characters at the selection's base offset. The caret moves by UTF-16 units: an
// emoji of size 2 put in at 5 leaves it at 7.
void EditorEmojiButton::insertEmoji(const QString& emoji) {
    const int at = _quill->selection().baseOffset;
    _quill->replaceText(at, 0, emoji, editor::TextSelection::collapsed(at + int(emoji.size())));
    if (_editor) {
        _editor->setFocus();
    }
}

}  // namespace vorlen::notes
