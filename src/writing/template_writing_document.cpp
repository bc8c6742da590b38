// The finished document of the template writing page: drafts after edits, the commit into its
// note, and the actions of the generation view.
#include <QJsonArray>

#include "foundation/toast_util.h"
#include "writing/government_document_controller.h"
#include "writing/government_writing_draft_store.h"
#include "writing/government_writing_service.h"
#include "writing/template_writing_controller.h"
#include "writing/template_writing_rules.h"
#include "writing/writing_json.h"

namespace vorlen::writing {

// Counts edits only once a generation is complete, so changes written to the document while it is
// still streaming never become drafts. The revision rises on each edit, which lets a running
// commit notice newer content.
void TemplateWritingController::documentEdited() {
    if (_status != GenerationStatus::complete) {
        return;
    }
    ++_documentRevision;
    _draftTimer.stop();
    // The action and the signal belong to the step from committed to uncommitted; later edits only
    // restart the timer, so a burst of typing leads to one draft write after the last key.
    if (!_hasUncommittedEdits) {
        action("1271");
        _hasUncommittedEdits = true;
        Q_EMIT generationChanged();
    }
    _draftTimer.start();
}

// Writes the current operations as the note's local draft and leaves _hasUncommittedEdits set,
// because only a commit accepted by the service clears it.
void TemplateWritingController::saveDraft() {
    if (!_completedNoteUniqueId || !_hasUncommittedEdits || !_deps.drafts) {
        return;
    }
    _draftTimer.stop();
    // A failed debounced write is retried by the next edit or commit.
    (void)_deps.drafts->save(*_completedNoteUniqueId, _document->operations());
}

// Sends the edited document to its note and returns true only when nothing is left uncommitted.
// With no edits it succeeds at once; while another commit runs it returns false instead of
// queueing a second one.
QCoro::Task<bool> TemplateWritingController::commitEditedDocument(bool showError, bool updateUi) {
    if (!_completedNoteUniqueId || !_hasUncommittedEdits) {
        co_return true;
    }
    if (_isCommitting) {
        co_return false;
    }
    _draftTimer.stop();
    // Everything sent is captured before the first suspension, because the user can go on editing
    // while the request runs. The revision tells afterwards whether that happened.
    const int revision = _documentRevision;
    const QString noteId = *_completedNoteUniqueId;
    const QJsonArray operations = _document->operations();
    const QString plain = _document->plainText();
    const int words = int(writing_json::codePoints(plain));
    _isCommitting = true;
    _committingRevision = revision;
    auto superseded = std::make_shared<bool>(false);
    _commitSuperseded = superseded;
    if (updateUi) {
        Q_EMIT generationChanged();
    }
    // These copies live in the coroutine frame. They keep the store and the service usable after
    // the controller is gone, which the guarded pointer reveals on resuming.
    QPointer<TemplateWritingController> self(this);
    std::shared_ptr<GovernmentWritingDraftStore> drafts = _deps.drafts;
    std::shared_ptr<GovernmentWritingService> service = _deps.service;
    const auto onSaved = _deps.onSavedNoteUpdated;
    std::optional<QString> failure;
    // The draft is stored before the request goes out, so a failed request leaves the edits on
    // disk. A missing store counts as success; a failed write ends the commit with an empty
    // failure, which becomes the general message below.
    const Result<void> drafted = drafts ? drafts->save(noteId, operations) : Result<void>::success();
    if (!drafted.ok()) {
        failure = QString();
    } else {
        auto saving = service->saveNoteContent(noteId, words, operations);
        const WritingResult<> saved = co_await saving;
        if (!self) {
            // The page went with the window while the commit was on its way: what the service
            // took still reaches the listed note, and its draft goes, unless a later revision
            // went out after it.
            if (saved.ok() && !*superseded) {
                if (onSaved) {
                    onSaved(noteId, operations, words, plain);
                }
                if (drafts) {
                    (void)drafts->remove(noteId);
                }
            }
            co_return false;
        }
        if (!saved.ok()) {
            failure = saved.error().exception.message;
        } else {
            if (_deps.onSavedNoteUpdated) {
                _deps.onSavedNoteUpdated(noteId, operations, words, plain);
            }
            // If the commit started at revision 5 and an edit made it 6 meanwhile, the listed note
            // still gets revision 5, but the draft and the uncommitted flag stay for the newer
            // text.
            if (_documentRevision == revision && _completedNoteUniqueId == noteId) {
                if (drafts) {
                    (void)drafts->remove(noteId);
                }
                _hasUncommittedEdits = false;
            }
        }
    }
    if (failure && showError) {
        const QString message =
            failure->trimmed().isEmpty() ? QStringLiteral("保存修改失败，请稍后重试") : *failure;
        ToastUtil::showErrorToast(message);
    }
    _isCommitting = false;
    if (updateUi) {
        Q_EMIT generationChanged();
    }
    // Edits made during the request also give false here, so callers that would leave the document
    // do not drop them.
    co_return !failure && !_hasUncommittedEdits;
}

// Goes back to the form only after pending edits are committed. A failed commit keeps the document
// on screen, since the reset below would discard it.
QCoro::Task<> TemplateWritingController::returnToForm() {
    QPointer<TemplateWritingController> self(this);
    if (_hasUncommittedEdits) {
        auto committing = commitEditedDocument();
        const bool committed = co_await committing;
        if (!self || !committed) {
            co_return;
        }
    }
    _step = 0;
    resetGenerationState();
    Q_EMIT formChanged();
    Q_EMIT generationChanged();
}

// Asks for feedback and starts a new generation based on the completed one. Pending edits are
// committed first, and a refusal or a newer edit ends the attempt before the question appears.
QCoro::Task<> TemplateWritingController::showRegenerationDialog() {
    if (_status != GenerationStatus::complete || _completedGenerationId.value_or(QString()).isEmpty() ||
        _isCommitting || !_deps.askFeedback) {
        co_return;
    }
    QPointer<TemplateWritingController> self(this);
    if (_hasUncommittedEdits) {
        auto committing = commitEditedDocument();
        const bool committed = co_await committing;
        if (!self || !committed || _hasUncommittedEdits) {
            co_return;
        }
    }
    // The id is pinned before the question, because the page can change while it is open. The
    // answer is used only if the same generation is still the completed one.
    const QString source = *_completedGenerationId;
    auto asking = _deps.askFeedback();
    const std::optional<QString> feedback = co_await asking;
    if (!self || !feedback || _status != GenerationStatus::complete || _completedGenerationId != source) {
        co_return;
    }
    startGeneration(source, *feedback);
}

void TemplateWritingController::copyGeneratedText() {
    action("1201");
    if (_deps.copyText) {
        _deps.copyText(_document->plainText());
    }
    ToastUtil::showSuccessToast(QStringLiteral("已复制全文"));
}

// Exports the live document without committing it first: the snapshot is built from the current
// operations, so uncommitted edits are part of the export.
QCoro::Task<> TemplateWritingController::downloadDocument() {
    const std::optional<ContentBean> snapshot = generatedNoteSnapshot();
    if (!snapshot || !_deps.downloadDocument) {
        co_return;
    }
    action("1202");
    auto exporting = _deps.downloadDocument(*snapshot);
    co_await exporting;
}

// Commits pending edits, then hands the note to the notes view. _isOpeningNotes blocks a second
// request until this one ends; after each wait the controller may be gone, and then no member is
// touched.
QCoro::Task<> TemplateWritingController::viewNotes() {
    if (!_completedNoteUniqueId || _isOpeningNotes || !_deps.openNotes) {
        co_return;
    }
    QPointer<TemplateWritingController> self(this);
    _isOpeningNotes = true;
    Q_EMIT generationChanged();
    bool go = true;
    if (_hasUncommittedEdits) {
        auto committing = commitEditedDocument();
        go = co_await committing;
        if (!self) {
            co_return;
        }
    }
    if (go) {
        if (const std::optional<ContentBean> snapshot = generatedNoteSnapshot()) {
            auto opening = _deps.openNotes(*snapshot);
            const Result<void> opened = co_await opening;
            if (!self) {
                co_return;
            }
            if (!opened.ok()) {
                const QString message = opened.error().message.trimmed();
                ToastUtil::showErrorToast(message.isEmpty() ? QStringLiteral("笔记同步失败，请稍后重试")
                                                            : opened.error().message);
            }
        }
    }
    _isOpeningNotes = false;
    Q_EMIT generationChanged();
}

// Builds a note from the document as it stands now. Operations that do not parse as content items
// are left out, while the word count and search text come from the full plain text.
std::optional<ContentBean> TemplateWritingController::generatedNoteSnapshot() const {
    if (!_completedNoteUniqueId) {
        return std::nullopt;
    }
    ContentBean note;
    note.id = *_completedNoteUniqueId;
    note.unique_id = *_completedNoteUniqueId;
    note.title = documentTitle();
    ContentList items;
    for (const QJsonValue& op : _document->operations()) {
        auto item = ContentItem::fromJson(op.toObject());
        if (item.ok()) {
            items << item.value();
        }
    }
    note.content = items;
    const QString plain = _document->plainText();
    note.numberOfWords = writing_json::codePoints(plain);
    note.searchStr = plain;
    return note;
}

QString TemplateWritingController::documentTitle() const {
    std::optional<QString> name;
    if (_template) {
        name = _template->name;
    }
    return writing_rules::documentTitle(_document->plainText(), name);
}

}  // namespace vorlen::writing
