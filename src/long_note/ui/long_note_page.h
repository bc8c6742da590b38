#pragma once

#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "editor/ui/media_embed_presenters.h"
#include "foundation/clock.h"
#include "notes/composer/dictation_binding.h"
#include "notes/composer/ui/composer_tag_input.h"

class QPushButton;
class QToolButton;

namespace vorlen::editor {
class MyQuillEditor;
class MyQuillToolbar;
}  // namespace vorlen::editor

namespace vorlen::notes {
class DictationButton;
class EditorEmojiButton;
}  // namespace vorlen::notes

namespace vorlen::long_note {

class LongNoteController;

/// What the page needs of its window beyond the controller.
struct LongNotePageDeps {
    /// Reports the window's logical size to the main window ("saveWindowSizeEvent").
    std::function<void(QSizeF size)> saveWindowSize;
    /// Pauses this window's uploads when it closes.
    std::function<void()> pauseUploads;
    /// The user's tags, the recent tags and the note search of the "#" and "@" pop-ups.
    notes::ComposerTagInputDeps tagInput;
    /// The window's dictation (through the main window); no microphone without it.
    notes::DictationFactory dictation;
    /// The media views' services: the window's id and channel (the controller is their context).
    editor::MediaEmbedServices media;
    /// The size report's delay; the process clock when null.
    Clock* clock = nullptr;
};

/// The long-note window's page: the title bar with undo and redo, the toolbar (tag, mention,
/// the formatting bar, send) and the editor over one `LongNoteController`. It reports its size
/// 500 ms after the last change and, on closing, the last size and the last draft.
class LongNotePage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSizeDelayMs = 500;

    LongNotePage(LongNoteController* controller, LongNotePageDeps deps, QWidget* parent = nullptr);
    ~LongNotePage() override;

    /// A call of the main window (the page's "multiWindowManager" listener).
    void onWindowMessage(const QString& method, const QString& argument);
    /// The window closes: its final draft and size, its uploads paused; the page then is empty.
    void onCloseEvent();

    [[nodiscard]] editor::MyQuillEditor* editor() const { return _editor; }
    [[nodiscard]] QPushButton* sendButton() const { return _send; }
    [[nodiscard]] bool isClosed() const { return _closed; }
    [[nodiscard]] notes::ComposerTagInput* tagInput() const { return _tagInput.get(); }
    [[nodiscard]] notes::EditorEmojiButton* emojiButton() const { return _emoji; }
    [[nodiscard]] editor::MyQuillToolbar* formatBar() const { return _toolbar; }
    [[nodiscard]] notes::DictationButton* dictationButton() const { return _dictation; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildToolbar();
    void refreshHistoryButtons();
    void saveWindowSizeDebounced(QSizeF size);
    void stopSizeReport();
    void placeDictation();

    LongNoteController* _controller = nullptr;
    LongNotePageDeps _deps;
    editor::MyQuillEditor* _editor = nullptr;
    editor::MyQuillToolbar* _toolbar = nullptr;
    QToolButton* _undo = nullptr;
    QToolButton* _redo = nullptr;
    QPushButton* _send = nullptr;
    std::unique_ptr<notes::ComposerTagInput> _tagInput;
    notes::EditorEmojiButton* _emoji = nullptr;
    notes::DictationButton* _dictation = nullptr;
    /// The pending size report and the clock it waits on.
    std::optional<Clock::TimerId> _sizeReport;
    Clock* _sizeClock = nullptr;
    std::optional<QSizeF> _savedSize;
    QSizeF _pendingSize;
    bool _closed = false;
};

}  // namespace vorlen::long_note
