#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "editor/media_hosts.h"
#include "models/content_bean.h"
#include "notes/composer/dictation_binding.h"
#include "notes/composer/ui/composer_tag_input.h"
#include "notes/operations/note_action_ports.h"

class QHBoxLayout;
class QToolButton;
class QWidget;

namespace vorlen::controls {
class MediaImageSource;
}

namespace vorlen::editor {
class MyQuillToolbar;
class CustomQuillController;
class MyQuillEditor;
}  // namespace vorlen::editor

namespace vorlen::notes {

class EditContentController;
class DictationButton;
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
    /// The image preview window and the video player of a tapped strip tile.
    editor::MediaHosts media;
    /// The storage's pictures of uploaded tiles; without it an uploaded tile stays blank.
    controls::MediaImageSource* images = nullptr;
    /// Dictation into the editor (the panel's voice input); no button without it.
    DictationFactory dictation;
};

/// The panel in which a note is edited in place: the editor, the media strip, the toolbar and
/// the "取消" and "保存" buttons. The controller holds the state; the panel only shows it.
class EditContent final : public QWidget, public EditDropPort {
    Q_OBJECT

public:
    EditContent(EditContentController* controller, EditContentArgs args, QWidget* parent = nullptr);
    ~EditContent() override;

    /// The text formatting toolbar of the bottom row.
    [[nodiscard]] editor::MyQuillToolbar* formattingToolbar() const { return _formatting; }
    [[nodiscard]] editor::MyQuillEditor* editorView() const { return _editor; }
    [[nodiscard]] editor::CustomQuillController* editorController() const { return _quill.get(); }
    [[nodiscard]] QToolButton* saveButton() const { return _save; }
    [[nodiscard]] QToolButton* cancelButton() const { return _cancel; }
    [[nodiscard]] QWidget* mediaStrip() const { return _strip; }
    [[nodiscard]] ComposerTagInput* tagInput() const { return _tagInput.get(); }
    [[nodiscard]] EditorEmojiButton* emojiButton() const { return _emoji; }
    [[nodiscard]] DictationButton* dictationButton() const { return _dictation; }

    /// Pictures or a video of the note come from a parsed link when false.
    [[nodiscard]] static bool shouldShowEditContentResourceUi(const ContentBean& note);
    /// Files may be dropped unless the note is a recording.
    [[nodiscard]] static bool isDrag(const ContentBean& note);
    /// The storage instruction of an uploaded tile: a video note's frame at 1 s, else a
    /// 200-wide picture.
    [[nodiscard]] static QString tileProcess(const QString& typeAtOpening);

    /// Dropped (or picked) pictures or one video.
    void handlePicAndVideo(const QStringList& paths) override;
    /// A tap on a strip tile: the video player for a video, else the image preview window over
    /// the panel's items.
    void previewImage(int index);
    /// The green frame shown while files are dragged over the panel.
    [[nodiscard]] bool dropHighlighted() const { return _dropHighlight; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void onPicture();
    void setDropHighlight(bool on);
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
    editor::MyQuillToolbar* _formatting = nullptr;
    DictationButton* _dictation = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _stripRow = nullptr;
    QToolButton* _save = nullptr;
    QToolButton* _cancel = nullptr;
    QString _typeAtOpening;
    bool _dropHighlight = false;
};

}  // namespace vorlen::notes
