/*
 * Keeps the ticked ids of the main list and turns them into archive, delete and folder-move
 * actions. Archive and delete share one socket request and touch the database only after an answer
 * with code 200; they then mark the ids in the pull guard, update the rows and bring the page in
 * line. A folder move goes through the picker instead and waits for it as a coroutine. The
 * selection and the batch mode flag live in the list controller, and an action that fails leaves
 * both as they were.
 */
#include "notes/operations/batch_operations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

#include "db/pull_guard.h"
#include "db/recycle_bin_queries.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/note_action_ports.h"
#include "sync/socket_manager_util.h"

namespace vorlen::notes {

BatchOperations::BatchOperations(BatchDeps deps, QObject* parent) : QObject(parent), _deps(std::move(deps)) {}

bool BatchOperations::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

// A toggle: with "a" and "b" ticked, a tap on "b" leaves "a", and a second tap appends "b" at the
// end again.
void BatchOperations::addOrCancelBatchSelect(const ContentBean& note) {
    const QString id = note.unique_id.value_or(QString());
    QStringList& ids = _deps.list->batchSelectedIds();
    if (ids.contains(id)) {
        ids.removeAll(id);
    } else {
        ids.append(id);
    }
}

void BatchOperations::cancelBatchSelect() {
    // Outside batch mode nothing is cleared and the page is not redrawn.
    if (!_deps.list->batchMode()) {
        return;
    }
    _deps.list->setBatchMode(false);
    _deps.list->batchSelectedIds().clear();
    if (ContentController* page = _deps.page ? _deps.page() : nullptr) {
        page->hostUpdate();
    }
}

void BatchOperations::batchSelectUpdate(const QStringList& uniqueIds,
                                        std::optional<NoteArchiveStatus> archiveStatus) {
    ContentController* page = _deps.page ? _deps.page() : nullptr;
    if (!page) {
        LogUtils::d(QStringLiteral("ContentController 未注册，跳过执行"));
        return;
    }
    page->updataContentListItemByIds(uniqueIds, archiveStatus);
}

void BatchOperations::send(const QString& requestId, int status, const QStringList& ids, int isArchive,
                           std::function<void(bool)> done) {
    // A delete of "a" and "b" goes out as {"is_archive":0,"status":2,"unique_ids":["a","b"]}; an
    // archive change sends status 1 and carries its direction in is_archive.
    const QJsonObject body{
        {"status", status}, {"unique_ids", QJsonArray::fromStringList(ids)}, {"is_archive", isArchive}};
    SendRequestModel request;
    request.requestId = requestId;
    request.event = QStringLiteral("batch_archive_block");
    request.request = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    request.timeout = kTimeoutMs;
    SocketManagerUtil& socket = _deps.socket ? *_deps.socket : SocketManagerUtil::instance();
    // The callbacks passed in as `done` capture a raw `this`, so they may run only while this
    // object lives; the check of `self` below ensures that.
    QPointer<BatchOperations> self(this);
    socket.sendMessage(request.createTime(), [self, done = std::move(done)](const SendResponseModel& answer) {
        if (self) {
            done(answer.code == 200);
        }
    });
}

void BatchOperations::batchSelectArchive(NoteArchiveStatus status, const QStringList& uniqueIds,
                                         std::function<void(bool)> done) {
    if (uniqueIds.isEmpty()) {
        return;
    }
    const int index = static_cast<int>(status);
    send(QStringLiteral("archiveBatchSelect"), 1, uniqueIds, index,
         [this, uniqueIds, status, index, done = std::move(done)](bool ok) {
             if (!ok) {
                 if (done) {
                     done(false);
                 }
                 return;
             }
             // Marked before the rows change, so that a pull already on its way does not put the
             // old archive state back.
             db::PullGuard::written(uniqueIds);
             db::RecycleBinQueries::updateStatusBatch(uniqueIds,
                                                      db::RecycleBinQueries::StatusColumn::IsArchive, index);
             batchSelectUpdate(uniqueIds, status);
             // The caller hears of the success once rows and page are up to date but before the
             // selection is cleared, so `done` can still see the ticked ids.
             if (done) {
                 done(true);
             }
             if (_deps.list) {
                 _deps.list->batchSelectedIds().clear();
                 _deps.list->setBatchMode(false);
             }
         });
}

void BatchOperations::batchSelectDelete(const QStringList& uniqueIds) {
    if (uniqueIds.isEmpty()) {
        return;
    }
    send(QStringLiteral("deleteBatchSelect"), 2, uniqueIds, 0, [this, uniqueIds](bool ok) {
        if (!ok) {
            ToastUtil::showWaringToast(QStringLiteral("删除失败"));
            return;
        }
        db::PullGuard::written(uniqueIds);
        // The rows stay in the table with status 2, the recycle bin, rather than being removed.
        db::RecycleBinQueries::updateStatusBatch(uniqueIds, db::RecycleBinQueries::StatusColumn::Status, 2);
        batchSelectUpdate(uniqueIds, std::nullopt);
        _deps.list->batchSelectedIds().clear();
        _deps.list->setBatchMode(false);
        ToastUtil::showWaringToast(QStringLiteral("删除成功"));
    });
}

QCoro::Task<> BatchOperations::batchMoveToFolder(QStringList uniqueIds) {
    if (uniqueIds.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("请先选择笔记"));
        co_return;
    }
    if (!online()) {
        ToastUtil::showWaringToast(QStringLiteral("网络异常，请检查网络"));
        co_return;
    }
    ContentController* page = _deps.page ? _deps.page() : nullptr;
    // Ticked notes the reader scrolled far from are held by id: they are read back for the move.
    const QList<ContentBean> notes = page ? page->listedNotes(uniqueIds) : QList<ContentBean>();
    // An unregistered page gives an empty list too, so both cases end with the same message.
    if (notes.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("未找到选中的笔记"));
        co_return;
    }
    if (!_deps.folderPicker) {
        LogUtils::w(QStringLiteral("批量移动笔记到文件夹失败: 没有文件夹选择"));
        ToastUtil::showErrorToast(QStringLiteral("移动操作失败"));
        co_return;
    }
    QPointer<BatchOperations> self(this);
    // `notes` lives in the coroutine frame and stays valid while the picker is open. A cancelled
    // picker returns false and keeps the selection for another try.
    const bool moved = co_await _deps.folderPicker->showForBatch(notes);
    if (!self || !moved) {
        co_return;
    }
    _deps.list->setBatchMode(false);
    _deps.list->batchSelectedIds().clear();
    // The page is asked for again because the pointer taken before the wait may no longer be
    // valid.
    if (ContentController* now = _deps.page ? _deps.page() : nullptr) {
        now->hostUpdate();
    }
}

}  // namespace vorlen::notes
