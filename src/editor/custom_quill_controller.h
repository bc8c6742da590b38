#pragma once

#include "editor/clipboard_source.h"
#include "editor/monitor_clipboard_source.h"
#include "editor/rich_text_controller.h"

#include <qcoro/qcorotask.h>

namespace vorlen::editor {

/// The user's send key: Enter sends (Shift+Enter breaks the line), or Shift+Enter sends.
enum class KeyboardSetType { Enter, EnterAndShift };

/// The application's controller of every rich-text input holding note content: one entry for
/// every text change with its clean-up, Enter handling and tag marking, undo/redo that re-derive
/// tags, the heading merge fix and the paste routing.
class CustomQuillController : public RichTextController {
    Q_OBJECT
    Q_PROPERTY(bool isSmartPasting READ isSmartPasting NOTIFY isSmartPastingChanged)
public:
    struct Options {
        /// Asked on every line-break insertion; false makes Enter a plain line break.
        std::function<std::optional<bool>()> needProxyEnter;
        /// Lets the owner take over a paste; true means taken.
        std::function<std::optional<bool>(const QString&)> onBeforePastePlainText;
        /// The owner's paste of Markdown-like text; also switches on the HTML check.
        std::function<void(const QString&)> onPastePlainText;
        /// Whether the tag pop-up is open.
        std::function<std::optional<bool>()> ontagShow;
        /// Called after every notifying replacement with (inserted text, index).
        std::function<void(const QString&, int)> spacePressed;
        /// The configuration's clipboard hook for a paste that finds no plain text.
        std::function<bool()> pasteWithoutTextHook;
        /// The user's send-key setting; Enter when absent.
        std::function<KeyboardSetType()> sendKey;
        /// True while the notes page's long-note editing dialog is open.
        std::function<bool()> longNoteDialogOpen;
        /// Null means the program's clipboard monitor.
        ClipboardSource* clipboardSource = nullptr;
        SystemClipboard* systemClipboard = nullptr;
    };

    CustomQuillController(RichDocument* document, std::function<void()> onEnterPressed,
                          TextSelection selection, Options options, QObject* parent = nullptr);
    CustomQuillController(RichDocument* document, std::function<void()> onEnterPressed,
                          TextSelection selection = {})
        : CustomQuillController(document, std::move(onEnterPressed), selection, Options{}) {}
    ~CustomQuillController() override;

    /// Every edit passes here: clean-up, Enter decision, "＃" mapping, toggled style and tag marking.
    bool replaceText(int index, int length, const EditData& data, std::optional<TextSelection> selection,
                     bool shouldNotifyListeners = true) override;
    void undo() override;
    void redo() override;
    void dispose();

    [[nodiscard]] bool isSmartPasting() const { return _isSmartPasting; }
    [[nodiscard]] Options& options() { return _options; }

    // Paste routing.
    /// The editor's paste command; true when handled.
    QCoro::Task<bool> clipboardPaste();
    /// An empty `plainText` means none given: the clipboard reader's text is used.
    QCoro::Task<> smartPaste(QString plainText = QString());
    bool pastePlainTextWithAppLogic(const QString& text);
    void replaceAllWithMarkdownText(const QString& markdown);
    /// Reads the clipboard reader: HTML there goes to the smart paste, else `text` is pasted.
    QCoro::Task<> handlePasteWithHtmlDetection(QString text);
    /// Starts a smart paste unless one is running.
    QCoro::Task<> handleSmartPaste();

    /// Composes `change` and places the selection, without the replace rules (paste routes use it).
    void insertDirect(int index, const EditData& data);

Q_SIGNALS:
    /// Undo and redo close the tag and note pop-ups (without their hide callbacks).
    void popupsCloseRequested();
    void isSmartPastingChanged();

private:
    void sanitizeTextInputReplace(int& index, int& length, EditData& data) const;
    void sanitizeWindowsEmbedTextReplacement(int& index, int& length, QString& text,
                                             std::optional<TextSelection>& selection) const;
    bool rangeTouchesEmbed(int index, int length) const;
    bool enterSends() const;
    bool replaceTextNormal(int index, int length, EditData data, std::optional<TextSelection> selection,
                           bool notify);
    void reapplyToggledStylesAfterInsert(const QString& inserted);
    void normalizeTagAttributesAroundEdit(int index, int insertedLength, bool notify);
    bool normalizeRange(int a, int b);
    bool formatTagAttributeIgnoringHistory(const Delta& change);
    void normalizeAfterHistoryChange();
    void handleHeaderDeleteFix(const DocumentChange& change);
    void removeMergedHeader(const QString& before, int p);

    bool tryPasteExternalHtml();
    bool tryPasteExternalMarkdownFile();
    void applyCustomPlainOrDeltaPaste(const QString& text, const Delta& copiedDelta,
                                      const QString& copiedPlain);
    void setSmartPasting(bool on);

    std::function<void()> _onEnterPressed;
    Options _options;
    bool _isSmartPasting = false;
    QMetaObject::Connection _documentChangeSubscription;
    QtSystemClipboard _qtClipboard;
    MonitorClipboardSource _monitorSource;
};

/// The editor view's length cap as a replace check: refuses growth beyond `limit` characters
/// (an embed counts 1) and reports the refusal text.
void installLengthCap(RichTextController* controller, std::function<int()> limit,
                      std::function<void(const QString& message)> onRefused);

}  // namespace vorlen::editor
