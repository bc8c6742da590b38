/*
 * Creates an appended record under a parent note and sends it. recordMessage() takes the typed
 * content and picked media, builds the record, seals it for the safety box, stores its row and
 * only then clears the input and shows the record. uploadNoteList() then uploads the attachments,
 * posts the record and settles the row, unless the row changed meanwhile. The parent copy,
 * content, text and chosen file are shared by these steps, so the coroutines work on their own
 * copies and check after an await that the controller still exists.
 */
#include "notes/composer/append/append_record_edit_controller.h"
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
#include "db/note_list_action_helper.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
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
#include "notes/composer/composer_ports.h"
#include "notes/composer/media_files.h"
#include "notes/composer/new_note_rows.h"
#include "notes/composer/smart_media_controller.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::notes {

using new_note_rows::distinctTagNames;
using new_note_rows::onlyLineBreak;
using new_note_rows::storeQuotes;
using new_note_rows::writeFileRows;

namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");
const QString kFileTable = QStringLiteral("TABLE_NOTE_FILE");
const QString kLinkTable = QStringLiteral("TABLE_BLOCK_TAG");
const QString kTagTable = QStringLiteral("TABLE_TAG_LIST");

// Whole seconds, rounded down: 1999 ms gives 1.
qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

QString jsonText(const QJsonArray& a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString userId() {
    return db::DbCurrentUser::currentUserId();
}

// Describes a file on disk as an attachment that has not been uploaded. The size is read from the
// disk now and is 0 when the file does not exist.
Media localMedia(const QString& path, const QString& type) {
    Media m = ModelCreator::CreateMedia(path, 1);
    m.path = path;
    m.size = QFileInfo(path).size();
    m.type = type;
    return m;
}

}  // namespace

AppendRecordEditController::AppendRecordEditController(ContentBean parent, AppendRecordDeps deps,
                                                       QObject* parent_)
    : QObject(parent_), _parent(std::move(parent)), _deps(std::move(deps)) {}

AppendRecordEditController::~AppendRecordEditController() {
    onClose();
}

// Asking for the media controller creates it, so its change signal is connected from the start.
void AppendRecordEditController::onInit() {
    (void)imageController();
}

void AppendRecordEditController::onClose() {}

// Creates the media controller on first use, as a child of this object, and connects its changes
// to updated() once. Callers can rely on getting the same instance each time.
SmartMediaController& AppendRecordEditController::imageController() {
    if (!_media) {
        _media = new SmartMediaController(_deps.frames, this);
        connect(_media, &SmartMediaController::pathsChanged, this, &AppendRecordEditController::updated);
    }
    return *_media;
}

// Does not create the media controller, so it can be called before onInit(). The chosen file, if
// there is one, comes last.
QStringList AppendRecordEditController::imagesPath() const {
    QStringList out = _media ? _media->paths() : QStringList{};
    if (!_filePath.isEmpty()) {
        out.append(_filePath);
    }
    return out;
}

// A check given in the deps takes precedence over the process-wide connectivity state; vaultKey()
// and bus() choose in the same way.
bool AppendRecordEditController::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

std::optional<QByteArray> AppendRecordEditController::vaultKey() const {
    return _deps.vaultKey ? _deps.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
}

EventBus& AppendRecordEditController::bus() const {
    return _deps.bus ? *_deps.bus : eventBus();
}

// The order of the checks matters: a file wins over everything, then missing paths mean plain
// text, and only then do video and text count. One picture with text gives "textAndImage", the
// same picture without text "image".
QString AppendRecordEditController::getNoteType(const QStringList& paths, bool textPresent, bool video,
                                                bool file) {
    if (file) {
        return QStringLiteral("file");
    }
    if (paths.isEmpty()) {
        return QStringLiteral("text");
    }
    if (video) {
        return textPresent ? QStringLiteral("textAndVideo") : QStringLiteral("video");
    }
    return textPresent ? QStringLiteral("textAndImage") : QStringLiteral("image");
}

// Puts the record first and removes earlier entries with its unique id, so it appears once. With
// A, B, C in the list, putting B gives B, A, C.
void AppendRecordEditController::putUnderParent(const ContentBean& record) {
    QList<ContentBean> records = _parent.appendRecords;
    // Runs from the end because removeAt() shifts the later entries down, and those have been
    // checked already.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        if (records[i].unique_id == record.unique_id) {
            records.removeAt(i);
        }
    }
    records.prepend(record);
    _parent.appendRecords = records;
}

// Replaces the parent in memory with the stored one. If it has no id, is not found or cannot be
// read, the present copy stays. The stored parent brings its own record list, so callers put their
// record under it again afterwards.
void AppendRecordEditController::reloadParent() {
    const QString parentId = _parent.unique_id.value_or(QString());
    if (parentId.isEmpty()) {
        return;
    }
    const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(parentId, true);
    if (!item) {
        return;
    }
    if (std::optional<ContentBean> stored = db::NoteListActionHelper::toNote(*item)) {
        // The record was sealed (or not) for the dialog's box: that choice stands for its post.
        const std::optional<qint64> vault = _parent.isVault;
        _parent = std::move(*stored);
        _parent.isVault = vault;
    }
}

// The two lists are fed differently: the safety box receives the record itself and the replace
// flag, the main list the whole parent with the record already under it.
void AppendRecordEditController::showParent(const ContentBean& record, bool replace) {
    if (isSafetyBox()) {
        if (_deps.safetyBox) {
            _deps.safetyBox->updateNoteItem(record, replace);
        }
    } else if (_deps.mainVM) {
        _deps.mainVM->updateContentListItem(_parent);
    }
}

void AppendRecordEditController::syncToBookDetail() {
    if (_deps.syncToBookDetail) {
        _deps.syncToBookDetail(_parent);
    }
}

// Returns true once the record is stored, whatever becomes of its post. False means that nothing
// was stored; `_refused` is then set for a missing vault key or a failed write, and stays false
// when there was simply nothing to send.
QCoro::Task<bool> AppendRecordEditController::recordMessage(bool waitForUpload) {
    QPointer<AppendRecordEditController> self(this);
    const MediaSnapshot snapshot = imageController().getMediaSnapshot();
    const QString file = _filePath;
    QStringList paths = snapshot.paths;
    if (!file.isEmpty()) {
        // A chosen file is sent alone, in place of the paths in the media snapshot.
        paths = QStringList{file};
    }
    const QJsonArray ops = content;
    _refused = false;
    if (onlyLineBreak(ops) && paths.isEmpty()) {
        co_return false;
    }
    std::optional<QByteArray> key;
    if (isSafetyBox()) {
        // Refused before anything is built: the input stays for a later send.
        key = vaultKey();
        if (!key) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            _refused = true;
            co_return false;
        }
    }
    const bool video = file.isEmpty() && snapshot.hasVideo;
    // A text of a single line break counts as no text, so a picture sent with it gets the type
    // "image" and not "textAndImage".
    const QString type = getNoteType(paths, text != QLatin1String("\n"), video, !file.isEmpty());
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(ops, Cons::patterns(), std::nullopt, type);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("追记添加失败 ") + built.error().message());
        co_return false;
    }
    ContentBean record = std::move(built).value();
    record.noteStatus = BlockActiveType::add;
    record.parentId = _parent.unique_id;
    // A record is never placed in a folder or book of its own: it lives under its parent.
    record.folderId = std::nullopt;
    record.bookId = std::nullopt;
    const QString uid = record.unique_id.value_or(QString());
    // Taken from the built record here and passed on to uploadNoteList(), which posts this array
    // or, for the safety box, seals it anew.
    const QJsonArray contentJson = record.toJson().value(QStringLiteral("content")).toArray();
    if (isSafetyBox()) {
        // Only the content is sealed for the row. The attachments are sealed when the record is
        // posted, after their upload has returned.
        const NoteSecretInput input{jsonText(contentJson), {}, {}, {}};
        const std::optional<NoteSecretFields> sealed = CryptoUtil::encryptNoteSync(input, *key);
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            co_return false;
        }
        record.isVault = 1;
        record.secretContent = sealed->secretContent;
        record.nonce = sealed->nonce;
        // Tag names and quote titles are plain text too: a vault record keeps none of them.
        record.tags = std::nullopt;
        record.quotes.clear();
    }

    MediaList media;
    if (video) {
        // For a video the snapshot's paths hold its thumbnail. The first one is stored for the
        // search list and, below, as the local thumbnail of the single video attachment.
        if (!snapshot.paths.isEmpty()) {
            (void)db::DBActionHelper::insert(
                QStringLiteral("TABLE_SEARCH_VIDEOTHUMNNAIL"),
                db::RowMap{
                    {"userId", userId()}, {"unique_id", uid}, {"videothumnnail", snapshot.paths.first()}});
        }
        if (const auto path = UploadOSSHelper::transfromPath(snapshot.videoPath)) {
            Media m = localMedia(*path, QStringLiteral("video"));
            m.locationThumbPath = snapshot.paths.value(0);
            media.append(m);
        }
    } else {
        for (const QString& picked : paths) {
            const auto path = UploadOSSHelper::transfromPath(picked);
            // A path that cannot be resolved is skipped, and the other pictures still go out.
            if (!path) {
                continue;
            }
            const bool isFile = !file.isEmpty();
            Media m = localMedia(*path, isFile ? QStringLiteral("file") : QStringLiteral("image"));
            media.append(m);
            if (!isFile) {
                // A copy in the data folder outlives the picked file; not awaited.
                const QString target = DataPaths::mediaRoot(userId()) + QStringLiteral("/image/") +
                                       m.id.value_or(QString()) + QLatin1Char('-') +
                                       m.name.value_or(QString());
                (void)QtConcurrent::run([source = *path, target] {
                    // Runs on a pool thread with its own copies of both paths, so it does not
                    // depend on the controller. QFile::copy() does not overwrite: an existing
                    // target stays as it is.
                    QDir().mkpath(QFileInfo(target).absolutePath());
                    QFile::copy(source, target);
                });
            }
        }
    }
    record.attachment = media;
    // The row says "not uploaded" from its first write, so a record whose upload never starts is
    // still recognised as waiting.
    record.isUploadSuccess = UploadStatusType::notUpload;

    // Held from the store until the post below claims it: a re-send pass running meanwhile (a
    // connection's catch-up) would otherwise post the new row a second time.
    db::OfflineSendClaim claim(uid);
    // Stored first: a record the store refuses (a full disk) keeps the input and is never posted.
    ContentBean stored = record;
    const db::DbResult written =
        db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(stored.toDBJson()));
    if (!written.ok()) {
        LogUtils::e(QStringLiteral("追记添加失败 ") + written.error().message);
        ToastUtil::showErrorToast(kStoreFailed);
        _refused = true;
        co_return false;
    }
    // The input is free for the next record while this one uploads.
    imageController().clearAllMedia();
    _filePath.clear();
    // Safe to empty now, because the steps below use only the copies made above: `contentJson`,
    // `paths`, `media` and the record.
    content = QJsonArray();

    const QStringList tags = distinctTagNames(record);
    // A vault record has lost its tags and quotes above, so nothing of them reaches the tag or
    // quote tables.
    if (!isSafetyBox()) {
        updataTagList(record, tags, BlockActiveType::add);
        storeQuotes(uid, record.quotes);
    }
    // The parent as the store holds it now: an edit pushed while the dialog stood is kept.
    reloadParent();
    // Has to follow the reload, which replaces the parent together with its list of records.
    putUnderParent(record);
    ToastUtil::showSuccessToast(kAdded);
    syncToBookDetail();
    showParent(record, false);
    // Written before the upload starts, because uploadNoteList() looks up rows of the file table
    // by note and file id to fill in the uploaded path and url.
    writeFileRows(uid, media);
    Q_EMIT recordAdded(uid);

    // From here the record is the offline re-sender's or the post's below, which claims it again
    // before the event loop runs.
    claim.release();
    if (online()) {
        // A QCoro task starts running at the call, up to its first suspension, so the claim is
        // taken here. The upload goes on even if the task is not awaited.
        auto upload = uploadNoteList(type, contentJson, record, paths, media);
        if (waitForUpload) {
            co_await std::move(upload);
            // The controller may have been closed during the upload. The record is stored by then,
            // so the answer is still true, but no member may be used any more.
            if (!self) {
                co_return true;
            }
        }
    } else {
        // Offline the row waits as not uploaded; the offline re-send posts it later.
        showParent(record, true);
    }
    if (!isSafetyBox() && _deps.mainVM) {
        _deps.mainVM->rechPageTag();
    }
    co_return true;
}

// Uploads the attachments and reports progress on an event named after the record. Returns nothing
// both for an empty list and for a failed upload, so a non-empty result is the only success.
QCoro::Task<std::optional<MediaList>> AppendRecordEditController::upLoadFile(MediaList media,
                                                                             QString uniqueId, QString kind) {
    if (media.isEmpty()) {
        co_return std::nullopt;
    }
    const QString progressEvent = bus::uploadProgress(uniqueId);
    EventBus* events = &bus();
    UploadOSSHelper::Options options;
    options.uniqueId = uniqueId;
    // Captures the bus and the event name, not the controller, so progress arriving after the
    // controller is gone does not reach into it.
    options.fileUploadProgress = [events, progressEvent](double p) { events->emit(progressEvent, p); };
    const std::optional<MediaList> uploaded = co_await UploadOSSHelper::getOssPaths(media, kind, options);
    if (uploaded && !uploaded->isEmpty()) {
        co_return uploaded;
    }
    events->off(progressEvent);
    co_return std::nullopt;
}

// Uploads and posts one stored record, then settles its row. The arguments are taken by value
// because the caller may have finished long before the answer comes.
QCoro::Task<> AppendRecordEditController::uploadNoteList(QString typeName, QJsonArray contentJson,
                                                         ContentBean record, QStringList paths,
                                                         MediaList media) {
    QPointer<AppendRecordEditController> self(this);
    const QString uid = record.unique_id.value_or(QString());
    // Held in the coroutine's frame until it ends, across both network waits, so no other sender
    // that asks for the claim posts this record meanwhile.
    const db::OfflineSendClaim claim(uid);
    if (!claim.held()) {
        LogUtils::i(QStringLiteral("追记已在发送中: ") + uid);  // that send settles the row
        co_return;
    }
    // The row's update time as sent. It is kept apart because an accepted record gets a new time
    // below, while the write-back has to compare the row with the old one.
    const std::optional<qint64> sentUpdateTime = record.update_time;
    MediaList uploaded;
    // Decided by the picked paths and not by `media`: if paths were picked but none could be
    // resolved, the upload gets an empty list, returns nothing, and the record is marked as failed
    // and not posted without its pictures.
    if (!paths.isEmpty()) {
        const QString kind =
            typeName == QLatin1String("file") ? QStringLiteral("file") : QStringLiteral("image");
        const std::optional<MediaList> result = co_await upLoadFile(media, uid, kind);
        if (!self) {
            co_return;
        }
        if (!result) {
            // The post is skipped when the attachments did not get through; the record then shows
            // as failed.
            settleState(record, UploadStatusType::uploadFail, sentUpdateTime);
            Q_EMIT recordPosted(uid, false);
            co_return;
        }
        uploaded = *result;
    }
    QJsonArray attachments;
    for (const Media& m : uploaded) {
        UpdateMedia entry = ModelCreator::CreateUpMedia(m);
        entry.create_time = nowSeconds();
        attachments.append(entry.toJson());
        (void)db::DBActionHelper::updateByFields(
            kFileTable,
            db::RowMap{{"unique_id", uid}, {"userId", userId()}, {"file_id", m.id.value_or(QString())}},
            db::RowMap{{"path", m.path.value_or(QString())}, {"url", m.url.value_or(QString())}});
    }
    // From here the record carries the uploaded media, so the lists and detail pages updated after
    // the post get these entries.
    record.attachment = uploaded;

    UploadBlock block;
    block.unique_id = record.unique_id;
    block.parent_id = record.parentId;
    block.type = UICons::getBlockTypeInt(typeName);
    block.create_time = record.create_time.value_or(nowSeconds());
    block.status = 1;
    block.is_collect = 0;
    block.is_todo = 0;
    block.is_parse = IsParse::unParse;
    if (isSafetyBox()) {
        // The key is asked for again, since the safety box may have been locked while the
        // attachments were uploading.
        const std::optional<QByteArray> key = vaultKey();
        NoteSecretInput input;
        input.contentJson = contentJson.isEmpty() ? QString() : jsonText(contentJson);
        input.attachmentsJson = attachments.isEmpty() ? QString() : jsonText(attachments);
        // One fresh nonce for this post, shared by its content and attachments.
        const std::optional<NoteSecretFields> sealed =
            key ? CryptoUtil::encryptNoteSync(input, *key) : std::nullopt;
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            // A missing key says nothing about the record itself, so its state goes back to "not
            // uploaded" and not to "failed".
            settleState(record, UploadStatusType::notUpload, sentUpdateTime);
            co_return;
        }
        block.is_vault = 1;
        block.nonce = sealed->nonce;
        // Each sealed field is set only if there was something to seal; a record of pictures alone
        // is posted without secret content. The plain fields stay unset for a vault record.
        block.secret_content = contentJson.isEmpty() ? std::nullopt : sealed->secretContent;
        block.secret_attachment = attachments.isEmpty() ? std::nullopt : sealed->secretAttachment;
    } else {
        block.content = contentJson;
        QList<QJsonObject> entries;
        for (const QJsonValue& e : attachments) {
            entries.append(e.toObject());
        }
        // Attachments, tags and quotes are set only when there are some, so an empty list leaves
        // the field unset.
        if (!entries.isEmpty()) {
            block.attachment = entries;
        }
        QList<QJsonObject> tagEntries;
        for (const QString& name : distinctTagNames(record)) {
            tagEntries.append(QJsonObject{
                {"unique_id", uid}, {"name", name}, {"action", 1}, {"create_time", nowSeconds()}});
        }
        if (!tagEntries.isEmpty()) {
            block.block_tags = tagEntries;
        }
        if (!record.quotes.isEmpty()) {
            block.quotes = record.quotes;
        }
    }
    QJsonObject body = block.toJson();
    body.insert(QStringLiteral("todo_time"), QString());
    const Endpoint target = endpoint(isSafetyBox() ? VLApi::newSafetyBoxNote : VLApi::newNote);
    const std::optional<QJsonValue> data = QJsonValue(body);
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    if (!self) {
        co_return;
    }
    if (answer.status) {
        // The time the server gave the record, as for a note the composer posts: later pushes of
        // it are compared with that time, not with the answer's "Date". A record not taken keeps
        // its own.
        record.update_time = db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime)
                                 .value_or(nowSeconds());
        for (Media& m : uploaded) {
            m.action = 0;
        }
        record.attachment = uploaded;
        // Clears the "newly added" mark. AppendRecordActions relies on this state: a later delete
        // of the record is sent to the server and not done only locally.
        record.noteStatus = BlockActiveType::unthing;
        record.isUploadSuccess = UploadStatusType::uploadSuccess;
        // May replace the state and time in `record` with those of the stored row, so the detail
        // pages informed below get the settled values.
        settleOutcome(record, sentUpdateTime);
        if (!isSafetyBox()) {
            updataTagList(record, distinctTagNames(record), BlockActiveType::unthing);
        }
        (void)db::DBActionHelper::updateByFields(
            kFileTable, db::RowMap{{"unique_id", uid}, {"userId", userId()}, {"action", 1}},
            db::RowMap{{"action", 0}});
    } else {
        // No answer or a server error is no verdict on the record: the offline re-send retries it.
        const bool retryable = db::isTransientAnswer(answer.code);
        LogUtils::w(QStringLiteral("追记发送失败: %1 code %2").arg(uid).arg(answer.code));
        // A transient answer code leaves the record waiting, and the card shows it so; any other
        // failure marks it as failed.
        record.isUploadSuccess = retryable ? UploadStatusType::notUpload : UploadStatusType::uploadFail;
        settleOutcome(record, sentUpdateTime);
    }
    if (_deps.detailPages) {
        _deps.detailPages->syncNoteToAllDetailPages(record);
    } else {
        emitEvent(bus::relatePageUpdate, record.toJson(), bus());
    }
    Q_EMIT recordPosted(uid, answer.status);
}

// Writes the server's outcome to the row if it is still the one that was sent. If a record sent
// with update time 100 was edited to 140 meanwhile, the outcome is not stored, and the record
// takes over 140 and the state of the edited row.
void AppendRecordEditController::settleOutcome(ContentBean& record, std::optional<qint64> sentUpdateTime) {
    const QString uid = record.unique_id.value_or(QString());
    if (!db::OfflineData::storeOutcome(record, sentUpdateTime)) {
        // Changed while it was sent (an edit, or the re-sender settled it first): the row keeps
        // its own state, and the record shows that state, never this answer's.
        LogUtils::i(QStringLiteral("追记在发送期间被修改，状态未写回: ") + uid);
        const auto rows =
            db::DBActionHelper::findOne(kNoteTable, db::RowMap{{"unique_id", uid}, {"userId", userId()}});
        // If the row cannot be read or is gone, the record keeps the values of the answer for
        // display.
        if (rows && !rows->isEmpty()) {
            const db::RowMap& row = rows->first();
            record.isUploadSuccess =
                static_cast<UploadStatusType>(row.value(QStringLiteral("isUploadSuccess")).toInt());
            record.noteStatus = static_cast<BlockActiveType>(row.value(QStringLiteral("noteStatus")).toInt());
            record.update_time = row.value(QStringLiteral("update_time")).toLongLong();
        }
    }
    // False because the row already holds its final state; writing the state again could undo an
    // edit made meanwhile.
    refreshContentList(record, record.isUploadSuccess, false);
}

// Settles a record that was not posted. Unlike settleOutcome() it writes a single column, and on a
// conflict it takes only the upload state back from the row, since no new time or note status came
// from a server.
void AppendRecordEditController::settleState(ContentBean& record, UploadStatusType state,
                                             std::optional<qint64> sentUpdateTime) {
    record.isUploadSuccess = state;
    // Only the state column, and only over the row as it was sent: an edit or push stored
    // meanwhile keeps its own state, and the record shows that.
    if (!db::NoteStateWriteBack::writeOne(
            db::NoteStateWriteBack::of(record, sentUpdateTime, {"isUploadSuccess"}))) {
        LogUtils::i(QStringLiteral("追记在上传期间被修改，状态未写回: ") +
                    record.unique_id.value_or(QString()));
        const auto rows = db::DBActionHelper::findOne(
            kNoteTable,
            db::RowMap{{"unique_id", record.unique_id.value_or(QString())}, {"userId", userId()}});
        if (rows && !rows->isEmpty()) {
            record.isUploadSuccess =
                static_cast<UploadStatusType>(rows->first().value(QStringLiteral("isUploadSuccess")).toInt());
        }
    }
    refreshContentList(record, record.isUploadSuccess, false);
}

// Brings the in-memory parent and the lists up to date with the record. Both settle methods pass
// false for `writeState`, as they have dealt with the row themselves.
void AppendRecordEditController::refreshContentList(ContentBean& record, UploadStatusType state,
                                                    bool writeState) {
    record.isUploadSuccess = state;
    const QString uid = record.unique_id.value_or(QString());
    // Only the state column: an edit made meanwhile keeps its own content.
    if (writeState) {
        (void)db::DBActionHelper::updateByFields(kNoteTable,
                                                 db::RowMap{{"unique_id", uid}, {"userId", userId()}},
                                                 db::RowMap{{"isUploadSuccess", int(state)}});
    }
    // After an await the parent may have changed: it is shown (and written) as stored.
    reloadParent();
    // The reload has replaced the parent's records, so the settled one is put in again before the
    // parent is shown.
    putUnderParent(record);
    for (ContentBean& shown : _parent.appendRecords) {
        if (shown.unique_id == record.unique_id) {
            shown = record;
        }
    }
    showParent(record, true);
    syncToBookDetail();
}

// Marks the record's tags with the given action, first in the table that links notes and tags,
// then in the user's tag table. It runs with `add` when the record is stored and with `unthing`
// after the post is accepted, so existing rows are updated and not added twice.
void AppendRecordEditController::updataTagList(const ContentBean& record, const QStringList& tags,
                                               BlockActiveType action) {
    if (tags.isEmpty()) {
        return;
    }
    const QString user = userId();
    const QString noteId = record.id.value_or(record.unique_id.value_or(QString()));
    const int code = int(action);
    for (const QString& name : tags) {
        const db::RowMap key{{"unique_id", noteId}, {"name", name}, {"userId", user}};
        const auto found = db::DBActionHelper::findOne(kLinkTable, key);
        // No value means that the read failed, an empty result that there is no such row yet. Only
        // the second case may lead to an insert.
        if (!found) {
            LogUtils::e(QStringLiteral("标签关联读取失败"));
            // A failed read or write ends the link pass, but the tag table below is still updated
            // for all the names.
            break;
        }
        const db::DbResult r =
            found->isEmpty()
                ? db::DBActionHelper::insert(kLinkTable, db::RowMap{{"unique_id", noteId},
                                                                    {"name", name},
                                                                    {"action", code},
                                                                    {"userId", user},
                                                                    {"status", 0}})
                : db::DBActionHelper::updateByFields(kLinkTable, key, db::RowMap{{"action", code}});
        if (!r.ok()) {
            LogUtils::e(QStringLiteral("标签关联写入失败: ") + r.error().message);
            break;
        }
    }
    for (const QString& name : tags) {
        const db::RowMap key{{"name", name}, {"userId", user}};
        const auto found = db::DBActionHelper::findOne(kTagTable, key);
        if (!found) {
            LogUtils::e(QStringLiteral("缓存标签笔记关系到本地 =======> 读取失败"));
            continue;
        }
        const db::DbResult r =
            found->isEmpty()
                ? db::DBActionHelper::insert(
                      kTagTable,
                      db::RawStoreAccess::fromJson(ModelCreator::createTagModel(name, code).toDBJson()))
                : db::DBActionHelper::updateByFields(kTagTable, key, db::RowMap{{"action", code}});
        if (!r.ok()) {
            LogUtils::e(QStringLiteral("缓存标签笔记关系到本地 =======> ") + r.error().message);
        } else if (found->isEmpty()) {
            // Reported only when the tag row was inserted, so a tag the user already had does not
            // count as new.
            SendPointManager::sendPointActionType(PointActionType::tagNew);
        }
    }
}

// A picked video excludes further media, so the call is refused before anything is added. Other
// refusals come from the media controller, whose message is shown if it has one.
QCoro::Task<bool> AppendRecordEditController::selectPicAndVideo(QStringList files) {
    if (imageController().hasVideo()) {
        ToastUtil::showWaringToast(kVideoAlreadyPicked);
        co_return false;
    }
    const MediaAddResult added = co_await imageController().addMediaFiles(files);
    if (!added.success && !added.message.isEmpty()) {
        ToastUtil::showWaringToast(added.message);
    }
    co_return added.success;
}

// Whatever is neither an image nor a video counts as a plain file, an unknown format included.
AppendRecordEditController::SelectedFileType AppendRecordEditController::selectedFileType(
    const QString& path) {
    if (media_files::isImage(path)) {
        return SelectedFileType::image;
    }
    if (media_files::isVideo(path)) {
        return SelectedFileType::video;
    }
    return SelectedFileType::file;
}

// Turns one dropped or chosen path into the current selection, replacing the media picked before.
// It returns true when the selection is ready for recordMessage().
QCoro::Task<bool> AppendRecordEditController::prepareSelectedFile(QString path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        ToastUtil::showWaringToast(kFileMissing);
        co_return false;
    }
    const SelectedFileType kind = selectedFileType(path);
    if (kind == SelectedFileType::file) {
        // A plain file is only remembered by its path. The picked media are cleared, since a
        // record carries either a file or media.
        imageController().clearAllMedia();
        _filePath = path;
        co_return true;
    }
    // Checked before the media are cleared, so an image that is too large leaves the earlier
    // selection in place.
    if (kind == SelectedFileType::image && info.size() > media_files::kMaxImageBytes) {
        ToastUtil::showWaringToast(kImageTooLarge);
        co_return false;
    }
    imageController().clearAllMedia();
    // Named before the await: GCC 12 mishandles temporaries inside a co_await expression.
    const QStringList files{path};
    const MediaAddResult added = co_await imageController().addMediaFiles(files);
    // A video needs its thumbnail. An add that succeeds without leaving a video in the media
    // controller is treated as a failure too.
    if (kind == SelectedFileType::video && (!added.success || !imageController().hasVideo())) {
        ToastUtil::showWaringToast(kThumbnailFailed);
        co_return false;
    }
    if (!added.success) {
        ToastUtil::showWaringToast(added.message);
    }
    co_return added.success;
}

// Sends a single file as a record of its own, in one step and without text from the user.
QCoro::Task<bool> AppendRecordEditController::selectFileAndRecord(QString path) {
    if (path.isEmpty()) {
        co_return false;
    }
    QPointer<AppendRecordEditController> self(this);
    const bool prepared = co_await prepareSelectedFile(path);
    // The file may take a while to prepare, and the controller can be closed meanwhile; members
    // are used only after this check.
    if (!self || !prepared) {
        co_return false;
    }
    // Content and text are set to a single line break, replacing what was typed. recordMessage()
    // still accepts it because a path is selected, and the type comes out without text: "image"
    // for a photo, "file" for a document.
    content = QJsonArray{QJsonObject{{"insert", "\n"}}};
    text = QStringLiteral("\n");
    // Waits for the upload and the post to finish, but the result still says only that the record
    // was stored. Whether the server took it is told by recordPosted().
    const bool sent = co_await recordMessage(true);
    co_return sent;
}

}  // namespace vorlen::notes
