#pragma once

#include <QPointer>
#include <QToolButton>

#include "controls/ui/emoji_stack_widget.h"

namespace vorlen::editor {
class RichTextController;
}

namespace vorlen::notes {

/// The "表情" button of an editor's toolbar: it focuses the editor and opens or closes the emoji
/// panel over itself; a tapped emoji goes in at the caret, which moves behind it.
class EditorEmojiButton final : public QToolButton {
    Q_OBJECT

public:
    EditorEmojiButton(editor::RichTextController* quill, QWidget* editor, QWidget* parent = nullptr);
    ~EditorEmojiButton() override;

    /// The panel once it was opened (it lives in the editor's window).
    [[nodiscard]] controls::EmojiStackWidget* panel() const { return _panel; }
    void toggle();
    /// As `toggle`, with the panel over `anchor` (another bar's emoji button) instead.
    void toggleAt(QWidget* anchor);
    void insertEmoji(const QString& emoji);

private:
    editor::RichTextController* _quill;
    QPointer<QWidget> _editor;
    QPointer<controls::EmojiStackWidget> _panel;
};

}  // namespace vorlen::notes
