/*
 * Turns the composer's input into a stored note and gets it to the server. recordMessage checks
 * the input, builds the note (sealing its content in the safety box), stores and shows it, then
 * leaves it to one of three paths: the offline re-send, the upload queue for a video, or
 * uploadNoteList, which uploads pictures and posts through postBlock. A send claim per note keeps
 * two senders from posting it twice, and an outcome is written only over the row as it was sent.
 * After an await these coroutines check a QPointer to the controller before they touch it again.
 */
#include "notes/composer/content_bottom_controller.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "foundation/clock.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/cons.h"
#include "foundation/crypto_util.h"
#include "foundation/data_paths.h"
#include "foundation/event_names.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/upload_block.h"
#include "notes/composer/composer_input_cache.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/media_files.h"
#include "notes/composer/new_note_rows.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::notes {

using new_note_rows::distinctTagNames;
using new_note_rows::onlyLineBreak;
using new_note_rows::storeQuotes;
using new_note_rows::writeFileRows;

namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");
// The window's resume event (declared with the bus names on main as `kAppOnResume`).
constexpr BusEvent<NoPayload> kAppOnResume{"appOnResume"};
const QString kFileTable = QStringLiteral("TABLE_NOTE_FILE");

// Whole seconds, rounded down: 1700000000999 ms gives 1700000000.
qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

using SendClaim = db::OfflineSendClaim;

// Anything that is not an array is written as an object, so a null or a plain string comes out as
// {}.
QString jsonText(const QJsonValue& v) {
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// The uploaded object key and URL of each medium, by its file id.
void markFileRowsUploaded(const QString& uniqueId, const MediaList& uploaded) {
    const QString user = db::DbCurrentUser::currentUserId();
    // Each row is found by note, user and file id together. A medium without an id looks for an
    // empty file_id.
    for (const Media& m : uploaded) {
        (void)db::DBActionHelper::updateByFields(
            kFileTable,
            db::RowMap{{"unique_id", uniqueId}, {"userId", user}, {"file_id", m.id.value_or(QString())}},
            db::RowMap{{"path", m.path.value_or(QString())}, {"url", m.url.value_or(QString())}});
    }
}

// Turns the note's file rows from action 1 to 0 once the server has taken the note. Rows with
// another action do not match and stay as they are.
void markFileRowsComplete(const QString& uniqueId) {
    (void)db::DBActionHelper::updateByFields(
        kFileTable,
        db::RowMap{{"unique_id", uniqueId}, {"userId", db::DbCurrentUser::currentUserId()}, {"action", 1}},
        db::RowMap{{"action", 0}});
}

}  // namespace

ContentBottomController::ContentBottomController(ContentBottomDeps deps, ContentBottomOptions options,
                                                 QObject* parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _options(std::move(options)),
      _document(std::make_unique<editor::RichDocument>()) {
    // The cache keeps a raw pointer to the document, so the document has to outlive it. In the
    // safety box the key is empty and the cache binds nothing.
    _cache = std::make_unique<ComposerInputCache>(_document.get(), _deps.store, cacheKey());
}

ContentBottomController::~ContentBottomController() {
    // onClose may have run already: it empties the listener list and the holds, so a second pass
    // finds nothing left to undo.
    onClose();
}

void ContentBottomController::onInit() {
    _emojis = composerEmojis();
    // A filled list means the handlers are registered; a second call would add them again and each
    // event would be handled twice. The safety box listens to neither event.
    if (isSafetyBox() || !_listeners.isEmpty()) {
        return;
    }
    // The id is kept beside the event name because onClose has to give both to off().
    _listeners.append(
        {kAppOnResume.key(), onEvent(
                                 kAppOnResume, this, [this] { Q_EMIT focusRequested(); }, bus())});
    _listeners.append({bus::multiWindowManager.key(),
                       onEvent(
                           bus::multiWindowManager, this,
                           [this](const QVariantMap& event) { onWindowCall(event); }, bus())});
}

void ContentBottomController::onClose() {
    for (const auto& [name, id] : std::as_const(_listeners)) {
        bus().off(name, id);
    }
    _listeners.clear();
    // Without this composer nobody hears the queue's end: the re-send may take the notes up.
    QObject::disconnect(_queueWatch);
    releaseQueueHolds();
}

// Gives back the send claims held for queued uploads. An empty taskId releases all of them, as
// onClose needs; any other id releases its own entry, and an id that is not held changes nothing.
void ContentBottomController::releaseQueueHolds(const QString& taskId) {
    for (auto it = _queueHeld.begin(); it != _queueHeld.end();) {
        if (taskId.isEmpty() || it.key() == taskId) {
            db::OfflineData::releaseSend(it.value());
            // erase already returns the next entry, so only the other branch advances the
            // iterator.
            it = _queueHeld.erase(it);
        } else {
            ++it;
        }
    }
}

QString ContentBottomController::cacheKey() const {
    // A vault note's plain text is never kept at rest, so the safety box caches nothing.
    return isSafetyBox() ? QString() : kHomeCacheKey;
}

bool ContentBottomController::restoreCachedInput() {
    return _cache->restore();
}

void ContentBottomController::setEditor(editor::CustomQuillController* controller) {
    _editor = controller;
}

SmartMediaController& ContentBottomController::mediaController() {
    // Created on first use as a child of this controller, which deletes it. Later calls return the
    // same object, so pathsChanged is connected once.
    if (!_media) {
        _media = new SmartMediaController(_deps.frames, this);
        connect(_media, &SmartMediaController::pathsChanged, this, &ContentBottomController::updated);
    }
    return *_media;
}

void ContentBottomController::setActiveTagList(QList<TagList> tags) {
    _activeTagList = std::move(tags);
    Q_EMIT activeTagListChanged();
}

bool ContentBottomController::online() const {
    // A function given in the dependencies decides in place of the shared manager; vaultKey, bus
    // and uploads choose in the same way.
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

std::optional<QByteArray> ContentBottomController::vaultKey() const {
    return _deps.vaultKey ? _deps.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
}

EventBus& ContentBottomController::bus() const {
    return _deps.bus ? *_deps.bus : eventBus();
}

QString ContentBottomController::userId() const {
    return db::DbCurrentUser::currentUserId();
}

QString ContentBottomController::homeFolder(const QString& kind) const {
    return DataPaths::mediaRoot(userId()) + QLatin1Char('/') + kind;
}

UploadManager& ContentBottomController::uploads() const {
    return _deps.uploads ? *_deps.uploads : UploadManager::instance();
}

void ContentBottomController::showLinkDialog() {
    // linkDialog is used below without a null test, so canCollectLinks has to be false when there
    // is no dialog.
    if (!canCollectLinks()) {
        return;
    }
    _deps.linkDialog->showLinkDialog(selectedCreateTime(), _options.saveNoteCall);
}

std::optional<qint64> ContentBottomController::selectedCreateTime() const {
    return _deps.mainVM ? _deps.mainVM->selectCreateTime() : std::nullopt;
}

// The reason why nothing may be sent now, or no value to go on. recordMessage asks before it
// builds or clears anything, so a missing vault key leaves the input in place.
std::optional<QString> ContentBottomController::refusalBeforeSend() const {
    if (isSafetyBox() && !vaultKey()) {
        return kVaultKeyMissing;
    }
    return std::nullopt;
}

// The paths decide first: without one the type is text even when isVideo is true, so a video needs
// its thumbnail in paths. One picture with words gives textAndImage, the same picture without
// words gives image.
QString ContentBottomController::getNoteType(const QStringList& paths, bool textEmpty, bool isVideo) {
    if (paths.isEmpty()) {
        return QStringLiteral("text");
    }
    if (isVideo) {
        return textEmpty ? QStringLiteral("video") : QStringLiteral("textAndVideo");
    }
    return textEmpty ? QStringLiteral("image") : QStringLiteral("textAndImage");
}

void ContentBottomController::applyListStatus(ContentBean& note) const {
    if (!_deps.mainVM) {
        return;
    }
    if (_deps.mainVM->shouldFilterTodo()) {
        note.is_todo = 1;
    } else if (_deps.mainVM->shouldFilterCollect()) {
        note.is_collect = 1;
    }
}

// Inserts the row and calls saveNoteCall only after the insert succeeded. On false the user has
// already seen the error toast, and the caller must neither show nor post the note.
bool ContentBottomController::storeRow(const ContentBean& note) {
    ContentBean copy = note;
    const db::DbResult r =
        db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(copy.toDBJson()));
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("新笔记写入失败: ") + note.unique_id.value_or(QString()));
        ToastUtil::showErrorToast(kStoreFailed);
        return false;
    }
    if (_options.saveNoteCall) {
        _options.saveNoteCall(note);
    }
    return true;
}

void ContentBottomController::showCreated(ContentBean& note) {
    if (isSafetyBox()) {
        if (_deps.safetyBox) {
            _deps.safetyBox->updateNoteItem(note, false);
        }
        return;
    }
    // recordMessage has set these marks before storing the row; setting them again changes nothing
    // while the filter stays the same.
    applyListStatus(note);
    if (_deps.mainVM) {
        _deps.mainVM->insertCreatedNoteIfVisible(note);
    }
    mainContent = QJsonArray();
}

// Gives false when nothing was stored (empty input, missing key, failed build or insert), true
// when trySendOversizedTextAsTxt took the input, and no value after the normal path or when the
// controller went away during an await.
QCoro::Task<std::optional<bool>> ContentBottomController::recordMessage(bool fromInput) {
    QPointer<ContentBottomController> self(this);
    // Media, operations and text are copied before the first await, so input that changes while it
    // waits does not mix into this note.
    const MediaSnapshot snapshot = mediaController().getMediaSnapshot();
    const QJsonArray ops = mainContent;
    const QString text = mainContentStr;
    // Only text and media that are both empty end here: a picture without words is still a note.
    if (onlyLineBreak(ops) && snapshot.isEmpty()) {
        co_return false;
    }
    if (const auto refusal = refusalBeforeSend()) {
        ToastUtil::showWaringToast(*refusal);
        co_return false;
    }
    if (co_await trySendOversizedTextAsTxt(snapshot)) {
        co_return true;
    }
    // The event loop may run during an await and the controller may be deleted there. From then on
    // no member may be touched, hence the same test after the later awaits.
    if (!self) {
        co_return std::nullopt;
    }
    // A lone line break counts as no text, whichever of the two copies shows it. A picture with
    // nothing but that break therefore becomes image and not textAndImage.
    const bool textEmpty = text == QLatin1String("\n") || onlyLineBreak(ops);
    const bool isVideo = snapshot.hasVideo || snapshot.mediaType == MediaType::video ||
                         (!snapshot.videoPath.isEmpty() && media_files::isVideo(snapshot.videoPath));
    const QString type = getNoteType(snapshot.paths, textEmpty, isVideo);
    const std::optional<qint64> createTime = selectedCreateTime();
    if (createTime) {
        SendPointManager::sendPointActionType(PointActionType::calendarViewSendNote);
    }
    ReadResult<ContentBean> built = ModelCreator::createContentModel(ops, Cons::patterns(), createTime, type);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("新笔记创建失败: ") + built.error().message());
        co_return false;
    }
    ContentBean note = std::move(built).value();
    note.noteStatus = BlockActiveType::add;
    const QString uid = note.unique_id.value_or(QString());
    const QJsonArray contentJson = note.toJson().value(QStringLiteral("content")).toArray();
    if (isSafetyBox()) {
        // Named before the awaits: GCC 12 mishandles temporaries inside a co_await expression.
        const std::optional<QByteArray> key = vaultKey();
        // Only the content is sealed here, so that the row can be stored. The attachments have no
        // uploaded paths yet; uploadNoteList seals them together with the content, under a new
        // nonce.
        const NoteSecretInput input{jsonText(contentJson), {}, {}, {}};
        const QByteArray keyBytes = key.value_or(QByteArray());
        std::optional<NoteSecretFields> sealed;
        if (key) {
            sealed = co_await CryptoUtil::encryptNote(input, keyBytes);
        }
        if (!self) {
            co_return std::nullopt;
        }
        // The key may have gone since refusalBeforeSend, as the txt check was awaited in between.
        // Nothing is stored yet at this point, so the input stays as it is.
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            co_return false;
        }
        note.isVault = 1;
        note.secretContent = sealed->secretContent;
        note.nonce = sealed->nonce;
        // Tag names and quote titles are plain text too: a vault note keeps none of them.
        note.tags = std::nullopt;
        note.quotes.clear();
    }
    if (_options.bookId) {
        note.bookId = _options.bookId;
    }

    MediaList media;
    // For a video, paths holds the thumbnail and videoPath the film. The thumbnail gets a row of
    // its own and is named in locationThumbPath; the film is the note's single medium.
    if (snapshot.hasVideo) {
        if (!snapshot.paths.isEmpty()) {
            (void)db::DBActionHelper::insert(
                QStringLiteral("TABLE_SEARCH_VIDEOTHUMNNAIL"),
                db::RowMap{
                    {"userId", userId()}, {"unique_id", uid}, {"videothumnnail", snapshot.paths.first()}});
        }
        if (const auto path = UploadOSSHelper::transfromPath(snapshot.videoPath)) {
            Media m = ModelCreator::CreateMedia(*path, 1);
            m.path = *path;
            m.size = QFileInfo(*path).size();
            m.type = QStringLiteral("video");
            // value(0) gives an empty string when there is no thumbnail, where first() would need
            // a non-empty list.
            m.locationThumbPath = snapshot.paths.value(0);
            media.append(m);
        }
    } else {
        for (const QString& picked : snapshot.paths) {
            const auto path = UploadOSSHelper::transfromPath(picked);
            if (!path) {
                // A picture for which transfromPath gives no path is left out, and the others
                // still go into the note.
                continue;
            }
            Media m = ModelCreator::CreateMedia(*path, 1);
            m.path = *path;
            m.size = QFileInfo(*path).size();
            m.type = QStringLiteral("image");
            media.append(m);
            // A copy in the data folder outlives the picked file; not awaited.
            const QString target = homeFolder(QStringLiteral("image")) + QLatin1Char('/') +
                                   m.id.value_or(QString()) + QLatin1Char('-') + m.name.value_or(QString());
            (void)QtConcurrent::run([source = *path, target] {
                // This runs on a pool thread, so the lambda owns its strings and uses no member.
                // QFile::copy creates no folder and replaces no file: mkpath has to come first,
                // and an existing target stays as it is.
                QDir().mkpath(QFileInfo(target).absolutePath());
                QFile::copy(source, target);
            });
        }
    }
    note.attachment = media;
    // The row starts as notUpload, the same state postBlock leaves for the next re-send, so a send
    // that is cut short leaves the note marked as unsent.
    note.isUploadSuccess = UploadStatusType::notUpload;

    // Claimed before the row exists: once stored, the row could otherwise be taken by the offline
    // re-send while updataTagList is awaited below.
    SendClaim claim(uid);
    if (!isSafetyBox()) {
        // The marks have to be set before the insert, or the stored row would lack what the card
        // shows.
        applyListStatus(note);
    }
    // Stored first: a note the store refuses (a full disk) keeps the input and is never shown
    // or posted.
    if (!storeRow(note)) {
        co_return false;
    }
    showCreated(note);
    mediaController().clearAllMedia();
    _videoPicked = false;
    _videoPath.clear();
    if (fromInput) {
        setTagIntoInputByTagList();
    }
    if (!isSafetyBox()) {
        storeQuotes(uid, note.quotes);
    }
    const QStringList tags = distinctTagNames(note);
    if (!isSafetyBox()) {
        co_await updataTagList(note, tags, BlockActiveType::add);
        if (!self) {
            co_return std::nullopt;
        }
        SendPointManager::sendPointActionType(PointActionType::miniSendSuccess);
        if (_deps.mainVM) {
            _deps.mainVM->hostUpdate();
        }
    }
    writeFileRows(uid, media);
    // Emitted after the note's row and its file rows are written, so a listener can read both from
    // the store.
    Q_EMIT noteCreated(uid);

    bool queued = false;
    // From here the note is the offline re-sender's, the upload queue's or the post's below,
    // which claims it again before the event loop runs.
    claim.release();
    // Exactly one path takes the note. Offline it stays in the store as notUpload, a single video
    // goes to the queue, and the rest, such as plain text or three pictures, goes to
    // uploadNoteList.
    if (!online()) {
        note.isUploadSuccess = UploadStatusType::notUpload;
        refreshContentList(note, UploadStatusType::notUpload);
    } else if (media.size() == 1 && media_files::isVideo(media.first().locationPath.value_or(QString()))) {
        queueUpload(note, media.first(), QStringLiteral("video"));
        queued = true;
    } else {
        // Not awaited, so the composer does not wait for the network. A QCoro task starts at once
        // and runs to its first suspension inside this call, which is how it takes the claim
        // before anyone else can.
        uploadNoteList(type, contentJson, note, snapshot.paths, media);
    }
    if (!isSafetyBox() && _deps.mainVM) {
        _deps.mainVM->rechPageTag();
    }
    // A queued upload's poster starts the summary once the note is posted.
    if (!queued) {
        checkAndTriggerAutoSummary(note);
    }
    co_return std::nullopt;
}

// Copies the medium into the data folder, points the note's attachment at the copy and gives the
// queue a task that bears the medium's id. Both note and medium are changed for the caller. The
// claim has to be taken before addTask, because the task may start or end at once.
void ContentBottomController::queueUpload(ContentBean& note, Media& medium, const QString& kind) {
    const QString source = medium.locationPath.value_or(medium.path.value_or(QString()));
    const QString copy = UploadOSSHelper::copyIntoDataFolder(source, kind, medium.id.value_or(QString()));
    medium.locationPath = copy;
    note.attachment = MediaList{medium};
    // Task times are in milliseconds, while the posted blocks use the seconds of nowSeconds().
    const qint64 now = Clock::instance().nowMs();
    UploadTask task;
    task.id = medium.id.value_or(QString());
    task.url = UploadOSSHelper::objectKey(medium.name.value_or(QString()), task.id, false);
    task.path = UploadOSSHelper::toTaskPath(copy);
    task.status = UploadStatus::waiting;
    task.total = medium.size.value_or(0);
    task.createdAt = now;
    task.updatedAt = now;
    task.blockTypeName = kind;
    task.noteId = note.unique_id;
    // The stored attachment carries the copy the queue uploads.
    storeOutcome(note, note.update_time);
    // The queue's poster sends the note once the upload completes (it holds the note from there
    // on): until then a catch-up's offline re-send would upload and post it a second time.
    if (!_queueWatch) {
        _queueWatch =
            connect(&uploads(), &UploadManager::taskChanged, this, [this](const UploadTask& changed) {
                // One connection serves all tasks this composer queues. These three states end a
                // task's run and free its note; in any other state the hold stays.
                if (changed.status == UploadStatus::completed || changed.status == UploadStatus::paused ||
                    changed.status == UploadStatus::error) {
                    releaseQueueHolds(changed.id);
                }
            });
    }
    const QString uid = note.unique_id.value_or(QString());
    // A task without an id is never held, because releaseQueueHolds reads an empty id as a request
    // to release everything. The hold is recorded only if the claim succeeded, so another sender's
    // claim is not released from here.
    if (!task.id.isEmpty() && db::OfflineData::claimSend(uid)) {
        _queueHeld.insert(task.id, uid);
    }
    uploads().addTask(task);
    // A task the queue did not take (or settled at once) never reports its end.
    const std::optional<UploadTask> taken = uploads().taskInMemory(task.id);
    if (!taken || taken->status == UploadStatus::completed || taken->status == UploadStatus::paused ||
        taken->status == UploadStatus::error) {
        releaseQueueHolds(task.id);
    }
}

// No value stands for an empty list as well as for a failed upload. uploadNoteList treats both as
// a failure, for example when paths were picked but none of them became a medium.
QCoro::Task<std::optional<MediaList>> ContentBottomController::upLoadFile(MediaList media, QString uniqueId) {
    if (media.isEmpty()) {
        co_return std::nullopt;
    }
    const QString progressEvent = bus::uploadProgress(uniqueId);
    // The callback captures the bus and the event name instead of this, since progress may still
    // arrive after the controller is gone. The code after the await uses the same pointer.
    EventBus* events = &bus();
    UploadOSSHelper::Options options;
    options.uniqueId = uniqueId;
    options.fileUploadProgress = [events, progressEvent](double p) { events->emit(progressEvent, p); };
    const QString kind = QStringLiteral("image");
    const std::optional<MediaList> uploaded = co_await UploadOSSHelper::getOssPaths(media, kind, options);
    // An empty result counts as a failure too; otherwise a note with pictures would be posted
    // without them.
    if (uploaded && !uploaded->isEmpty()) {
        co_return uploaded;
    }
    events->off(progressEvent);
    co_return std::nullopt;
}

// Uploads the pictures, builds the block and has postBlock send it. The parameters are copies
// because recordMessage does not wait: its own locals are gone before the upload ends.
QCoro::Task<> ContentBottomController::uploadNoteList(QString typeName, QJsonArray contentJson,
                                                      ContentBean note, QStringList paths, MediaList media) {
    QPointer<ContentBottomController> self(this);
    const QString uid = note.unique_id.value_or(QString());
    const SendClaim claim(uid);
    // Another sender has the note, and going on would post it twice. A claim that is held lives as
    // long as this coroutine, so it also covers postBlock, which is awaited for that reason.
    if (!claim.held()) {
        LogUtils::i(QStringLiteral("新笔记已在发送中: ") + uid);
        co_return;
    }
    const std::optional<qint64> sentUpdateTime = note.update_time;
    MediaList uploaded;
    if (!paths.isEmpty()) {
        const std::optional<MediaList> result = co_await upLoadFile(media, uid);
        if (!self) {
            co_return;
        }
        if (!result) {
            _videoPicked = false;
            // The connection is asked again because it may have dropped during the upload. Online
            // the upload itself failed; offline the note only waits.
            note.isUploadSuccess = online() ? UploadStatusType::uploadFail : UploadStatusType::notUpload;
            refreshContentList(note, note.isUploadSuccess);
            co_return;
        }
        uploaded = *result;
    }
    QList<QJsonObject> attachments;
    for (const Media& m : uploaded) {
        UpdateMedia entry = ModelCreator::CreateUpMedia(m);
        entry.create_time = nowSeconds();
        attachments.append(entry.toJson());
    }
    if (!uploaded.isEmpty()) {
        // The object keys and URLs reach the file rows before the post, so they are kept even when
        // the post fails.
        markFileRowsUploaded(uid, uploaded);
        note.attachment = uploaded;
    }
    UploadBlock block = UploadBlock::fromNote(note);
    block.type = UICons::getBlockTypeInt(typeName);
    block.status = 1;
    block.create_time = note.create_time.value_or(nowSeconds());
    block.is_parse = IsParse::unParse;
    // Zero, a negative id and no id all mean that the note is in no folder, and the field is left
    // unset; 7 stays 7. The book id follows the same rule.
    block.folder_id = note.folderId.value_or(0) > 0 ? note.folderId : std::nullopt;
    block.book_id = note.bookId.value_or(0) > 0 ? note.bookId : std::nullopt;
    if (!note.quotes.isEmpty() && !isSafetyBox()) {
        block.quotes = note.quotes;
    }
    if (isSafetyBox()) {
        const std::optional<QByteArray> key = vaultKey();
        NoteSecretInput input;
        // jsonText would turn an empty array into the text [], so an empty part is passed as an
        // empty string. Without attachments the block gets no secret_attachment either.
        input.contentJson = contentJson.isEmpty() ? QString() : jsonText(contentJson);
        QJsonArray entries;
        for (const QJsonObject& e : attachments) {
            entries.append(e);
        }
        input.attachmentsJson = attachments.isEmpty() ? QString() : jsonText(entries);
        // One fresh nonce for this save, shared by its content and attachments.
        const std::optional<NoteSecretFields> sealed =
            key ? CryptoUtil::encryptNoteSync(input, *key) : std::nullopt;
        // Unlike in recordMessage the row exists by now, so the note stays in the store as
        // notUpload instead of being given up.
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            note.isUploadSuccess = UploadStatusType::notUpload;
            refreshContentList(note, UploadStatusType::notUpload);
            co_return;
        }
        // Cleared so that the plain content is not posted beside its sealed form.
        block.content = std::nullopt;
        block.is_vault = 1;
        block.nonce = sealed->nonce;
        block.secret_content = sealed->secretContent;
        block.secret_attachment = attachments.isEmpty() ? std::nullopt : sealed->secretAttachment;
        // The note takes over the ciphertexts and the nonce of the block together, because
        // postBlock stores this note afterwards. A ciphertext kept with the nonce of another save
        // could not be decrypted.
        note.secretContent = sealed->secretContent;
        note.secretAttachment = block.secret_attachment;
        note.nonce = sealed->nonce;
    } else {
        block.is_vault = std::nullopt;
        block.nonce = std::nullopt;
        block.secret_content = std::nullopt;
        block.secret_attachment = std::nullopt;
        block.content = contentJson;
        if (!attachments.isEmpty()) {
            block.attachment = attachments;
        }
        QList<QJsonObject> tagEntries;
        for (const QString& name : distinctTagNames(note)) {
            tagEntries.append(QJsonObject{
                {"unique_id", uid}, {"name", name}, {"action", 1}, {"create_time", nowSeconds()}});
        }
        if (!tagEntries.isEmpty()) {
            block.block_tags = tagEntries;
        }
    }
    co_await postBlock(note, block, uploaded, false);
    Q_UNUSED(sentUpdateTime);
}

// Posts the block and brings the server's verdict to the row and the card. With fileNote true the
// tag update after a success is skipped, as it is for the safety box.
QCoro::Task<> ContentBottomController::postBlock(ContentBean note, UploadBlock block, MediaList uploaded,
                                                 bool fileNote) {
    QPointer<ContentBottomController> self(this);
    // Taken before update_time is replaced by the server's time below: storeOutcome needs the time
    // the row had when it was sent to notice an edit made during the request.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    QJsonObject body = block.toJson();
    body.insert(QStringLiteral("todo_time"), QString());
    const Endpoint target = endpoint(isSafetyBox() ? VLApi::newSafetyBoxNote : VLApi::newNote);
    const std::optional<QJsonValue> data = QJsonValue(body);
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    if (!self) {
        co_return;
    }
    _videoPicked = false;
    // The server's time of this write, so that a push of an earlier one does not replace it.
    note.update_time =
        db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime).value_or(nowSeconds());
    const QString uid = note.unique_id.value_or(QString());
    if (answer.status) {
        note.attachment = uploaded;
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        note.noteStatus = BlockActiveType::unthing;
        markFileRowsComplete(uid);
        // The list was assigned just above, so the dereference holds even when it is empty. Action
        // 0 matches what markFileRowsComplete wrote to the file rows.
        for (Media& m : *note.attachment) {
            m.action = 0;
        }
        // The order matters: refreshContentList writes only over a row that matches
        // note.update_time, which is the new time by now, so the row has to receive it here first.
        if (storeOutcome(note, sentUpdateTime)) {
            refreshContentList(note, UploadStatusType::uploadSuccess);
        } else {
            showStoredState(note);
        }
        if (!isSafetyBox() && !fileNote) {
            // Started without waiting, as no later step here depends on it.
            updataTagList(note, distinctTagNames(note), BlockActiveType::unthing);
        }
        co_return;
    }
    // No answer or a server error is no verdict on the note: it waits for the next re-send.
    const bool retryable = db::isTransientAnswer(answer.code);
    LogUtils::w(QStringLiteral("新笔记发送失败: %1 code %2").arg(uid).arg(answer.code));
    // A refusal that is not transient becomes uploadFail while online. The same refusal when the
    // connection has dropped, or a transient code, becomes notUpload.
    note.isUploadSuccess =
        (online() && !retryable) ? UploadStatusType::uploadFail : UploadStatusType::notUpload;
    if (storeOutcome(note, sentUpdateTime)) {
        refreshContentList(note, note.isUploadSuccess);
    } else {
        showStoredState(note);
    }
}

// Writes the note back only if its row was not changed since sentUpdateTime. On false the row
// keeps the edit, and postBlock shows the row's state. queueUpload passes the note's current time,
// since nothing has been sent at that point.
bool ContentBottomController::storeOutcome(const ContentBean& note, std::optional<qint64> sentUpdateTime) {
    if (!db::OfflineData::storeOutcome(note, sentUpdateTime)) {
        LogUtils::i(QStringLiteral("笔记在发送期间被修改，状态未写回: ") +
                    note.unique_id.value_or(QString()));
        return false;
    }
    return true;
}

void ContentBottomController::showStoredState(ContentBean& note) {
    // The answer was about an older text: the row keeps its edit and state for the re-send, and
    // the card shows that state rather than the answer's.
    const auto rows = db::DBActionHelper::findOne(
        kNoteTable, db::RowMap{{"id", note.id.value_or(note.unique_id.value_or(QString()))}});
    // When the row is gone or cannot be read, the note keeps the status it came with and the card
    // is refreshed all the same.
    if (rows && !rows->isEmpty()) {
        note.isUploadSuccess =
            static_cast<UploadStatusType>(rows->first().value(QStringLiteral("isUploadSuccess")).toInt());
    }
    showStatus(note);
}

void ContentBottomController::refreshContentList(ContentBean& note, UploadStatusType status) {
    note.isUploadSuccess = status;
    // Only the status column, and only over the row as this note stored it: an edit made
    // meanwhile keeps its own content and state.
    if (!db::NoteStateWriteBack::writeOne(
            db::NoteStateWriteBack::of(note, note.update_time, {"isUploadSuccess"}))) {
        // showStoredState ends in showStatus and does not come back here, so a refused write
        // cannot loop.
        showStoredState(note);
        return;
    }
    showStatus(note);
}

// Refreshes the card and writes nothing. The main list reads the row again by its id, so the row
// has to be up to date before this call, while the safety box is given the note itself.
void ContentBottomController::showStatus(ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    if (isSafetyBox()) {
        if (_deps.safetyBox) {
            // The card was added by showCreated, which passed false; here it is replaced.
            _deps.safetyBox->updateNoteItem(note, true);
        }
    } else if (_deps.mainVM) {
        _deps.mainVM->updateItemsFromDB({uid});
        _deps.mainVM->hostUpdate();
    }
    // storeRow has made this call for the same note on insert, and it comes again with each status
    // shown, so the callback has to cope with a note it already knows.
    if (_options.saveNoteCall) {
        _options.saveNoteCall(note);
    }
}

}  // namespace vorlen::notes
