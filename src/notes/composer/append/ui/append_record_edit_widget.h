#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "editor/custom_quill_controller.h"
#include "editor/media_hosts.h"
#include "notes/composer/dictation_binding.h"
#include "notes/composer/ui/composer_tag_input.h"

class QHBoxLayout;
class QToolButton;

namespace vorlen::editor {
class MyQuillToolbar;
class MyQuillEditor;
class RichDocument;
}  // namespace vorlen::editor

namespace vorlen::notes {

class AppendRecordEditController;
class DictationButton;
class EditorEmojiButton;

struct AppendRecordEditArgs {
    /// After a send the holder (the dialog) closes.
    bool closeOnSend = false;
    bool autoFocus = false;
    /// Called after a send when the holder stays open.
    std::function<void()> onSent;
    /// Told whenever the picked media change whether any is picked.
    std::function<void(bool)> onImagesChanged;
    /// The picker of the image button.
    std::function<QStringList()> pickMedia;
    /// The user's send key; Enter when empty.
    std::function<editor::KeyboardSetType()> sendKey;
    /// The "#" and "@" pop-ups (the user's tags: the notes page's when empty).
    ComposerTagInputDeps tagInput;
    /// Dictation into the editor; no button without it.
    DictationFactory dictation;
    /// The preview window of a tapped picture and the player of a tapped video.
    editor::MediaHosts media;
};

/// The editor in which an append record is written: the input, its picture strip, the toolbar
/// and "发送". Enter (or the send key) sends.
class AppendRecordEditWidget final : public QWidget {
    Q_OBJECT

public:
    AppendRecordEditWidget(AppendRecordEditController* controller, AppendRecordEditArgs args,
                           QWidget* parent = nullptr);
    ~AppendRecordEditWidget() override;

    /// The text formatting toolbar of the bottom row.
    [[nodiscard]] editor::MyQuillToolbar* formattingToolbar() const { return _formatting; }
    [[nodiscard]] editor::MyQuillEditor* editorView() const { return _editor; }
    [[nodiscard]] editor::CustomQuillController* editorController() const { return _quill.get(); }
    [[nodiscard]] QToolButton* sendButton() const { return _send; }
    [[nodiscard]] QWidget* pictureStrip() const { return _strip; }
    [[nodiscard]] AppendRecordEditController* controller() const { return _controller; }
    [[nodiscard]] ComposerTagInput* tagInput() const { return _tagInput.get(); }
    [[nodiscard]] EditorEmojiButton* emojiButton() const { return _emoji; }
    [[nodiscard]] DictationButton* dictationButton() const { return _dictation; }
    /// 0.6 of the screen height, at least 240.
    [[nodiscard]] static int containerHeight(int screenHeight);

    /// Saves the input as a record (the upload goes on after the call).
    void sendData();

Q_SIGNALS:
    /// The holder closes (close-on-send).
    void closeRequested();

private:
    void rebuildStrip();
    /// A tap on a strip tile: the player for the picked video, else the preview window over
    /// the picked pictures.
    void previewTile(int index);
    void handleEnterPressed();

    AppendRecordEditController* _controller;
    AppendRecordEditArgs _args;
    std::unique_ptr<editor::RichDocument> _document;
    std::unique_ptr<editor::CustomQuillController> _quill;
    editor::MyQuillEditor* _editor = nullptr;
    std::unique_ptr<ComposerTagInput> _tagInput;
    EditorEmojiButton* _emoji = nullptr;
    editor::MyQuillToolbar* _formatting = nullptr;
    DictationButton* _dictation = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _stripRow = nullptr;
    QToolButton* _send = nullptr;
    bool _sending = false;
};

}  // namespace vorlen::notes
