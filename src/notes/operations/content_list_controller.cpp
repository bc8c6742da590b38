/*
 * Carries out the menu actions on a single note and keeps the shown list, the local table and the
 * server in step. contentOperation refuses what the connection, upload state or batch mode
 * forbids, then hands the action to a handler here, to the batch operations or to a port.
 * Favourite, to-do and delete pass through noteOperation, which settles notes not yet uploaded
 * locally and sends the others on to deleteNote. There the request starts first, list and row
 * change at once, and the answer later touches only the columns it concerns, so edits stored in
 * between survive.
 */
#include "notes/operations/content_list_controller.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <exception>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"
#include "db/note_state_write_back.h"
#include "db/pull_guard.h"
#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/dialog_presenter.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/operations/batch_operations.h"
#include "transfer/upload_manager.h"

namespace vorlen::notes {

namespace {

const QString kOffline = QStringLiteral("网络异常，请检查网络");
const QString kUploadFirst = QStringLiteral("请先上传笔记");
const QString kUploading = QStringLiteral("正在上传中，请稍后");

/// The values that change server state and are refused offline.
const QSet<QString>& serverBound() {
    // The folder moves are left out because contentOperation checks the connection for them after
    // the upload guard: a note whose upload failed is told to upload first, even when offline.
    static const QSet<QString> values{
        "favor",      "delete",    "cancelCollect", "tranText",        "todo",
        "cancelTodo", "downOther", "toBottom",      "moveInSafetyBox", "moveOutSafetyBox"};
    return values;
}

/// The values carried out by the ports of other parts of the window, and whether they need the
/// upload guard.
const QHash<QString, bool>& portActions() {
    // True means the guard runs before the port: "append" on a note whose upload failed ends in a
    // message, while "share" goes ahead. An entry set to true belongs in uploadGuarded() as well,
    // or its refused clicks are still counted.
    static const QHash<QString, bool> values{
        {"copyMarkdown", false}, {"related", true},      {"share", false},     {"append", true},
        {"appendFile", true},    {"aiBrainStorm", true}, {"aiRead", true},     {"theme", true},
        {"noteTop", false},      {"exportWord", false},  {"exportPdf", false}, {"aiIdentifyImage", false},
        {"aiExtractTxt", false}};
    return values;
}

/// The usage point each chosen action reports.
const QHash<QString, PointActionType>& usagePoints() {
    // A value without an entry, such as "edit" or "tranText", reports nothing.
    static const QHash<QString, PointActionType> points{
        {"favor", PointActionType::clickCollect},
        {"cancelCollect", PointActionType::clickCancelCollect},
        {"delete", PointActionType::clickDelete},
        {"copy", PointActionType::clickCopy},
        {"todo", PointActionType::clickTodo},
        {"cancelTodo", PointActionType::clickCancelTodo},
        {"related", PointActionType::clickRelatedNote},
        {"share", PointActionType::clickShare},
        {"append", PointActionType::appendRecord},
        {"appendFile", PointActionType::appendRecord},
        {"aiBrainStorm", PointActionType::aiBrainstorm},
        {"aiRead", PointActionType::aiRead},
        {"moveToFolder", PointActionType::folderCardMoveToFolderClick},
        {"moveOutFolder", PointActionType::folderCardRemoveFromFolderClick},
        {"theme", PointActionType::discoveryThemeRecordSaveButtonClick},
        {"archive", PointActionType::longPressArchive},
        {"cancelArchive", PointActionType::longPressCancelArchive},
        {"batch", PointActionType::longPressBatchOperation},
        {"decrypt", PointActionType::clickRemoveEncryption}};
    return points;
}

/// The values refused while the note's upload failed ("请先上传笔记").
const QSet<QString>& uploadGuarded() {
    // This set only decides whether a refused click is left out of the usage report. The refusal
    // itself comes from the guarded() call in each branch of contentOperation, so a new value
    // needs both.
    static const QSet<QString> values{
        "favor",        "cancelCollect", "todo",         "cancelTodo",    "related", "append",  "appendFile",
        "aiBrainStorm", "aiRead",        "moveToFolder", "moveOutFolder", "theme",   "tranText"};
    return values;
}

// An empty id counts as missing: id "" with unique_id "u1" gives "u1". The result is empty when
// the note has neither.
QString bodyKey(const ContentBean& note) {
    return note.id && !note.id->isEmpty() ? *note.id : note.unique_id.value_or(QString());
}

// Defined by exclusion: any state other than these three counts as known to the server and leads
// to a request.
bool onServer(UploadStatusType s) {
    return s != UploadStatusType::uploading && s != UploadStatusType::notUpload &&
           s != UploadStatusType::uploadFail;
}

}  // namespace

ContentListController::ContentListController(ContentListDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // Checked in debug builds only; host() dereferences the pointer without a test, so whoever
    // builds the controller must supply one.
    Q_ASSERT(_deps.host);
}

// Changes the flag only. The ticked ids stay, so code that leaves batch mode clears
// batchSelectedIds() itself.
void ContentListController::setBatchMode(bool on) {
    if (_batchMode == on) {
        return;
    }
    _batchMode = on;
    Q_EMIT batchModeChanged(on);
}

void ContentListController::setGlobalEditing(bool on) {
    if (_globalEditing == on) {
        return;
    }
    _globalEditing = on;
    Q_EMIT globalEditingChanged(on);
}

bool ContentListController::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

DioManager* ContentListController::api() const {
    return _deps.api ? _deps.api : &DioManager::getInstance();
}

Clock& ContentListController::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

qint64 ContentListController::nowSeconds() const {
    // Update times are whole seconds: 1700000000999 ms becomes 1700000000, so two changes within
    // one second get the same time.
    return clock().nowMs() / 1000;
}

// The note handed in by a menu can be older than the one on screen, so operations start from the
// shown copy. The result is a value; changing it does not change the list.
ContentBean ContentListController::hostCopy(const ContentBean& note) const {
    for (const ContentBean& shown : host().hostContentList()) {
        if (isSameNote(shown, note)) {
            return shown;
        }
    }
    return note;
}

void ContentListController::writeRow(ContentBean note) {
    // A failed write is only logged; the list keeps showing the new state and the caller is not
    // told.
    if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {note})) {
        LogUtils::w(QStringLiteral("笔记写入失败: ") + note.unique_id.value_or(QString()));
    }
}

void ContentListController::deleteRow(const ContentBean& note) {
    if (note.unique_id && !note.unique_id->isEmpty()) {
        // A pull sent before the delete must not bring the note back.
        db::PullGuard::written({*note.unique_id});
    }
    const auto r = db::DBActionHelper::deleteRows(kNoteTable, db::RowMap{{"id", bodyKey(note)}});
    if (!r.ok()) {
        LogUtils::w(QStringLiteral("笔记删除失败: ") + bodyKey(note));
    }
}

void ContentListController::settleRow(const ContentBean& note, std::optional<qint64> sentUpdateTime,
                                      std::initializer_list<const char*> columns) {
    // The write is refused when the row has moved on since the request. With a sent time of
    // 1700000000 and an edit stored at 1700000005, the edit stays and the answer's columns are
    // dropped.
    if (!db::NoteStateWriteBack::writeOne(db::NoteStateWriteBack::of(note, sentUpdateTime, columns))) {
        LogUtils::i(QStringLiteral("笔记在请求期间已变更，保留较新的内容: ") +
                    note.unique_id.value_or(QString()));
    }
    // An append record is shown inside its parent's card, so the parent is read again, found by a
    // bean that holds nothing but its unique id.
    if (note.parentId && !note.parentId->isEmpty()) {
        ContentBean parent;
        parent.unique_id = note.parentId;
        refreshShownCopy(parent);
        return;
    }
    refreshShownCopy(note);
}

// Reads from the table rather than showing `note`, so the card ends up with what is really stored,
// including a newer edit. When no row is found the card stays unchanged.
void ContentListController::refreshShownCopy(const ContentBean& note) {
    const QString key =
        note.unique_id && !note.unique_id->isEmpty() ? *note.unique_id : note.id.value_or(QString());
    if (key.isEmpty()) {
        return;
    }
    db::NoteListActionHelper::ByIdsOptions options;
    options.withAppend = true;
    for (const auto& item : db::NoteListActionHelper::instance().queryNoteListByIds({key}, options)) {
        if (const auto stored = db::NoteListActionHelper::toNote(item)) {
            host().hostUpdateContentListItem(*stored);
            return;
        }
    }
}

// ---- dispatch ----

QCoro::Task<> ContentListController::contentOperation(ContentBean note, QString value, OperationArgs args) {
    // While notes are being ticked, every single-note action is dropped without a message.
    if (_batchMode) {
        co_return;
    }
    if (serverBound().contains(value) && !online()) {
        ToastUtil::showWaringToast(kOffline);
        co_return;
    }
    const bool uploadFailed = note.isUploadSuccess == UploadStatusType::uploadFail;
    // Reported before the action runs, so the count covers attempts, including those that fail
    // later. Clicks the upload guard will refuse are left out.
    if (const auto point = usagePoints().constFind(value);
        point != usagePoints().cend() && !(uploadFailed && uploadGuarded().contains(value))) {
        SendPointManager::sendPointActionType(*point, api());
    }
    // Shows the message and returns true when the action must stop, so each branch goes on only on
    // false.
    auto guarded = [&] {
        if (uploadFailed) {
            ToastUtil::showWaringToast(kUploadFirst);
        }
        return uploadFailed;
    };
    QPointer<ContentListController> self(this);
    if (value == QLatin1String("favor") || value == QLatin1String("cancelCollect")) {
        if (!guarded()) {
            // The to-do flag and the status keep their default of -1, which leaves them as they
            // are.
            co_await noteOperation(note, QStringLiteral("favor"), value == QLatin1String("favor") ? 1 : 0);
        }
    } else if (value == QLatin1String("todo") || value == QLatin1String("cancelTodo")) {
        if (!guarded()) {
            co_await noteOperation(note, QStringLiteral("todo"), -1, value == QLatin1String("todo") ? 1 : 0);
        }
    } else if (value == QLatin1String("delete")) {
        const auto s = note.isUploadSuccess;
        // A note in one of these two states is deleted without a question, since it goes to the
        // recycle bin. In any other state the user confirms first.
        if (s == UploadStatusType::uploadSuccess || s == UploadStatusType::syncSuccess) {
            co_await noteOperation(note, QStringLiteral("delete"), -1, -1, 1);
            co_return;
        }
        // The dialog's callback sets this by reference, which works because the coroutine frame
        // holds it until the awaited dialog ends. Closing the dialog otherwise leaves it false.
        bool confirmed = false;
        co_await DialogUtil::showCommonDialog(
            QStringLiteral("该笔记未同步到服务器，将被彻底删除且不可恢复"),
            [&confirmed] { confirmed = true; }, QStringLiteral("确认删除"), QStringLiteral("确定删除笔记？"));
        if (confirmed && self) {
            co_await noteOperation(note, QStringLiteral("delete"), -1, -1, 1);
        }
    } else if (value == QLatin1String("edit")) {
        if (note.isUploadSuccess == UploadStatusType::uploading) {
            ToastUtil::showWaringToast(kUploading);
        } else {
            co_await editContent(note);
        }
    } else if (value == QLatin1String("copy")) {
        if (args.isCopyType == CopyType::image && !online()) {
            ToastUtil::showWaringToast(QStringLiteral("网络异常，获取图片失败"));
            co_return;
        }
        auto copying = copyOperation(note, args.isCopyType);
        co_await copying;
    } else if (value == QLatin1String("downOther")) {
        // The picture right-clicked for this menu may still be loading.
        auto waiting = waitForImageCopy();
        co_await waiting;
        if (!self) {
            co_return;
        }
        // Read only after the wait, since the pending load is what fills these fields. Whether the
        // wait yielded a picture is not examined here; downloadFile gets whatever bytes there are.
        auto saving = downloadFile(note, _copyImageFileId, _copyImageBytes);
        co_await saving;
    } else if (value == QLatin1String("toBottom")) {
        co_await noteOperation(note, value);
    } else if (value == QLatin1String("moveToFolder") || value == QLatin1String("moveOutFolder")) {
        if (guarded()) {
            co_return;
        }
        if (note.isUploadSuccess == UploadStatusType::uploading) {
            ToastUtil::showWaringToast(kUploading);
            co_return;
        }
        if (!online()) {
            ToastUtil::showWaringToast(kOffline);
            co_return;
        }
        // The operands run in order: the port must exist, then report success, and only then is
        // `self` tested, because the controller can be gone once the port returns.
        if (_deps.actions && co_await _deps.actions->run(value, note, {}) && self) {
            host().hostInitLocationData();
            refreshShownCopy(note);
        }
    } else if (value == QLatin1String("archive") || value == QLatin1String("cancelArchive")) {
        if (!_batch) {
            LogUtils::w(QStringLiteral("归档不可用: ") + bodyKey(note));
            co_return;
        }
        const bool archive = value == QLatin1String("archive");
        // A single note travels as a batch of one id. The batch operations store the archive state
        // and update the page before the callback runs, so archiveCallback only adds what is
        // special to one note.
        _batch->batchSelectArchive(archive ? NoteArchiveStatus::ARCHIVE : NoteArchiveStatus::NOT_ARCHIVE,
                                   {note.unique_id.value_or(QString())}, [self, note, archive](bool ok) {
                                       if (self) {
                                           self->archiveCallback(note, archive, ok);
                                       }
                                   });
    } else if (value == QLatin1String("batch")) {
        // Batch mode would block the actions of the note being edited, so an open edit has to be
        // saved first.
        if (_globalEditing) {
            ToastUtil::showWaringToast(QStringLiteral("请先保存笔记"));
        } else {
            setBatchMode(true);
            host().hostUpdate();
        }
    } else if (value == QLatin1String("moveInSafetyBox") || value == QLatin1String("moveOutSafetyBox")) {
        co_await handleSafetyBox(note, value == QLatin1String("moveInSafetyBox"));
    } else if (value == QLatin1String("aiIdentifyImage") || value == QLatin1String("aiExtractTxt")) {
        co_await aiIdentifyImage(note, args.rightClickResIndex, value);
    } else if (value == QLatin1String("encrypt") || value == QLatin1String("decrypt")) {
        co_await encryptNote(note, value == QLatin1String("encrypt") ? 1 : 0);
    } else if (value == QLatin1String("tranText")) {
        if (!guarded()) {
            co_await audioAsr(note);
        }
    } else if (portActions().contains(value)) {
        if (portActions().value(value) && guarded()) {
            co_return;
        }
        if (_deps.actions) {
            co_await _deps.actions->run(value, note, ActionArgs{args.rightClickResIndex});
        }
    } else {
        qDebug().noquote() << QStringLiteral("Unknown operation: ") + value;
    }
}

void ContentListController::archiveCallback(ContentBean note, bool archive, bool ok) {
    if (!ok) {
        ToastUtil::showWaringToast(archive ? QStringLiteral("归档失败") : QStringLiteral("取消归档失败"));
        return;
    }
    // The answer's columns only (the batch stored the archive state): a copy taken before the
    // request would put back what an edit or push stored meanwhile.
    if (archive) {
        // Archiving also unpins the note and takes it out of its folder; the empty QVariant is
        // written as NULL. Taking it back out of the archive writes nothing here, so the earlier
        // folder and pin do not return.
        const auto r =
            db::DBActionHelper::updateByFields(kNoteTable,
                                               db::RowMap{{"unique_id", note.unique_id.value_or(QString())},
                                                          {"userId", db::DbCurrentUser::currentUserId()}},
                                               db::RowMap{{"is_top", 0}, {"book_id", QVariant()}});
        if (!r.ok()) {
            LogUtils::w(QStringLiteral("笔记写入失败: ") + note.unique_id.value_or(QString()));
        }
    }
    refreshShownCopy(note);
    // Taken after the refresh above, so the main page receives the stored version when the note is
    // shown, and the copy from before the request when it is not.
    host().syncNoteChangeToMainPage(hostCopy(note));
    ToastUtil::showWaringToast(archive ? QStringLiteral("归档成功") : QStringLiteral("取消归档成功"));
}

// ---- favourite, to-do, delete ----

QCoro::Task<> ContentListController::noteOperation(ContentBean given, QString op, qint64 isCollect,
                                                   qint64 isTodo, qint64 status) {
    ContentBean note = hostCopy(given);
    // As an argument, status 1 means "delete this note". The value stored in the row for a deleted
    // note is 2, so the two must not be mixed up.
    const bool isDelete = status == 1;
    const auto upload = note.isUploadSuccess;
    // A change during an upload is refused, but a delete is let through and continues below as a
    // local one.
    if (upload == UploadStatusType::uploading && !isDelete) {
        ToastUtil::showWaringToast(kUploading);
        co_return;
    }
    if (onServer(upload)) {
        co_await deleteNote(note, isCollect, isTodo, status, op);
        co_return;
    }
    const auto active = note.noteStatus.value_or(BlockActiveType::unthing);
    if (isDelete && active == BlockActiveType::add) {
        // Never reached the server: it goes without a request.
        note.status = -1;
        host().hostRemoveNote(note);
        deleteRow(note);
        // Without this, a queued upload could still run for a note whose row is gone.
        if (note.unique_id && !note.unique_id->isEmpty()) {
            (_deps.uploads ? *_deps.uploads : UploadManager::instance()).deleteTasksByNoteId(*note.unique_id);
        }
        host().hostUpdate();
        host().syncNoteChangeToMainPage(note, true);
        co_return;
    }
    // The note is not on the server yet, so no request is sent; the change waits in the row.
    if (!isDelete) {
        if (isTodo != -1) {
            note.is_todo = isTodo;
        }
        if (isCollect != -1) {
            note.is_collect = isCollect;
        }
        // In this menu any change of the collect flag, to 1 or to 0, takes the note off the list.
        if (host().hostSelectMenu() == ElementEvent::needBtn && isCollect != -1) {
            host().hostRemoveNote(note);
        }
        note.update_time = nowSeconds();
        host().hostUpdateContentListItem(note);
        Q_EMIT rowUpdated(note.unique_id.value_or(QString()));
    } else {
        note.status = -1;
        host().hostRemoveNote(note);
        // The server still holds it: its row waits in the recycle bin until the server agrees.
        note.isTop = 0;
        note.status = 2;
        // Not awaited: the coroutine runs at once up to its wait for the answer and carries on by
        // itself. It works on its own copy of the note, so the row below is written without
        // waiting for the server.
        deleteNote(note, isCollect, isTodo, status, QStringLiteral("deleteDB"));
    }
    writeRow(note);
    host().hostUpdate();
    host().syncNoteChangeToMainPage(note, isDelete);
}

// Serves every change to an uploaded note, not just deletes; `op` picks the request, while the
// flags and `status` pick the local change. With "deleteDB" the caller handles list and row, and
// the row is removed once the server agrees.
QCoro::Task<> ContentListController::deleteNote(ContentBean note, qint64 isCollect, qint64 isTodo,
                                                qint64 status, QString op) {
    QPointer<ContentListController> self(this);
    QJsonObject body{{"unique_id", bodyKey(note)}};
    // Stays empty for "toBottom", which changes the note locally and sends nothing.
    std::optional<VLApi> api;
    if (op == QLatin1String("delete")) {
        body.insert(QStringLiteral("status"), 2);
        host().hostRemoveNote(note);
        api = VLApi::updateStatus;
    } else if (op == QLatin1String("favor")) {
        body.insert(QStringLiteral("is_collect"), isCollect);
        api = VLApi::updateCollect;
    } else if (op == QLatin1String("todo")) {
        body.insert(QStringLiteral("is_todo"), isTodo);
        api = VLApi::updateTodo;
    } else if (op == QLatin1String("toBottom")) {
        note.is_toBottom = 1;
    } else if (op == QLatin1String("deleteDB")) {
        // -1 asks for the final removal, where a plain "delete" sends 2 for the recycle bin.
        body.insert(QStringLiteral("status"), -1);
        api = VLApi::updateStatus;
    }
    if (status == 1) {
        note.isTop = 0;
        note.status = 2;
    }
    // Sent now; the local change below does not wait for the answer.
    std::optional<QCoro::Task<APIResponse<>>> pending;
    if (api) {
        pending.emplace(VlApiExt::request(endpoint(*api), QJsonValue(body), {}, {}, this->api()));
    }
    if (isTodo != -1) {
        note.is_todo = isTodo;
    }
    if (isCollect != -1) {
        note.is_collect = isCollect;
    }
    note.update_time = nowSeconds();
    // For "deleteDB", noteOperation has already taken the note off the list and writes the row
    // itself.
    if (op != QLatin1String("deleteDB")) {
        if (host().hostSelectMenu() == ElementEvent::needBtn && isCollect != -1) {
            host().hostRemoveNote(note);
            host().hostUpdate();
        }
        handleStatusAndTodo(status, isTodo, note);
        if (status == 1) {
            note.bookId.reset();
        } else {
            host().hostUpdateContentListItem(note);
        }
        host().syncNoteChangeToMainPage(note, status == 1);
        // Stored before the wait, so the row already holds the new update time that settleRow
        // compares with when the answer arrives.
        writeRow(note);
        if (status == 1) {
            host().hostUpdate();
        } else {
            Q_EMIT rowUpdated(note.unique_id.value_or(QString()));
        }
    }
    if (!pending) {
        co_return;
    }
    // Identifies the version this request belongs to; settleRow uses it to tell whether the row
    // changed during the wait.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const APIResponse<> answer = co_await std::move(*pending);
    if (!self) {
        co_return;
    }
    // A note still marked `add` keeps that mark whatever the answer, since overwriting it would
    // lose the fact that it is new.
    const bool added = note.noteStatus == BlockActiveType::add;
    if (answer.status && op == QLatin1String("deleteDB")) {
        deleteRow(note);
        if (note.unique_id && !note.unique_id->isEmpty()) {
            (_deps.uploads ? *_deps.uploads : UploadManager::instance()).deleteTasksByNoteId(*note.unique_id);
        }
        host().hostUpdate();
    } else if (answer.status) {
        if (!added) {
            note.noteStatus = BlockActiveType::unthing;
        }
        settleRow(note, sentUpdateTime, {"noteStatus"});
    } else {
        // Kept for the offline re-send.
        if (!added) {
            note.noteStatus = BlockActiveType::edit;
        }
        settleRow(note, sentUpdateTime, {"noteStatus"});
        ToastUtil::showWaringToast(QStringLiteral("操作失败"));
    }
    const ElementEvent menu = host().hostSelectMenu();
    // The change gave the note a new update time, so in these three menus a list sorted by that
    // time has to be loaded again. This happens after a failed answer too, as the local change
    // stays.
    if (_deps.updateTimeSorting && _deps.updateTimeSorting() &&
        (menu == ElementEvent::mainBtn || menu == ElementEvent::needBtn || menu == ElementEvent::todoBtn)) {
        emitEvent(bus::updateAppData);
    }
}

// The first test handles a delete; the second drops a note from the to-do menu once its flag is 0.
// A to-do cleared in another menu keeps its place.
void ContentListController::handleStatusAndTodo(qint64 status, qint64 isTodo, const ContentBean& note) {
    if (status == 1) {
        removeItemAndRefresh(note);
    }
    if (isTodo == 0 && host().hostSelectMenu() == ElementEvent::todoBtn) {
        removeItemAndRefresh(note);
    }
}

void ContentListController::removeItemAndRefresh(const ContentBean& note) {
    host().hostRemoveNote(note);
    host().hostUpdate();
}

// Works on a copy, so the caller's note keeps its old upload state. The list shows the new state
// before the row is written.
void ContentListController::refreshContentList(const ContentBean& given, UploadStatusType status) {
    ContentBean note = given;
    note.isUploadSuccess = status;
    host().hostUpdateContentListItem(note);
    host().hostUpdate();
    writeRow(note);
}

}  // namespace vorlen::notes
