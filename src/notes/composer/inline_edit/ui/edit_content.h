#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "models/content_bean.h"
#include "notes/composer/ui/composer_tag_input.h"

class QHBoxLayout;
class QToolButton;
class QWidget;

namespace vorlen::editor {
class CustomQuillController;
class MyQuillEditor;
}  // namespace vorlen::editor

namespace vorlen::notes {

class EditContentController;
class EditorEmojiButton;

/// What the host of an inline edit panel gives it.
struct EditContentArgs {
    /// The user cancels, or saves with nothing changed: the host leaves edit mode.
    std::function<void()> onCancel;
    /// The picture button's picker (none hides nothing; the pick is then skipped).
    std::function<QStringList()> pickPictures;
    /// The panel edits an append record: no "取消" button, the editor fills the panel.
    bool isAppend = false;
    /// The "#" and "@" pop-ups (the user's tags: the notes page's when empty).
    ComposerTagInputDeps tagInput;
};

/// The panel in which a note is edited in place: the editor, the media strip, the toolbar and
/// the "取消" and "保存" buttons. The controller holds the state; the panel only shows it.
class EditContent final : public QWidget {
    Q_OBJECT

public:
    EditContent(EditContentController* controller, EditContentArgs args, QWidget* parent = nullptr);
    ~EditContent() override;

    [[nodiscard]] editor::MyQuillEditor* editorView() const { return _editor; }
    [[nodiscard]] editor::CustomQuillController* editorController() const { return _quill.get(); }
    [[nodiscard]] QToolButton* saveButton() const { return _save; }
    [[nodiscard]] QToolButton* cancelButton() const { return _cancel; }
    [[nodiscard]] QWidget* mediaStrip() const { return _strip; }
    [[nodiscard]] ComposerTagInput* tagInput() const { return _tagInput.get(); }
    [[nodiscard]] EditorEmojiButton* emojiButton() const { return _emoji; }

    /// Pictures or a video of the note come from a parsed link when false.
    [[nodiscard]] static bool shouldShowEditContentResourceUi(const ContentBean& note);
    /// Files may be dropped unless the note is a recording.
    [[nodiscard]] static bool isDrag(const ContentBean& note);

private:
    void onSave();
    void onCancel();
    void rebuildStrip();
    void styleSave();

    EditContentController* _controller;
    EditContentArgs _args;
    std::unique_ptr<editor::CustomQuillController> _quill;
    editor::MyQuillEditor* _editor = nullptr;
    std::unique_ptr<ComposerTagInput> _tagInput;
    EditorEmojiButton* _emoji = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _stripRow = nullptr;
    QToolButton* _save = nullptr;
    QToolButton* _cancel = nullptr;
};

}  // namespace vorlen::notes
