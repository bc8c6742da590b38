/*
 * Posts the note behind a finished upload and records how the server answered. post() claims the
 * note, reads its row, puts the object key and signed URL into the task's attachment, builds the
 * body through bodyOf() and stores a state that follows from the answer; an accepted post ends in
 * afterSuccess(), which starts at most one follow-up, transcription or summary. For a vault note
 * bodyOf() also writes the sealed values into the note it is given, so what is stored afterwards
 * carries the same ciphertext and nonce as the body sent. Hooks run only after storeOutcome(). The
 * code at the end holds the one poster shared by the program.
 */
#include "transfer/default_note_upload_poster.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/offline/offline_data.h"
#include "foundation/clock.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "transfer/oss_token_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen {

namespace {

// Integer division drops the rest: 1999 ms gives 1.
qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

// Works on converted copies, so the mark for new (1) and the fresh time reach the request only and
// the note's own media stay as they are.
QJsonArray attachmentEntries(const MediaList& media) {
    QJsonArray out;
    for (const Media& m : media) {
        UpdateMedia e = ModelCreator::CreateUpMedia(m);
        e.action = 1;
        e.create_time = nowSeconds();
        out.append(e.toJson());
    }
    return out;
}

// Rows of the signed-in user's note marked for removal go, rows marked as new become settled.
void settleAttachmentRows(const QString& uniqueId) {
    auto& db = db::DBManager::instance();
    const QString user = db::DbCurrentUser::currentUserId();
    (void)db.deleteRows(QStringLiteral("TABLE_NOTE_FILE"),
                        db::RowMap{{"unique_id", uniqueId}, {"userId", user}, {"action", 2}});
    (void)db.updateByFields(QStringLiteral("TABLE_NOTE_FILE"),
                            db::RowMap{{"unique_id", uniqueId}, {"userId", user}, {"action", 1}},
                            db::RowMap{{"action", 0}});
}

}  // namespace

void NotePostHooks::refreshContentList(ContentBean&, UploadStatusType) {}

void NotePostHooks::updateSafetyBoxNote(ContentBean&) {}

// A null pointer is replaced by the do-nothing hooks, so no call through `_hooks` needs a null
// check.
DefaultNoteUploadPoster::DefaultNoteUploadPoster(std::shared_ptr<NotePostHooks> hooks)
    : _hooks(hooks ? std::move(hooks) : std::make_shared<NotePostHooks>()) {}

void DefaultNoteUploadPoster::postAfterUpload(const UploadTask& task) {
    post(task);  // not awaited: the queue goes on while the answer is on its way
}

// Changes `note` only when sealing succeeds; on nullopt it is as the caller passed it. A plain
// note always yields a body.
std::optional<QJsonObject> DefaultNoteUploadPoster::bodyOf(ContentBean& note) {
    const MediaList media = note.attachment.value_or(MediaList{});
    const QJsonArray entries = attachmentEntries(media);
    QJsonObject body{{"unique_id", note.unique_id.value_or(QString())},
                     {"content", note.toJson().value(QStringLiteral("content"))},
                     {"type", UICons::getBlockTypeInt(note.type.value_or(QString()))},
                     {"attachment", entries},
                     {"create_time", note.create_time.value_or(nowSeconds())},
                     {"status", 1},
                     {"is_collect", note.is_collect.value_or(0)},
                     {"is_todo", note.is_todo.value_or(0)},
                     {"todo_time", ""}};
    // The three parent keys are left out, not sent empty: a folder id of 0, a negative one and a
    // missing one all give a body without "folder_id".
    if (note.parentId && !note.parentId->isEmpty()) {
        body.insert("parent_id", *note.parentId);
    }
    if (note.folderId.value_or(0) > 0) {
        body.insert("folder_id", *note.folderId);
    }
    if (note.bookId.value_or(0) > 0) {
        body.insert("book_id", *note.bookId);
    }
    if (note.isVault.value_or(0) != 1) {
        return body;
    }
    // Content and attachments are sealed together under this save's fresh nonce.
    NoteSecretInput input;
    // Sealed even when there are no attachments; the text is then "[]".
    input.attachmentsJson = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    const QJsonValue content = body.value(QStringLiteral("content"));
    // Readable content is sealed anew. Without it (missing or an empty array) the earlier
    // ciphertext goes in together with the nonce it belongs to, because the result has a single
    // new nonce for both fields. If there is neither, only the attachments are passed.
    if (content.isArray() && !content.toArray().isEmpty()) {
        input.contentJson =
            QString::fromUtf8(QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact));
    } else if (note.secretContent && !note.secretContent->isEmpty()) {
        input.previousSecretContent = note.secretContent;
        input.previousNonce = note.nonce;
    }
    const auto sealer = db::OfflineData::vaultSealer();
    const auto sealed = sealer ? sealer->seal(input) : std::nullopt;
    if (!sealed) {
        return std::nullopt;
    }
    // Kept in the note because the caller stores it after the post; ciphertext without its
    // matching nonce could not be opened again.
    note.secretAttachment = sealed->secretAttachment;
    note.secretContent = sealed->secretContent;
    note.nonce = sealed->nonce;
    body.insert("is_vault", 1);
    body.insert("secret_attachment",
                sealed->secretAttachment ? QJsonValue(*sealed->secretAttachment) : QJsonValue());
    body.insert("secret_content", sealed->secretContent ? QJsonValue(*sealed->secretContent) : QJsonValue());
    body.insert("nonce", sealed->nonce);
    // Replaces the readable values put in when the body was first built. Without these two lines
    // the plain content and attachments would travel beside their sealed forms.
    body.insert("content", QJsonValue());
    body.insert("attachment", QJsonValue());
    return body;
}

// `keep` is null for a poster that no shared_ptr owns; whoever calls post() on such an object must
// keep it alive until the task completes, since afterSuccess() still uses it after the waits.
QCoro::Task<> DefaultNoteUploadPoster::post(const UploadTask& given) {
    // The window installs a new poster with each notes page; this one finishes its post first.
    const std::shared_ptr<DefaultNoteUploadPoster> keep = weak_from_this().lock();
    // Copied before the first co_await: postAfterUpload() returns without waiting, so the caller's
    // task may be gone when this coroutine resumes.
    const UploadTask task = given;
    const std::shared_ptr<NotePostHooks> hooks = _hooks;
    const QString uniqueId = task.noteId.value_or(QString());
    // The offline re-send leaves the note alone while it is posted here.
    const bool claimed = db::OfflineData::claimSend(uniqueId);
    // Lives in the coroutine frame, so each co_return below gives the claim back, after the
    // outcome is stored and the hooks have run. A claim that was not obtained here is not
    // released.
    const auto release = qScopeGuard([claimed, uniqueId] {
        if (claimed) {
            db::OfflineData::releaseSend(uniqueId);
        }
    });
    const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(uniqueId);
    std::optional<ContentBean> found;
    if (item) {
        found = db::NoteListActionHelper::toNote(*item);
    }
    // The note no longer exists locally, so there is nothing to post and no state to store.
    if (!found) {
        co_return;
    }
    ContentBean note = *found;
    // The row may be edited while the answer is awaited; only that same version is written back.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    MediaList media = note.attachment.value_or(MediaList{});
    // Edits a copy of the list across the wait for the signed URL; the assignment after the loop
    // is what makes bodyOf() see the new path and URL.
    for (Media& m : media) {
        if (m.id == task.id) {
            m.path = task.url;
            m.url = co_await OssTokenManager::instance().getOssUrl(task.url);
        }
    }
    note.attachment = media;
    const bool vault = note.isVault.value_or(0) == 1;
    const std::optional<QJsonObject> body = bodyOf(note);
    if (!body) {
        // Without the safety-box key nothing can be sealed: the re-send picks the note up later.
        LogUtils::w(QStringLiteral("UploadManager: vault note waits for its key: ") + uniqueId);
        note.isUploadSuccess = UploadStatusType::notUpload;
        (void)db::OfflineData::storeOutcome(note, sentUpdateTime);
        // No vault test is needed: bodyOf() returns nothing only for vault notes.
        hooks->updateSafetyBoxNote(note);
        co_return;
    }
    const Endpoint target = endpoint(vault ? VLApi::newSafetyBoxNote : VLApi::newNote);
    // The offline re-send's poster and its rule: only a business refusal is a verdict.
    db::DioOfflinePoster poster;
    const db::OfflinePostAnswer answer = co_await poster.post(target.path, json::compact(*body));
    if (answer.accepted({200, 100})) {
        // The server's time of this write, so that a push of an earlier one does not replace it.
        if (answer.acceptedUpdateTime) {
            // `sentUpdateTime` keeps the time read before the post, so the comparison with the
            // stored row is still made against the version that was sent and not against this new
            // time.
            note.update_time = *answer.acceptedUpdateTime;
        }
        afterSuccess(note, sentUpdateTime);
        co_return;
    }
    if (answer.isRetryable()) {
        // No answer, a 5xx or not the server's envelope: the offline re-send takes it up.
        LogUtils::w(QStringLiteral("UploadManager: note post not answered, it waits: %1 code %2")
                        .arg(uniqueId)
                        .arg(answer.code));
        note.isUploadSuccess = UploadStatusType::notUpload;
    } else {
        // Neither accepted nor retryable, so the refusal is final and the note is marked failed,
        // not waiting.
        LogUtils::w(
            QStringLiteral("UploadManager: note post refused: %1 code %2").arg(uniqueId).arg(answer.code));
        note.isUploadSuccess = UploadStatusType::uploadFail;
    }
    (void)db::OfflineData::storeOutcome(note, sentUpdateTime);
    if (vault) {
        hooks->updateSafetyBoxNote(note);
    } else {
        hooks->refreshContentList(note, note.isUploadSuccess);
    }
}

// The state is set on the note first, then stored, then shown through a hook; the follow-up comes
// last, once the attachment rows are settled.
void DefaultNoteUploadPoster::afterSuccess(ContentBean& note, std::optional<qint64> sentUpdateTime) {
    const QString uniqueId = note.unique_id.value_or(QString());
    UploadOSSHelper::inProgress().remove(uniqueId);
    note.isUploadSuccess = UploadStatusType::uploadSuccess;
    note.noteStatus = BlockActiveType::unthing;
    if (!db::OfflineData::storeOutcome(note, sentUpdateTime)) {
        LogUtils::i(
            QStringLiteral("UploadManager: the note changed while it was posted; it stays waiting: ") +
            uniqueId);
    }
    if (note.isVault.value_or(0) == 1) {
        _hooks->updateSafetyBoxNote(note);
    } else {
        _hooks->refreshContentList(note, UploadStatusType::uploadSuccess);
    }
    // Reached only after an accepted post; on the other paths this code leaves the rows' marks
    // alone.
    settleAttachmentRows(uniqueId);
    const qint64 sound = note.soundType.value_or(0);
    const MediaList media = note.attachment.value_or(MediaList{});
    // The two follow-ups exclude each other. A "file" note with soundType 2 and one attachment
    // goes to transcription and returns; with soundType 1 it goes on to the summary check. The
    // test for an empty list also protects `first()`.
    if ((sound == 2 || sound == 3) && note.type == QLatin1String("file") && !media.isEmpty()) {
        _hooks->startFileVoiceParse(note, media.first());
        return;
    }
    triggerAutoSummaryIfNeeded(note);
}

void DefaultNoteUploadPoster::triggerAutoSummaryIfNeeded(const ContentBean& note) {
    const QString uniqueId = note.unique_id.value_or(QString());
    const NotePostHooks::SummaryCheck check = _hooks->checkAutoSummary(note);
    // `askFirst` outweighs `due`: with both true no task is started here. The default hooks report
    // both as false, so they stop at this point too.
    if (check.askFirst || !check.due) {
        LogUtils::i(QStringLiteral("[UploadManager] 无需自动总结: noteId=") + uniqueId);
        return;
    }
    const MediaList media = note.attachment.value_or(MediaList{});
    // `first()` below needs at least one attachment.
    if (media.isEmpty()) {
        return;
    }
    const QString type = note.type.value_or(QString());
    const bool video = type == QLatin1String("video") || type == QLatin1String("textAndVideo");
    LogUtils::i(
        QStringLiteral("[UploadManager] 准备创建自动总结任务: noteId=%1, type=%2").arg(uniqueId, type));
    // The task has to exist before the parse is requested; when none was made, the method ends
    // without calling startAiTask().
    if (!_hooks->createSummaryTask(check.attachmentIds, uniqueId, check.taskType)) {
        return;
    }
    LogUtils::i(QStringLiteral("[UploadManager] 自动总结任务创建成功: ") + uniqueId);
    LogUtils::i(QStringLiteral("[UploadManager] 启动AI任务: %1, isVideo=%2")
                    .arg(uniqueId)
                    .arg(video ? "true" : "false"));
    // A copy, so the changed source type reaches startAiTask() but not the note's own attachment.
    Media first = media.first();
    if (!video) {
        first.sourceType = 3;
    }
    _hooks->startAiTask(note, first);
}

// The poster the program uses: this default unless another was installed (the tests' fakes).
namespace {

// Returned by reference so that instance() and setInstance() read and replace the same pointer;
// the local static is created on first use.
std::shared_ptr<NoteUploadPoster>& installedPoster() {
    static std::shared_ptr<NoteUploadPoster> p;
    return p;
}

}  // namespace

// Creates the default, without hooks, on first use and again after setInstance() was given null.
// The reference is good only until the poster is replaced, so fetch it anew for each use.
NoteUploadPoster& NoteUploadPoster::instance() {
    if (!installedPoster()) {
        installedPoster() = std::make_shared<DefaultNoteUploadPoster>();
    }
    return *installedPoster();
}

void NoteUploadPoster::setInstance(std::shared_ptr<NoteUploadPoster> poster) {
    installedPoster() = std::move(poster);
}

}  // namespace vorlen
