#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "assistant/assistant_deps.h"
#include "assistant/assistant_enums.h"
#include "assistant/dialogue_models.h"

namespace vorlen::assistant {

class AiAssistantLogic;

/// The pop-ups the input bar opens; the assistant's later views fill them.
class AssistantPopups {
public:
    virtual ~AssistantPopups() = default;
    /// The attach menu: a file, images or notes.
    virtual void showFunctionMenu() = 0;
    /// The scope pop-up; it sets the scope toggles on the bar.
    virtual void showScopeSetting() = 0;
    /// The note selection with the pre-selected unique ids; `confirm` gets the chosen notes.
    virtual void showNoteSelection(const QStringList& preselected,
                                   std::function<void(const ContentAnalysiList&)> confirm) = 0;
};

/// The controller of the input bar: the question text, the send-or-stop button, the toggles
/// and the attachments of the next question with their upload.
class AiAssistantBottomBarLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDeepThinking READ isDeepThinking NOTIFY deepThinkingChanged)
    Q_PROPERTY(
        bool isScopeWholeNetwork READ isScopeWholeNetwork WRITE setScopeWholeNetwork NOTIFY scopeChanged)
    Q_PROPERTY(bool isScopeWholeNote READ isScopeWholeNote WRITE setScopeWholeNote NOTIFY scopeChanged)
    Q_PROPERTY(bool isAnswering READ isAnswering NOTIFY answeringChanged)
    Q_PROPERTY(bool isInputUnfocused READ isInputUnfocused NOTIFY inputFocusChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    AiAssistantBottomBarLogic(AssistantDeps deps, std::optional<AiAssistantTypeModel> typeModel,
                              QObject* parent = nullptr);
    ~AiAssistantBottomBarLogic() override;

    void setAssistant(AiAssistantLogic* logic) { _logic = logic; }
    void setPopups(AssistantPopups* popups) { _popups = popups; }

    void onInit();
    void onClose();
    [[nodiscard]] bool isClosed() const { return _closed; }

    [[nodiscard]] bool isDeepThinking() const { return _deepThinking; }
    [[nodiscard]] bool isScopeWholeNetwork() const { return _scopeNetwork; }
    [[nodiscard]] bool isScopeWholeNote() const { return _scopeNote; }
    void setScopeWholeNetwork(bool on);
    void setScopeWholeNote(bool on);
    [[nodiscard]] bool isAnswering() const { return _answering; }
    [[nodiscard]] bool isInputUnfocused() const { return _unfocused; }
    [[nodiscard]] QString text() const { return _text; }
    void setText(const QString& text);
    /// The field's focus as the view reports it.
    void setInputFocused(bool focused);

    /// 3 both scopes, 2 the web only, 1 all notes only, 0 neither.
    [[nodiscard]] int searchScope() const;
    [[nodiscard]] const ContentAnalysiList& selectedList() const { return _selected; }
    [[nodiscard]] bool isFilesUploading() const;
    [[nodiscard]] bool isFilesUploadFailed() const;
    [[nodiscard]] int selectedImageCount() const;
    void clearSelected();

    /// A key-down in the field: Enter without Shift and without a composition sends; true when
    /// the key was handled.
    bool handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool composing);
    void onSubmitted();
    void sendOrStopClick();
    void clearQuestionCondition();
    void setStopAnswer();
    void setAnswering(bool on);
    void clickDeepThinking();
    void clickScopeSetting();
    void clickBottomFunctions();
    void showNoteSelectionSheet();

    /// Adds an attachment (a picked file or image already copied in, or a note).
    void addAttachment(const ContentAnalysi& attachment);
    void removeSelectedFile(const ContentAnalysi& attachment);

Q_SIGNALS:
    void deepThinkingChanged();
    void scopeChanged();
    void answeringChanged();
    void inputFocusChanged();
    void textChanged();
    void selectedChanged();
    /// The view takes the keyboard focus from the field, or gives it.
    void unfocusRequested();
    void focusRequested();

private:
    void toast(const QString& text) const;
    void action(const QString& code) const;
    void requestInputFocus();
    [[nodiscard]] qsizetype indexOfAttachment(const QString& fileId) const;

    AssistantDeps _deps;
    std::optional<AiAssistantTypeModel> _typeModel;
    AiAssistantLogic* _logic = nullptr;  // made and destroyed together
    AssistantPopups* _popups = nullptr;
    QString _text;
    bool _deepThinking = false;
    bool _scopeNetwork = false;
    bool _scopeNote = true;
    bool _answering = false;
    bool _unfocused = true;
    bool _inputFocused = false;
    ContentAnalysiList _selected;
    bool _closed = false;
};

}  // namespace vorlen::assistant
