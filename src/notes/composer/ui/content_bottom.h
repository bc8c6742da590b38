#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "editor/custom_quill_controller.h"
#include "foundation/observable_value.h"
#include "models/tag_list.h"
#include "notes/composer/dictation_binding.h"

class QLabel;
class QProgressBar;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace vorlen::editor {
class AiTitleButton;
class KeyValueAccess;
class MyQuillToolbar;
class MyQuillEditor;
class NoteListPopupView;
class NoteMentionSearch;
class NoteMentionStore;
class TagPopupView;
}  // namespace vorlen::editor

namespace vorlen::controls {
class CustomTooltip;
class EmojiStackWidget;
class SimplePopoverWidget;
class PopupMenuOverlay;
}  // namespace vorlen::controls

namespace vorlen::notes {

class ComposerTagInput;
class ContentBottomController;
class DictationButton;

/// The fixed inputs of one composer bar.
struct ContentBottomArgs {
    /// The host's tag: none on the home notes page, "safetyBox", "bookDetail", "themeRecordDetail".
    QString controllerTag;
    bool showLongNoteButton = true;
    bool enableVoiceInput = true;
};

/// What the bar reads of the window besides its controller.
struct ContentBottomViewDeps {
    editor::KeyValueAccess* store = nullptr;
    /// The user's send key and line-break key (the application service's observable values).
    ObservableValue<editor::KeyboardSetType>* sendKey = nullptr;
    ObservableValue<editor::KeyboardSetType>* lineKey = nullptr;
    /// The window's height in logical pixels; none when it cannot be read (900 is assumed).
    std::function<std::optional<int>()> screenHeight;
    /// The user's tags, in list order (the notes page's tag list).
    std::function<QList<TagList>()> userTags;
    /// The signed-in user's id (recent tags of the tag pop-up).
    std::function<QString()> userId;
    /// True while the long-note edit dialog is open: Enter never sends then.
    std::function<bool()> longNoteDialogOpen;
    /// The system pickers: image and video files, one file of any type (empty when cancelled).
    std::function<QStringList()> pickMedia;
    std::function<QString()> pickFile;
    /// The note search of the "@" pop-up; the note store's when null.
    editor::NoteMentionStore* mentions = nullptr;
    /// The main window's current page (0 notes, 1 discovery); the notes page when empty.
    std::function<int()> mainPageIndex;
    /// Whether a book detail page is open (the safety box then takes no drops).
    std::function<bool()> bookDetailOpen;
    /// The long-note window for a new note (its own issue); the bar's button is hidden without it.
    std::function<void(bool isSafetyBox)> openLongNote;
    /// The recording page ("录音总结", not in the safety box); the button is hidden without it.
    std::function<void()> openRecording;
    /// Calls the given function with whether a recording runs, now and on every change, for as
    /// long as `context` lives (the button is green while one runs).
    std::function<void(QObject* context, std::function<void(bool)> changed)> watchRecording;
    /// Dictation into the input (the voice feature's); the bar shows no dictation button without it.
    DictationFactory dictation;
};

/// The composer bar under a note list: drag strip, header toolbar, rich-text input, picked-media
/// strip and the bottom toolbar with the send button. It owns no note data: everything it sends
/// goes through its `ContentBottomController`.
///
/// The page that places it calls `setCalendarDaySelected` when the notes page's calendar day
/// changes and `setTagIntoInput` (on the controller) when a tag of its list is chosen.
class ContentBottom final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxHeight = 400;
    static constexpr double kCompactHeight = 100;
    static constexpr double kFocusHeight = 240;
    static inline const QString kHeightKey = QStringLiteral("bottom_text_filed_height");

    ContentBottom(ContentBottomController* controller, ContentBottomViewDeps deps, ContentBottomArgs args,
                  QWidget* parent = nullptr);
    ~ContentBottom() override;

    /// 180 up to a window 720 high, 210 up to 820, 240 above (900 assumed when unknown).
    [[nodiscard]] static double effectiveMinHeight(std::optional<int> screenHeight);
    /// The stored height clamped to [minimum, 400]; the minimum when nothing numeric is stored.
    [[nodiscard]] static double readContainerHeight(const QJsonValue& stored, double minimum);

    [[nodiscard]] double inputHeight() const { return _height; }
    [[nodiscard]] bool isCompact() const { return _compact; }
    /// The bar's own height (compact, stored or dragged): a stacked slot that sizes itself by its
    /// pages' hints gives the list what the bar does not take.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool isSafetyBox() const { return _args.controllerTag == QLatin1String("safetyBox"); }
    [[nodiscard]] editor::MyQuillEditor* editorView() const { return _editor; }
    [[nodiscard]] editor::CustomQuillController* editorController() const { return _quill.get(); }
    [[nodiscard]] editor::TagPopupView* tagPopup() const;
    [[nodiscard]] editor::NoteListPopupView* notePopup() const;
    [[nodiscard]] QWidget* headerToolbar() const { return _header; }
    [[nodiscard]] QWidget* mediaStrip() const { return _strip; }
    [[nodiscard]] QWidget* dragStrip() const { return _drag; }
    [[nodiscard]] QToolButton* sendButton() const { return _send; }
    /// The arrow beside "发送" that opens the send-key menu.
    [[nodiscard]] QToolButton* sendKeyArrow() const { return _sendArrow; }
    [[nodiscard]] DictationButton* dictationButton() const { return _dictation; }
    /// The recording tip, shown until the recording button is first pressed (also after a restart).
    [[nodiscard]] QWidget* recordingTip() const { return _recordingTip; }
    static inline const QString kRecordingTipKey = QStringLiteral("showRecordingSummaryTip");
    /// The send button's hover text (the send key).
    [[nodiscard]] controls::CustomTooltip* sendTip() const { return _sendTip; }
    /// The formatting toolbar and the "AI生成标题" button of the bottom toolbar.
    [[nodiscard]] editor::MyQuillToolbar* formattingToolbar() const { return _formatting; }
    [[nodiscard]] editor::AiTitleButton* aiTitleButton() const { return _aiTitle; }
    [[nodiscard]] QString sendHint() const;
    [[nodiscard]] controls::EmojiStackWidget* emojiPanel() const { return _emojiPanel; }
    /// The card shown above the bar while a recording is converted.
    [[nodiscard]] QWidget* encodingCard() const { return _encodingCard; }
    [[nodiscard]] const QList<TagList>& activeTags() const;

    /// The notes page's calendar day changed (compact while a day is chosen).
    void setCalendarDaySelected(bool selected);
    /// Sends the input as a new note and starts a fresh input.
    void sendData();
    /// Chooses the send key as the menu does, storing both key names.
    void chooseSendKey(editor::KeyboardSetType key);
    /// The send-key menu over the arrow: "快捷发送方式", then Enter and Shift + Enter, the current
    /// one checked.
    controls::PopupMenuOverlay* openSendKeyMenu();
    /// Opens or closes the emoji panel above its button.
    void toggleEmojiPanel();
    void insertEmoji(const QString& emoji);
    /// The tag and quote buttons: a blank and the trigger at a collapsed caret.
    void triggerInsertion(const QString& trigger);
    /// Dragging the strip: `dy` up is negative; releasing stores the height.
    void dragBy(double dy);
    void storeHeight();
    /// Whether files dropped now are taken (by host and current main page).
    [[nodiscard]] bool acceptsDrops() const;
    /// Dropped local files: pictures or one video are picked, anything else becomes notes.
    void dropFiles(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void hideRecordingTip();
    void placeRecordingTip();
    void buildHeader();
    void buildBottom();
    void rebuildStrip();
    void setHeight(double height);
    void handleEnterPressed();
    bool setTagInContent();
    bool beforePastePlainText(const QString& text);
    void onFocusChange(bool focused);
    void updateEncodingCard();
    [[nodiscard]] editor::KeyboardSetType sendKey() const;

    QPointer<ContentBottomController> _controller;
    ContentBottomViewDeps _deps;
    ContentBottomArgs _args;
    std::unique_ptr<editor::CustomQuillController> _quill;
    std::unique_ptr<ComposerTagInput> _tagInput;
    editor::MyQuillEditor* _editor = nullptr;
    controls::EmojiStackWidget* _emojiPanel = nullptr;
    QWidget* _encodingCard = nullptr;
    QProgressBar* _encodingBar = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _drag = nullptr;
    QWidget* _header = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _stripRow = nullptr;
    QWidget* _bottom = nullptr;
    editor::MyQuillToolbar* _formatting = nullptr;
    editor::AiTitleButton* _aiTitle = nullptr;
    QWidget* _sendBox = nullptr;
    QToolButton* _send = nullptr;
    QToolButton* _sendArrow = nullptr;
    DictationButton* _dictation = nullptr;
    /// "开始录音总结" over the recording button until it is first pressed.
    QPointer<QWidget> _recordingTip;
    QPointer<QToolButton> _recordingButton;
    /// The widgets between the button and the tip's host, watched for moves.
    QList<QPointer<QWidget>> _tipChain;
    controls::CustomTooltip* _sendTip = nullptr;
    QToolButton* _emojiButton = nullptr;
    double _height = 240;
    double _dragStartY = 0;
    bool _dragging = false;
    bool _compact = false;
    quint64 _sendKeyListener = 0;
};

}  // namespace vorlen::notes
