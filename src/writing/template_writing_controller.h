#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/result.h"
#include "models/content_bean.h"
#include "writing/government_writing_template.h"
#include "writing/government_writing_wire.h"

namespace vorlen {
class CancelToken;
}

namespace vorlen::writing {

class GovernmentDocumentController;
class GovernmentWritingDraftStore;
class GovernmentWritingService;

enum class GenerationStatus { idle, generating, recovering, complete, error };

/// What the template writing page takes from its host.
struct TemplateWritingDeps {
    /// Shared so that the commit started at the page's end can finish after it.
    std::shared_ptr<GovernmentWritingService> service;
    std::shared_ptr<GovernmentWritingDraftStore> drafts;
    /// A new note unique id (ULID and the user's namespace).
    std::function<QString()> createNoteUniqueId;
    /// Shows the generated note in the notes list; a failure carries the message to show.
    std::function<QCoro::Task<Result<void>>(ContentBean note)> openNotes;
    /// A note's content was saved: the listed note follows.
    std::function<void(QString noteUniqueId, QJsonArray operations, int wordCount, QString plainText)>
        onSavedNoteUpdated;
    std::function<void(QString eventId)> sendAction;
    /// "确认退出": true to leave a filled form.
    std::function<QCoro::Task<bool>()> confirmLeave;
    /// The regeneration dialog: the feedback, or none when closed.
    std::function<QCoro::Task<std::optional<QString>>()> askFeedback;
    /// "下载文档": the official-document Word export of the snapshot.
    std::function<QCoro::Task<>(ContentBean note)> downloadDocument;
    std::function<void(QString text)> copyText;
};

/// The state of the AI writing page: the template catalogue and the chosen template's form, the
/// generation (stream, recovery by polling, outcome), and the finished document with its drafts
/// and commit. Every wait re-checks the object and the run's serial before touching anything, so
/// a late answer of an abandoned run changes nothing.
class TemplateWritingController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int step READ step NOTIFY formChanged)
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY catalogueChanged)
    Q_PROPERTY(bool loadingTemplate READ isLoadingTemplate NOTIFY templateChanged)

public:
    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kDraftDelayMs = 900;
    static constexpr int kMaxFeedback = 3000;

    explicit TemplateWritingController(TemplateWritingDeps deps, bool active = true,
                                       QObject* parent = nullptr);
    ~TemplateWritingController() override;

    // Catalogue.
    [[nodiscard]] const std::optional<QList<GovernmentWritingTemplateSummary>>& templates() const {
        return _templates;
    }
    [[nodiscard]] const std::optional<QString>& templatesError() const { return _templatesError; }
    [[nodiscard]] QStringList categories() const;
    /// `_selectedCategory` when it is one of the categories, else the first.
    [[nodiscard]] QString effectiveCategory() const;
    [[nodiscard]] QString selectedCategory() const { return _selectedCategory.value_or(QString()); }
    [[nodiscard]] QList<GovernmentWritingTemplateSummary> visibleTemplates() const;
    QCoro::Task<> loadTemplates();
    void selectCategory(const QString& category);

    // Template and form.
    [[nodiscard]] const std::optional<GovernmentWritingTemplateSummary>& selectedTemplate() const {
        return _selectedTemplate;
    }
    [[nodiscard]] const std::optional<GovernmentWritingTemplate>& loadedTemplate() const { return _template; }
    [[nodiscard]] const std::optional<QString>& templateError() const { return _templateError; }
    [[nodiscard]] bool isLoadingTemplate() const { return _loadingTemplate; }
    [[nodiscard]] int selectedFormIndex() const { return _selectedFormIndex; }
    [[nodiscard]] const GovernmentWritingForm* currentForm() const;
    [[nodiscard]] int step() const { return _step; }
    [[nodiscard]] const QJsonObject& values() const { return _values; }
    [[nodiscard]] const QJsonObject& customValues() const { return _customValues; }
    [[nodiscard]] const QJsonObject& fieldErrors() const { return _fieldErrors; }
    [[nodiscard]] int formRevision() const { return _formRevision; }
    QCoro::Task<> selectTemplate(GovernmentWritingTemplateSummary summary);
    void reloadTemplate();
    void selectForm(int index);
    void updateValue(const QString& key, const QJsonValue& value);
    void updateCustomValue(const QString& key, const QString& text);
    /// Validates every field; false (with the toast and `firstInvalidField`) when any fails.
    bool validateForm();
    [[nodiscard]] bool hasChangedFormData() const;
    /// The example picker opens (its usage events).
    void examplePickerOpened() const {
        action("1237");
        action("1238");
    }
    /// A usage event of a view (the microphones).
    void sendAction(const QString& eventId) const {
        if (_deps.sendAction) {
            _deps.sendAction(eventId);
        }
    }
    /// The example picker closed with this example of that form.
    void applyExample(const QString& formId, const QString& exampleId);
    /// Back to the list (asks before leaving a filled form); true when it left.
    QCoro::Task<bool> backToTemplates();

    // Generation.
    [[nodiscard]] GenerationStatus generationStatus() const { return _status; }
    [[nodiscard]] const std::optional<QString>& generationError() const { return _generationError; }
    [[nodiscard]] GovernmentDocumentController* document() const { return _document.get(); }
    [[nodiscard]] const std::optional<QString>& completedNoteUniqueId() const {
        return _completedNoteUniqueId;
    }
    [[nodiscard]] const std::optional<QString>& completedGenerationId() const {
        return _completedGenerationId;
    }
    [[nodiscard]] const std::optional<QString>& requestId() const { return _requestId; }
    [[nodiscard]] const std::optional<QString>& pendingNoteUniqueId() const { return _pendingNoteUniqueId; }
    [[nodiscard]] bool hasUncommittedEdits() const { return _hasUncommittedEdits; }
    [[nodiscard]] bool isCommitting() const { return _isCommitting; }
    [[nodiscard]] bool isOpeningNotes() const { return _isOpeningNotes; }
    /// Unicode code points of the document's plain text.
    [[nodiscard]] int characterCount() const;
    /// A first generation (no source) or a regeneration of the finished document.
    void startGeneration(const QString& sourceGenerationId = {}, const QString& feedback = {});

    // The finished document.
    /// The editor's change callback.
    void documentEdited();
    /// Writes the edited document into its note; true when nothing is left to commit.
    QCoro::Task<bool> commitEditedDocument(bool showError = true, bool updateUi = true);
    QCoro::Task<> returnToForm();
    QCoro::Task<> showRegenerationDialog();
    void copyGeneratedText();
    QCoro::Task<> downloadDocument();
    QCoro::Task<> viewNotes();
    [[nodiscard]] std::optional<ContentBean> generatedNoteSnapshot() const;
    [[nodiscard]] QString documentTitle() const;

    [[nodiscard]] bool isActive() const { return _active; }
    void setActive(bool active);
    /// The window is closing: pending edits are committed without an error toast.
    void onWindowClose();

Q_SIGNALS:
    void activeChanged(bool active);
    void catalogueChanged();
    void templateChanged();
    /// Values, custom texts, errors, the form or the step changed.
    void formChanged();
    void generationChanged();
    /// After a failed validation: the first field with an error (the view scrolls to it).
    void firstInvalidField(const QString& key);

private:
    struct Snapshot {
        QString markdown;
        QJsonArray operations;
        QString noteUniqueId;
        QString sourceGenerationId;
        bool hasUncommittedEdits = false;
    };

    QCoro::Task<> runGeneration(quint64 serial, QJsonObject body, QPointer<CancelToken> token, bool first);
    void disconnectStream();
    void resetGenerationState();
    void resetFormValues();
    void enterBackgroundProcessing(quint64 serial);
    void schedulePoll(quint64 serial, bool immediate);
    QCoro::Task<> pollStatus(quint64 serial);
    void stopPolling();
    void finishGeneration(quint64 serial, const QString& generationId, const QString& noteUniqueId);
    void failGeneration(quint64 serial, const QString& message, bool returnToForm = false);
    void saveDraft();
    void action(const char* eventId) const;
    [[nodiscard]] bool current(quint64 serial) const { return serial == _serial; }

    TemplateWritingDeps _deps;
    bool _active = true;

    std::optional<QList<GovernmentWritingTemplateSummary>> _templates;
    std::optional<QString> _templatesError;
    std::optional<QString> _selectedCategory;
    std::optional<GovernmentWritingTemplateSummary> _selectedTemplate;
    std::optional<GovernmentWritingTemplate> _template;
    std::optional<QString> _templateError;
    bool _loadingTemplate = false;
    int _selectedFormIndex = 0;
    int _step = 0;
    QJsonObject _values;
    QJsonObject _customValues;
    QJsonObject _fieldErrors;
    int _formRevision = 0;

    std::unique_ptr<GovernmentDocumentController> _document;
    GenerationStatus _status = GenerationStatus::idle;
    QString _generatedMarkdown;
    std::optional<QString> _generationError;
    QPointer<CancelToken> _cancelToken;
    QTimer _pollTimer;
    bool _pollInFlight = false;
    quint64 _serial = 0;
    int _statusNotFoundCount = 0;
    std::optional<QString> _requestId;
    std::optional<QString> _pendingNoteUniqueId;
    std::optional<QString> _pendingGenerationId;
    std::optional<Snapshot> _regenerationSnapshot;
    std::optional<QString> _completedNoteUniqueId;
    std::optional<QString> _completedGenerationId;
    QTimer _draftTimer;
    int _documentRevision = 0;
    bool _hasUncommittedEdits = false;
    bool _isCommitting = false;
    /// The commit on its way: its document revision, and whether the controller's end handed a
    /// later revision to a commit of its own (then the one on its way leaves the draft and the
    /// listed note to that one).
    int _committingRevision = 0;
    std::shared_ptr<bool> _commitSuperseded;
    bool _isOpeningNotes = false;
};

}  // namespace vorlen::writing
