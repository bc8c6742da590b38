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
#include "assistant/file_attachments.h"
#include "transfer/transfer_task.h"

namespace vorlen {
class UploadManager;
}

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

/// Where attachments come from and go: the pickers, the copy into the data folder, the upload
/// queue, the signed-in user and the limits.
struct AttachmentDeps {
    /// One file filtered to the extensions; none on cancel.
    std::function<QCoro::Task<std::optional<QString>>(QStringList extensions)> pickFile;
    /// Images; none or empty on cancel.
    std::function<QCoro::Task<std::optional<QStringList>>()> pickImages;
    /// Copies a file into the data folder's "file" or "image" folder named by `id` plus its
    /// extension; the copy's path.
    std::function<QString(const QString& source, const QString& kind, const QString& id)> copyIn;
    /// The upload queue whose task events are listened to.
    UploadManager* uploads = nullptr;
    /// Queues an upload; `uploads->addTask` when not set.
    std::function<void(const UploadTask&)> addUpload;
    /// The user's data folder (task paths are relative to it).
    QString homePath;
    std::function<QString()> userId;
    std::function<AppEnvironment()> environment;
    std::function<AiAssistantFileLimitConfig()> limits;
    std::shared_ptr<AiAssistantFileMetadataReader> metadata;
    /// A fresh attachment id.
    std::function<QString()> newId;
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

    void setAssistant(AiAssistantLogic* logic);
    void setPopups(AssistantPopups* popups) { _popups = popups; }
    void setAttachmentDeps(AttachmentDeps deps) { _attach = std::move(deps); }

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

    /// Notes handed in by the host (their unique ids): each stored note that is uploaded or
    /// synced joins the attachments, removable; others are skipped.
    void initOutData(const QStringList& noteIds);
    /// Adds an attachment as it is (a note, or one already uploaded).
    void addAttachment(const ContentAnalysi& attachment);
    QCoro::Task<> selectFile();
    QCoro::Task<> selectPhoto();
    void removeSelectedFile(const ContentAnalysi& attachment);
    /// An event of an attachment's upload task.
    void onUploadEvent(const QString& fileId, const UploadTask& task);
    [[nodiscard]] bool isPreparing(const QString& fileId) const { return _preparations.contains(fileId); }
    [[nodiscard]] std::optional<AiAssistantAttachmentPreparation> preparation(const QString& fileId) const {
        const auto it = _preparations.constFind(fileId);
        return it == _preparations.constEnd() ? std::nullopt : std::optional(*it);
    }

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
    void startAttachmentUpload(const ContentAnalysi& attachment, const QString& localPath);
    QCoro::Task<> calculateAttachmentMd5(QString fileId, QString localPath);
    void completeAttachmentIfReady(const QString& fileId);
    void updateUploadError(const QString& fileId);
    void dropUploadListener(const QString& fileId);

    AssistantDeps _deps;
    std::optional<AiAssistantTypeModel> _typeModel;
    AiAssistantLogic* _logic = nullptr;
    QPointer<QObject> _logicGuard;
    [[nodiscard]] AiAssistantLogic* assistant() const { return _logicGuard ? _logic : nullptr; }
    AssistantPopups* _popups = nullptr;
    QString _text;
    bool _deepThinking = false;
    bool _scopeNetwork = false;
    bool _scopeNote = true;
    bool _answering = false;
    bool _unfocused = true;
    bool _inputFocused = false;
    ContentAnalysiList _selected;
    AttachmentDeps _attach;
    QHash<QString, AiAssistantAttachmentPreparation> _preparations;
    QHash<QString, QMetaObject::Connection> _uploadListeners;
    bool _closed = false;
};

}  // namespace vorlen::assistant
