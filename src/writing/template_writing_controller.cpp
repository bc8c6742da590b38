/*
 * Drives a page where a chosen template's form becomes a generated document saved as a note. A
 * valid form, or feedback on a finished document, becomes one request whose text streams into a
 * single document object. If the stream breaks off without a final answer, or the page goes
 * inactive, the run changes to polling its status by request id until it succeeds or fails.
 * Starting or resetting a run raises `_serial`, so generation code that resumes with an older
 * number returns without touching the new state. Edits left over when the page ends are sent by a
 * coroutine that does not need the page.
 */
#include "writing/template_writing_controller.h"

#include <QJsonArray>

#include <algorithm>

#include "foundation/http/cancel_token.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ulid.h"
#include "writing/government_document_controller.h"
#include "writing/government_writing_draft_store.h"
#include "writing/government_writing_service.h"
#include "writing/template_writing_rules.h"
#include "writing/writing_json.h"

namespace vorlen::writing {

namespace rules = writing_rules;

namespace {

// Turns an empty id into no id, so a later check for a value is also a check for a usable one.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

/// The commit started when the page ends: it holds what it writes by value and the services by
/// share, so it touches nothing of the page.
QCoro::Task<> commitDetached(std::shared_ptr<GovernmentWritingService> service,
                             std::shared_ptr<GovernmentWritingDraftStore> drafts,
                             std::function<void(QString, QJsonArray, int, QString)> onSaved, QString noteId,
                             QJsonArray operations, int wordCount, QString plainText) {
    // The draft is written before the request and removed only after it succeeds, so a commit that
    // fails, or never finishes, leaves the edits on disk under the note's id.
    if (drafts) {
        (void)drafts->save(noteId, operations);
    }
    auto saving = service->saveNoteContent(noteId, wordCount, operations);
    const WritingResult<> saved = co_await saving;
    if (!saved.ok()) {
        LogUtils::i(QStringLiteral("writing: the closing commit of a document failed, code %1")
                        .arg(saved.error().exception.code));
        co_return;
    }
    if (onSaved) {
        onSaved(noteId, operations, wordCount, plainText);
    }
    if (drafts) {
        (void)drafts->remove(noteId);
    }
}

}  // namespace

TemplateWritingController::TemplateWritingController(TemplateWritingDeps deps, bool active, QObject* parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _active(active),
      _document(std::make_unique<GovernmentDocumentController>()) {
    // No slot is connected to this timer here: `schedulePoll` connects one for each wait, because
    // the slot must carry the serial of the run it polls for.
    _pollTimer.setSingleShot(true);
    _draftTimer.setSingleShot(true);
    _draftTimer.setInterval(kDraftDelayMs);
    connect(&_draftTimer, &QTimer::timeout, this, &TemplateWritingController::saveDraft);
    if (_active) {
        action("1191");
    }
    QCoro::Task<> loading = loadTemplates();
    Q_UNUSED(loading);
}

TemplateWritingController::~TemplateWritingController() {
    // Raised before the stream is cancelled. A `QPointer` to this object stays non-null until
    // `~QObject`, so if cancelling resumes a waiting coroutine at once, only the changed serial
    // makes it stop.
    ++_serial;
    disconnectStream();
    stopPolling();
    _draftTimer.stop();
    // Edits not yet sent, or made while a commit was on its way, go out on copies; the commit on
    // its way then leaves the draft and the listed note to this one.
    const bool later = !_isCommitting || _documentRevision != _committingRevision;
    // A commit already on its way covers the edits only if the document has not changed since.
    // With `_committingRevision` 4 and `_documentRevision` 4 nothing more is sent; with
    // `_documentRevision` 5 the later text goes out in a commit of its own. Without a completed
    // note id there is no note to write to.
    if (_completedNoteUniqueId && _hasUncommittedEdits && _deps.service && later) {
        // The flag is held by shared pointer, so the commit on its way can still read it after
        // this object is gone.
        if (_isCommitting && _commitSuperseded) {
            *_commitSuperseded = true;
        }
        const QString plain = _document->plainText();
        QCoro::Task<> commit =
            commitDetached(_deps.service, _deps.drafts, _deps.onSavedNoteUpdated, *_completedNoteUniqueId,
                           _document->operations(), int(writing_json::codePoints(plain)), plain);
        Q_UNUSED(commit);
    }
}

void TemplateWritingController::action(const char* eventId) const {
    if (_deps.sendAction) {
        _deps.sendAction(QString::fromLatin1(eventId));
    }
}

// ---- Catalogue ----

QStringList TemplateWritingController::categories() const {
    return _templates ? rules::categoriesOf(*_templates) : QStringList();
}

QString TemplateWritingController::effectiveCategory() const {
    const QStringList all = categories();
    if (_selectedCategory && all.contains(*_selectedCategory)) {
        return *_selectedCategory;
    }
    // The fallback is worked out on each call and not stored, so `_selectedCategory` may name a
    // category the list lacks. With no categories at all the result is still a usable name,
    // `kOtherCategory`.
    return all.isEmpty() ? rules::kOtherCategory : all.first();
}

QList<GovernmentWritingTemplateSummary> TemplateWritingController::visibleTemplates() const {
    QList<GovernmentWritingTemplateSummary> out;
    if (!_templates) {
        return out;
    }
    const QString category = effectiveCategory();
    for (const GovernmentWritingTemplateSummary& t : *_templates) {
        if (rules::categoryOf(t) == category) {
            out << t;
        }
    }
    return out;
}

// `_templates` has three states: no value while loading, a list after success, and an empty list
// together with `_templatesError` after a failure. Views are told at the start and at the end, so
// both changes show.
QCoro::Task<> TemplateWritingController::loadTemplates() {
    _templates.reset();
    _templatesError.reset();
    Q_EMIT catalogueChanged();
    QPointer<TemplateWritingController> self(this);
    // The coroutine keeps its own share of the service, so the request can finish even if the
    // controller, and `_deps` with it, is destroyed during the wait.
    std::shared_ptr<GovernmentWritingService> service = _deps.service;
    auto loading = service->loadTemplates();
    const WritingResult<QList<GovernmentWritingTemplateSummary>> result = co_await loading;
    if (!self) {
        co_return;
    }
    if (result.ok()) {
        _templates = result.value();
        _selectedCategory = rules::initialCategory(*_templates);
    } else {
        _templates = QList<GovernmentWritingTemplateSummary>();
        _templatesError = rules::errorMessage(result.error(), QStringLiteral("模板加载失败，请稍后重试"));
    }
    Q_EMIT catalogueChanged();
}

void TemplateWritingController::selectCategory(const QString& category) {
    // Compared with the category in effect, not the stored one, so choosing the category already
    // shown by fallback sends no event and no signal.
    if (category == effectiveCategory()) {
        return;
    }
    action("1192");
    _selectedCategory = category;
    Q_EMIT catalogueChanged();
}

// ---- Template and form ----

const GovernmentWritingForm* TemplateWritingController::currentForm() const {
    // The returned pointer leads into `_template`, so it must not be kept across a wait or past a
    // change of template. Callers have to handle null, which also covers a template without forms.
    if (!_template || _selectedFormIndex < 0 || _selectedFormIndex >= _template->forms.size()) {
        return nullptr;
    }
    return &_template->forms.at(_selectedFormIndex);
}

// The summary is taken by value because the coroutine uses it after the wait, and because
// `reloadTemplate` passes the very `_selectedTemplate` that is assigned here.
QCoro::Task<> TemplateWritingController::selectTemplate(GovernmentWritingTemplateSummary summary) {
    action("1193");
    disconnectStream();
    _selectedTemplate = summary;
    _template.reset();
    _templateError.reset();
    _loadingTemplate = true;
    resetGenerationState();
    Q_EMIT templateChanged();
    Q_EMIT generationChanged();
    QPointer<TemplateWritingController> self(this);
    std::shared_ptr<GovernmentWritingService> service = _deps.service;
    auto loading = service->loadTemplate(summary.templateCode);
    const WritingResult<GovernmentWritingTemplate> result = co_await loading;
    // Answers are matched by template code. If A is chosen and then B, A's late answer finds B
    // selected and is dropped; after a return to the list nothing is selected, so it is dropped
    // too.
    if (!self || !_selectedTemplate || _selectedTemplate->templateCode != summary.templateCode) {
        co_return;
    }
    _loadingTemplate = false;
    if (result.ok()) {
        _template = result.value();
        _selectedFormIndex = 0;
        _step = 0;
        resetFormValues();
    } else {
        _templateError = rules::errorMessage(result.error(), QStringLiteral("模板详情加载失败，请稍后重试"));
    }
    Q_EMIT templateChanged();
    Q_EMIT formChanged();
}

void TemplateWritingController::reloadTemplate() {
    if (_selectedTemplate) {
        QCoro::Task<> loading = selectTemplate(*_selectedTemplate);
        Q_UNUSED(loading);
    }
}

void TemplateWritingController::selectForm(int index) {
    if (index == _selectedFormIndex || !_template || index < 0 || index >= _template->forms.size()) {
        return;
    }
    action("1194");
    disconnectStream();
    _selectedFormIndex = index;
    _step = 0;
    resetGenerationState();
    resetFormValues();
    Q_EMIT formChanged();
    Q_EMIT generationChanged();
}

// Values, custom texts and errors are replaced together, since errors or custom texts of one form
// have no meaning for another. Without a form all three are empty.
void TemplateWritingController::resetFormValues() {
    const GovernmentWritingForm* form = currentForm();
    _values = form ? rules::defaultValues(*form) : QJsonObject();
    _customValues = QJsonObject();
    _fieldErrors = QJsonObject();
}

void TemplateWritingController::updateValue(const QString& key, const QJsonValue& value) {
    _values.insert(key, value);
    const GovernmentWritingForm* form = currentForm();
    if (form) {
        for (const GovernmentWritingField& field : form->fields()) {
            // A custom text is kept only while the field's value still selects the custom choice.
            // Otherwise a text typed earlier would stay in `_customValues` and be sent with the
            // request.
            if (field.key == key && !selectsCustomize(field, value)) {
                _customValues.remove(key);
            }
        }
    }
    _fieldErrors.remove(key);
    Q_EMIT formChanged();
}

void TemplateWritingController::updateCustomValue(const QString& key, const QString& text) {
    _customValues.insert(key, text);
    _fieldErrors.remove(key);
    Q_EMIT formChanged();
}

bool TemplateWritingController::validateForm() {
    const GovernmentWritingForm* form = currentForm();
    if (!form) {
        return false;
    }
    QJsonObject errors;
    // Remembered separately because `QJsonObject` orders its keys by name, so the first key in
    // `errors` need not be the first failing field of the form.
    QString first;
    for (const GovernmentWritingField& field : form->fields()) {
        if (const std::optional<QString> error = rules::validateField(field, _values, _customValues)) {
            errors.insert(field.key, *error);
            if (first.isEmpty()) {
                first = field.key;
            }
        }
    }
    _fieldErrors = errors;
    Q_EMIT formChanged();
    if (errors.isEmpty()) {
        return true;
    }
    ToastUtil::showWaringToast(QStringLiteral("请检查并完善填写内容"));
    Q_EMIT firstInvalidField(first);
    return false;
}

bool TemplateWritingController::hasChangedFormData() const {
    const GovernmentWritingForm* form = currentForm();
    return form && rules::hasChangedFormData(*form, _values, _customValues);
}

void TemplateWritingController::applyExample(const QString& formId, const QString& exampleId) {
    const GovernmentWritingForm* form = currentForm();
    // The picker names the form it was opened for; if another form is current by the time it
    // closes, the example is ignored.
    if (!form || form->id != formId) {
        return;
    }
    const QList<GovernmentWritingExample> examples = form->validExamples();
    const auto it =
        std::find_if(examples.begin(), examples.end(),
                     [&exampleId](const GovernmentWritingExample& e) { return e.id == exampleId; });
    if (it == examples.end()) {
        return;
    }
    // Starts from the defaults, so a field the example does not mention goes back to its default
    // instead of keeping what the user had typed.
    resetFormValues();
    for (auto v = it->values.begin(); v != it->values.end(); ++v) {
        _values.insert(v.key(), v.value());
    }
    for (auto v = it->customValues.begin(); v != it->customValues.end(); ++v) {
        _customValues.insert(v.key(), v.value());
    }
    // Typing through `updateValue` or `updateCustomValue` leaves this count alone, so a change in
    // it tells a view that the values were replaced as a whole.
    ++_formRevision;
    Q_EMIT formChanged();
    action("1239");
    ToastUtil::showSuccessToast(QStringLiteral("已填入示例，可继续修改"));
}

QCoro::Task<bool> TemplateWritingController::backToTemplates() {
    QPointer<TemplateWritingController> self(this);
    // The question is asked only on the form step, with changed data and no stream running. When
    // the host gives no `confirmLeave`, the page leaves at once.
    if (_status != GenerationStatus::generating && _step == 0 && hasChangedFormData() && _deps.confirmLeave) {
        auto asking = _deps.confirmLeave();
        const bool leave = co_await asking;
        if (!self || !leave) {
            co_return false;
        }
    }
    disconnectStream();
    _selectedTemplate.reset();
    _template.reset();
    _templateError.reset();
    _loadingTemplate = false;
    resetGenerationState();
    Q_EMIT templateChanged();
    Q_EMIT generationChanged();
    co_return true;
}

// ---- Generation ----

int TemplateWritingController::characterCount() const {
    return int(writing_json::codePoints(_document->plainText()));
}

void TemplateWritingController::startGeneration(const QString& sourceGenerationId, const QString& feedback) {
    if (_status == GenerationStatus::generating || _status == GenerationStatus::recovering || !_template ||
        !currentForm()) {
        return;
    }
    const bool regeneration = !sourceGenerationId.isEmpty();
    std::optional<Snapshot> snapshot;
    const QString trimmedFeedback = feedback.trimmed();
    if (regeneration) {
        // A regeneration needs a finished note, the id of exactly that generation, and feedback
        // that is not blank. Length is counted in code points after trimming: 3000 pass, 3001 are
        // refused. Refusals are silent.
        if (_status != GenerationStatus::complete || _completedNoteUniqueId.value_or(QString()).isEmpty() ||
            sourceGenerationId != _completedGenerationId || trimmedFeedback.isEmpty() ||
            writing_json::codePoints(trimmedFeedback) > kMaxFeedback) {
            return;
        }
        // Taken before the state below is cleared, so a failed regeneration can put the old
        // document back. The operations are kept beside the markdown because edits made in the
        // document are not in `_generatedMarkdown`.
        snapshot = Snapshot{_generatedMarkdown, _document->operations(), *_completedNoteUniqueId,
                            sourceGenerationId, _hasUncommittedEdits};
    } else if (!validateForm()) {
        return;
    }
    action(regeneration ? "1196" : "1195");
    disconnectStream();
    stopPolling();
    // From here on, code still waiting for an earlier run sees a different serial and gives up.
    // The new number is passed along to all steps of this run.
    const quint64 serial = ++_serial;
    auto* token = new CancelToken(this);
    const QString requestId = Ulid::generate();
    const QString noteId = _deps.createNoteUniqueId ? _deps.createNoteUniqueId() : Ulid::generate();
    _cancelToken = token;
    _step = 1;
    _status = GenerationStatus::generating;
    _generatedMarkdown.clear();
    _generationError.reset();
    _completedNoteUniqueId.reset();
    _completedGenerationId.reset();
    _requestId = requestId;
    _pendingNoteUniqueId = noteId;
    // Stays empty until the stream or a status answer names the generation; `runGeneration` uses
    // that to decide whether an error is final.
    _pendingGenerationId.reset();
    _regenerationSnapshot = snapshot;
    _statusNotFoundCount = 0;
    _hasUncommittedEdits = false;
    _draftTimer.stop();
    _document->replaceMarkdown(QString());
    Q_EMIT formChanged();
    Q_EMIT generationChanged();

    // A first generation sends the template, its version, the form and both sets of values. A
    // regeneration sends only the source generation and the feedback.
    QJsonObject body{{"request_id", requestId}, {"note_unique_id", noteId}};
    if (regeneration) {
        body.insert("source_generation_id", sourceGenerationId);
        body.insert("feedback", trimmedFeedback);
    } else {
        body.insert("template_code", _template->templateCode);
        body.insert("template_version", _template->version);
        body.insert("form_id", currentForm()->id);
        body.insert("values", _values);
        body.insert("custom_values", _customValues);
    }
    QCoro::Task<> run = runGeneration(serial, body, token, !regeneration);
    Q_UNUSED(run);
}

QCoro::Task<> TemplateWritingController::runGeneration(quint64 serial, QJsonObject body,
                                                       QPointer<CancelToken> token, bool first) {
    QPointer<TemplateWritingController> self(this);
    const QString proposedNoteId = body.value("note_unique_id").toString();
    // Checked by both callbacks, since a piece may still arrive after the run was cancelled or
    // replaced, or after the controller is gone.
    const auto live = [self, serial, token] {
        return self && self->current(serial) && token && !token->isCancelled();
    };
    GenerationStream::DeltaCallback onDelta = [self, live](const QString& piece) {
        if (!live()) {
            return;
        }
        self->_generatedMarkdown += piece;
        // The document is rebuilt from all text so far, because a piece may end in the middle of
        // markdown syntax: "# Ti" followed by "tle" has to be read as "# Title".
        self->_document->replaceMarkdown(self->_generatedMarkdown);
        Q_EMIT self->generationChanged();
    };
    GenerationStream::MetaCallback onMeta = [self, live](const QString& generationId,
                                                         const std::optional<QString>& noteId) {
        if (!live()) {
            return;
        }
        self->_pendingGenerationId = generationId;
        if (noteId && !noteId->isEmpty()) {
            self->_pendingNoteUniqueId = *noteId;
        }
    };
    std::shared_ptr<GovernmentWritingService> service = _deps.service;
    auto generating = service->generate(body, token, onMeta, onDelta);
    const WritingResult<GovernmentWritingGenerationResult> result = co_await generating;
    if (!self || !self->current(serial)) {
        co_return;
    }
    const bool cancelled = !token || token->isCancelled();
    // Cleared only if it is still this run's token; `disconnectStream` may have emptied it
    // already.
    if (self->_cancelToken == token) {
        self->_cancelToken.clear();
    }
    if (token) {
        token->deleteLater();
    }
    if (result.ok() && !cancelled) {
        const GovernmentWritingGenerationResult done = result.value();
        if (!done.noteSaved) {
            // The note may still be saved by the server: the status settles it.
            self->enterBackgroundProcessing(serial);
            co_return;
        }
        const QString generationId =
            done.generationId.value_or(self->_pendingGenerationId.value_or(QString()));
        // The note id comes from the result if it has one, then from the stream's metadata, and
        // last from the id proposed in the request.
        const QString noteId =
            done.noteUniqueId.value_or(self->_pendingNoteUniqueId.value_or(proposedNoteId));
        self->finishGeneration(serial, generationId, noteId);
        co_return;
    }
    // A cancelled stream is no failure and shows no error. If the run has moved to recovery,
    // polling takes it on; otherwise whoever cancelled it sets the next state.
    if (result.ok() || cancelled || result.error().cancelled) {
        if (self->_status == GenerationStatus::recovering) {
            self->schedulePoll(serial, true);
        }
        co_return;
    }
    const GovernmentWritingException error = result.error().exception;
    const bool knownGeneration = !self->_pendingGenerationId.value_or(QString()).isEmpty();
    // Codes 400, 404 and 460 end the run. A 409 or a 5xx ends it only while no generation id is
    // known: a 503 before the metadata fails, while a 503 after it leads to polling, since the
    // generation exists and may still finish. Any other error is polled as well.
    if (error.code == 400 || error.code == 404 || error.code == 460) {
        const bool back = first && error.code == 400;
        self->failGeneration(serial, error.message, back);
        if (back) {
            // Going back to the form clears `_generationError`, so this toast is what tells the
            // user why.
            ToastUtil::showErrorToast(error.message);
        }
    } else if ((error.code == 409 || error.code >= 500) && !knownGeneration) {
        self->failGeneration(serial, error.message);
    } else {
        self->enterBackgroundProcessing(serial);
    }
}

void TemplateWritingController::disconnectStream() {
    if (_cancelToken) {
        CancelToken* token = _cancelToken;
        // Emptied before `cancel()`, so code that runs in answer to the cancelling finds no token
        // and does not cancel twice.
        _cancelToken.clear();
        token->cancel();
    }
}

void TemplateWritingController::stopPolling() {
    _pollTimer.stop();
    // Stopping the timer is not enough: each `schedulePoll` adds a connection, and without this
    // one timeout would start a poll for every earlier wait, old serials included.
    _pollTimer.disconnect(this);
}

void TemplateWritingController::resetGenerationState() {
    ++_serial;
    stopPolling();
    // Must be cleared here, because a poll of the abandoned run leaves the flag alone when it
    // returns, and a set flag would block polling for the next run. No signal is emitted in this
    // method; callers do that once their own state is set.
    _pollInFlight = false;
    _status = GenerationStatus::idle;
    _generatedMarkdown.clear();
    _generationError.reset();
    _completedNoteUniqueId.reset();
    _completedGenerationId.reset();
    _requestId.reset();
    _pendingNoteUniqueId.reset();
    _pendingGenerationId.reset();
    _regenerationSnapshot.reset();
    _draftTimer.stop();
    _documentRevision = 0;
    _hasUncommittedEdits = false;
    _isCommitting = false;
    _document->replaceMarkdown(QString());
    _document->clearHistory();
}

void TemplateWritingController::enterBackgroundProcessing(quint64 serial) {
    // Polling asks by request id, so a run without one cannot be recovered.
    if (!current(serial) || !_requestId) {
        return;
    }
    // Done while the status is still `generating`, so a stream coroutine resumed by the cancelling
    // just ends, and the poll is started once, below.
    disconnectStream();
    if (_status != GenerationStatus::recovering) {
        _status = GenerationStatus::recovering;
        _generationError.reset();
        Q_EMIT generationChanged();
    }
    schedulePoll(serial, true);
}

void TemplateWritingController::schedulePoll(quint64 serial, bool immediate) {
    if (!current(serial) || _status != GenerationStatus::recovering || _pollInFlight) {
        return;
    }
    stopPolling();
    if (immediate) {
        QCoro::Task<> polling = pollStatus(serial);
        Q_UNUSED(polling);
        return;
    }
    connect(&_pollTimer, &QTimer::timeout, this, [this, serial] {
        QCoro::Task<> polling = pollStatus(serial);
        Q_UNUSED(polling);
    });
    _pollTimer.start(kPollIntervalMs);
}

QCoro::Task<> TemplateWritingController::pollStatus(quint64 serial) {
    if (!current(serial) || !_requestId || _status != GenerationStatus::recovering || _pollInFlight) {
        co_return;
    }
    _pollInFlight = true;
    QPointer<TemplateWritingController> self(this);
    std::shared_ptr<GovernmentWritingService> service = _deps.service;
    auto loading = service->loadGenerationStatus(*_requestId);
    const WritingResult<GovernmentWritingGenerationStatus> result = co_await loading;
    if (!self) {
        co_return;
    }
    if (!current(serial) || _status != GenerationStatus::recovering) {
        // The flag is cleared only for the current run; under a newer serial it may already belong
        // to that run's own poll.
        if (current(serial)) {
            _pollInFlight = false;
        }
        co_return;
    }
    _pollInFlight = false;
    if (result.ok()) {
        const GovernmentWritingGenerationStatus answer = result.value();
        _statusNotFoundCount = 0;
        if (!answer.generationId.isEmpty()) {
            _pendingGenerationId = answer.generationId;
        }
        if (!answer.noteUniqueId.isEmpty()) {
            _pendingNoteUniqueId = answer.noteUniqueId;
        }
        // The status carries the whole output, so it replaces the partly streamed text instead of
        // being added to it. An empty output leaves that text in place.
        if (!answer.outputMarkdown.isEmpty() && answer.outputMarkdown != _generatedMarkdown) {
            _generatedMarkdown = answer.outputMarkdown;
            _document->replaceMarkdown(_generatedMarkdown);
            Q_EMIT generationChanged();
        }
        if (answer.isSucceeded()) {
            finishGeneration(serial, _pendingGenerationId.value_or(QString()),
                             _pendingNoteUniqueId.value_or(QString()));
            co_return;
        }
        if (!answer.isProcessing()) {
            failGeneration(serial, answer.errorMessage.isEmpty() ? QStringLiteral("生成失败，请稍后重试")
                                                                 : answer.errorMessage);
            co_return;
        }
    } else if (!result.error().cancelled && result.error().exception.code == 404) {
        // The request may not be known yet when the first poll goes out, so two 404 answers are
        // tolerated and the third fails the run. A successful answer resets the count, while other
        // errors neither add to it nor reset it: 404, 500, 404, 404 ends here.
        if (++_statusNotFoundCount >= 3) {
            failGeneration(serial, QStringLiteral("生成任务未成功创建，请重试"));
            co_return;
        }
    }
    // Checked again because a slot on `generationChanged` may have changed the run in the
    // meantime. Errors other than the third 404 also end up here and are simply tried again after
    // the interval.
    if (current(serial) && _status == GenerationStatus::recovering && !_pollTimer.isActive()) {
        schedulePoll(serial, false);
    }
}

void TemplateWritingController::finishGeneration(quint64 serial, const QString& generationId,
                                                 const QString& noteUniqueId) {
    if (!current(serial)) {
        return;
    }
    action("1197");
    stopPolling();
    _document->clearHistory();
    _status = GenerationStatus::complete;
    _completedNoteUniqueId = nonEmpty(noteUniqueId);
    // With no id stored, no source id can match in `startGeneration`, so such a document cannot be
    // regenerated.
    _completedGenerationId = nonEmpty(generationId);
    _requestId.reset();
    _pendingNoteUniqueId.reset();
    _pendingGenerationId.reset();
    _regenerationSnapshot.reset();
    _generationError.reset();
    _hasUncommittedEdits = false;
    Q_EMIT generationChanged();
    if (_active) {
        ToastUtil::showSuccessToast(QStringLiteral("生成完成，已保存为笔记"));
    }
}

void TemplateWritingController::failGeneration(quint64 serial, const QString& message, bool returnToForm) {
    if (!current(serial)) {
        return;
    }
    action("1200");
    stopPolling();
    // A failed regeneration comes first, whatever `returnToForm` says: the earlier document
    // returns as `complete`, with the error set beside it. Its uncommitted flag returns too, so
    // edits not yet sent still count as unsent.
    if (_regenerationSnapshot) {
        const Snapshot snapshot = *_regenerationSnapshot;
        _document->setDelta(editor::Delta::fromJson(snapshot.operations));
        _status = GenerationStatus::complete;
        _generatedMarkdown = snapshot.markdown;
        _completedNoteUniqueId = snapshot.noteUniqueId;
        _completedGenerationId = snapshot.sourceGenerationId;
        _hasUncommittedEdits = snapshot.hasUncommittedEdits;
        _generationError = message;
    } else if (returnToForm) {
        _step = 0;
        _status = GenerationStatus::idle;
        _generationError.reset();
    } else {
        _status = GenerationStatus::error;
        _generationError = message;
    }
    _requestId.reset();
    _pendingNoteUniqueId.reset();
    _pendingGenerationId.reset();
    _regenerationSnapshot.reset();
    Q_EMIT formChanged();
    Q_EMIT generationChanged();
}

// ---- Activity and window ----

void TemplateWritingController::setActive(bool active) {
    if (_active == active) {
        return;
    }
    _active = active;
    Q_EMIT activeChanged(active);
    if (active) {
        action("1191");
        return;
    }
    // Leaving the page does not end a generation: the stream is dropped and polling follows the
    // same request. A run already recovering goes on polling, and edits are committed without an
    // error toast.
    if (_status == GenerationStatus::generating) {
        disconnectStream();
        enterBackgroundProcessing(_serial);
    } else if (_hasUncommittedEdits) {
        QCoro::Task<bool> commit = commitEditedDocument(false);
        Q_UNUSED(commit);
    }
}

void TemplateWritingController::onWindowClose() {
    // The task is not waited for. If the controller is destroyed while it runs, the destructor
    // compares revisions and sends only what that commit did not include.
    if (_hasUncommittedEdits) {
        QCoro::Task<bool> commit = commitEditedDocument(false);
        Q_UNUSED(commit);
    }
}

}  // namespace vorlen::writing
