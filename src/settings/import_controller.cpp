/*
 * Carries a zip from the picker or a drop to an import on the server. `uploadFile` hashes and
 * copies the file, writes a log row and queues a transfer, whose completion callback posts the
 * import through `createImportTask`. Meanwhile a repeating poll fetches the server's tasks, and
 * `mergeTask` uses them to move entries between the local uploads and the running list, matching
 * by content hash. The coroutines may outlive the page, so after a wait they rely on a QPointer,
 * on copied deps or on the service to reach it.
 */
#include "settings/import_controller.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "db/import_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "foundation/ulid.h"
#include "transfer/transfer_task.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen {

namespace {

const QString kImportPath = QStringLiteral("/v1/import");
// Bounds the memory that hashing takes: a 10 MiB file is read as 4, 4 and 2 MiB.
constexpr qint64 kMd5ChunkBytes = 4 * 1024 * 1024;
constexpr int kListSize = 100;

QString md5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that isn't there gives an empty hash without a log line; the warning is kept for
        // one that exists but can't be opened.
        if (file.exists()) {
            LogUtils::w(QStringLiteral("计算文件MD5失败: ") + file.errorString());
        }
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kMd5ChunkBytes);
        // Without this test a read error could keep the loop running, since `atEnd()` need not
        // turn true after a failed read.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            LogUtils::w(QStringLiteral("计算文件MD5失败: ") + file.errorString());
            return {};
        }
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Compares the optionals themselves, so two items that both lack a hash count as equal. The first
// match wins.
int indexOfHash(const QList<ImportListItem>& list, const std::optional<QString>& hash) {
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).hash == hash) {
            return i;
        }
    }
    return -1;
}

}  // namespace

void ImportService::clearImportTaskList() {
    if (_tasks.isEmpty()) {
        return;
    }
    _tasks.clear();
    Q_EMIT importTaskListChanged();
}

void ImportService::deleteFailedImportTasks(const QString& fileId) {
    if (_controller) {
        _controller->deleteFailedUploadFile(fileId);
    }
}

ImportController::ImportController(ImportDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    if (_deps.service) {
        // Lets an upload's completion find the open page through the service, which holds it in a
        // QPointer that clears itself when the page is destroyed.
        _deps.service->setController(this);
        connect(_deps.service, &ImportService::importTaskListChanged, this, &ImportController::changed);
    }
}

ImportController::~ImportController() {
    onClose();
}

QList<ImportListItem>& ImportController::importing() {
    return _deps.service ? _deps.service->importTaskList() : _ownImporting;
}

const QList<ImportListItem>& ImportController::importingTasks() const {
    return _deps.service ? _deps.service->importTaskList() : _ownImporting;
}

void ImportController::onInit() {
    startPolling();
    // Must come before the resume step: that step marks rows as uploaded, and this query no longer
    // finds a row once it is marked, so its entry would not appear in the local list.
    queryUploadingFiles();
    resumeCompletedUploads();
}

void ImportController::onClose() {
    // A fetch still waiting for its answer can't be recalled; it tests this flag when it wakes and
    // leaves the lists alone.
    _closed = true;
    stopPolling();
}

// Drops an earlier timer first, so a second call doesn't leave two poll chains running. The first
// fetch starts now instead of after `kPollMs`.
void ImportController::startPolling() {
    stopPolling();
    schedulePoll();
    // A QCoro task starts running when it is called, and destroying the Task object detaches the
    // coroutine without cancelling it. The other discarded tasks here rely on this too.
    QCoro::Task<> first = fetchImportingTasks();
    Q_UNUSED(first);
}

void ImportController::schedulePoll() {
    _pollClock = &Clock::instance();
    _pollTimer = _pollClock->schedule(kPollMs, this, [this] {
        // This id has already fired, so it is forgotten before the next one is armed.
        _pollTimer = 0;
        if (_closed) {
            return;
        }
        // Arming the next tick before the fetch keeps the interval independent of how long the
        // server takes to answer.
        schedulePoll();
        QCoro::Task<> tick = fetchImportingTasks();
        Q_UNUSED(tick);
    });
}

void ImportController::stopPolling() {
    if (_pollTimer != 0 && _pollClock) {
        _pollClock->cancel(_pollTimer);
    }
    _pollTimer = 0;
}

void ImportController::resumeCompletedUploads() {
    if (!_deps.log || !_deps.uploads) {
        return;
    }
    db::RowMap conditions;
    conditions.set(QStringLiteral("uploadStatus"), QVariantList{int(FileUploadStatus::UPLOADING)});
    // Falls back to 0 without a user function, the same value `uploadFile` stores in the row.
    conditions.set(QStringLiteral("user_id"), _deps.userId ? _deps.userId() : 0);
    for (const db::RowMap& row : _deps.log->queryImportLog(conditions)) {
        const ImportListItem item = ImportListItem::fromRow(row);
        const QString id = item.fileId.value_or(QString());
        // A transfer of this run still calls its own completion action.
        if (id.isEmpty() || _deps.uploads->taskInMemory(id)) {
            continue;
        }
        const std::optional<UploadTask> stored = _deps.uploads->getTaskById(id);
        if (stored && stored->status == UploadStatus::completed) {
            // Its first step marks the row UPLOAD_SUCCESS in the log, so a later run's query for
            // UPLOADING rows passes it by.
            QCoro::Task<> creating = createImportTask(_deps, item);
            Q_UNUSED(creating);
        }
    }
}

bool ImportController::validateFile(const QString& path) {
    if (!isZipPath(path)) {
        ToastUtil::showErrorToast(QStringLiteral("不支持的文件格式，请选择zip文件"));
        return false;
    }
    if (!QFileInfo::exists(path)) {
        ToastUtil::showErrorToast(QStringLiteral("文件不存在"));
        return false;
    }
    return true;
}

void ImportController::selectFile() {
    if (!_deps.pickZip) {
        return;
    }
    // The lambda captures nothing and takes its state as parameters: those are copied into the
    // coroutine frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    [](QPointer<ImportController> self,
       std::function<QCoro::Task<std::optional<QStringList>>()> pick) -> QCoro::Task<> {
        auto picking = pick();
        const std::optional<QStringList> picked = co_await std::move(picking);
        // The page may have been destroyed while the picker was open, so `self` is tested before
        // it is used.
        if (!self || !picked || picked->isEmpty()) {
            co_return;
        }
        QCoro::Task<> uploading = self->uploadFile(picked->first());
        Q_UNUSED(uploading);
        SendPointManager::sendPointActionType(PointActionType::importNoteFlomoUploadButtonClick);
    }(this, _deps.pickZip);
}

// The uploads overlap instead of waiting for each other, and each path is validated on its own, so
// a rejected file doesn't hold back the rest.
void ImportController::handleDroppedFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        QCoro::Task<> uploading = uploadFile(path);
        Q_UNUSED(uploading);
    }
}

QCoro::Task<QString> ImportController::fileMd5(QString path) {
    if (!QFileInfo::exists(path)) {
        co_return QString();
    }
    auto hashing = QtConcurrent::run([path] { return md5Of(path); });
    co_return co_await std::move(hashing);
}

QCoro::Task<> ImportController::uploadFile(QString path) {
    if (!validateFile(path)) {
        co_return;
    }
    // Taken before the first wait: `self` tells later whether the page still exists, and the
    // copied deps let the upload carry on when it doesn't.
    QPointer<ImportController> self(this);
    const ImportDeps deps = _deps;
    const QFileInfo info(path);
    // This one id joins the log row, the transfer and the copied file; `resumeCompletedUploads`
    // finds a row's transfer by it.
    const QString fileId = Ulid::generate() + (deps.nameSpace ? deps.nameSpace() : QString());
    auto hashing = fileMd5(path);
    const QString hash = co_await std::move(hashing);
    const QString folder = deps.fileFolder ? deps.fileFolder() : QString();
    auto copying =
        QtConcurrent::run([path, folder, fileId] { return UploadOSSHelper::copyInto(path, folder, fileId); });
    const QString copy = co_await std::move(copying);
    if (!deps.uploads || !deps.log) {
        ToastUtil::showErrorToast(QStringLiteral("上传文件失败"));
        co_return;
    }
    const QString key = UploadOSSHelper::objectKey(info.fileName(), fileId, false, QStringLiteral("import"));
    const QString now = importTimeText(QDateTime::currentDateTime());
    ImportListItem item;
    item.userId = deps.userId ? deps.userId() : 0;
    item.source = 1;
    item.name = info.fileName();
    item.hash = hash;
    // `path` is the object key that the server is told, while `localPath` below is the file the
    // user picked. The transfer itself reads the copy.
    item.path = key;
    item.size = info.size();
    item.createdAt = now;
    item.updatedAt = now;
    item.localPath = path;
    item.fileId = fileId;
    item.uploadStatus = FileUploadStatus::UPLOADING;

    UploadTask task;
    task.id = fileId;
    task.url = key;
    task.path = UploadOSSHelper::toTaskPath(copy);
    task.status = UploadStatus::waiting;
    task.total = info.size();
    task.createdAt = QDateTime::currentMSecsSinceEpoch();
    task.updatedAt = task.createdAt;
    task.blockTypeName = QStringLiteral("file");
    // The action belongs to the transfer: it runs even when the page has closed meanwhile.
    task.completionCallback = [deps, item] {
        QCoro::Task<> creating = createImportTask(deps, item);
        Q_UNUSED(creating);
    };
    // Written before the transfer is queued, because the completion callback updates this row and
    // a restart finds the upload through it. If the insert fails, no transfer is started.
    const db::DbResult inserted = deps.log->insertImportLog(item.toDBJson());
    if (!inserted.ok()) {
        LogUtils::w(QStringLiteral("上传文件失败: 导入记录写入失败"));
        ToastUtil::showErrorToast(QStringLiteral("上传文件失败"));
        co_return;
    }
    if (self) {
        // Shown at once: a small file's transfer may complete before a delayed reload.
        self->queryUploadingFiles();
        self->saveImportTask(item);
    }
    deps.uploads->addTask(task);
    ToastUtil::showSuccessToast(QStringLiteral("开始上传文件"));
}

// Reads the log again after a short delay. Entries already shown are skipped by hash, so following
// the immediate reload with this one adds nothing twice.
void ImportController::saveImportTask(const ImportListItem&) {
    QPointer<ImportController> self(this);
    QTimer::singleShot(kReloadDelayMs, this, [self] {
        if (self) {
            self->queryUploadingFiles();
        }
    });
}

// Static and given its arguments by value, so it works with no page open. It marks the log row and
// the open page's entry as uploaded, then posts the import. Three outcomes are told apart
// afterwards: the fail callback ran, the answer held no object, or an object came whose own `code`
// decides.
QCoro::Task<> ImportController::createImportTask(ImportDeps deps, ImportListItem item) {
    item.uploadStatus = FileUploadStatus::UPLOAD_SUCCESS;
    if (deps.log) {
        (void)deps.log->updateImportLogStatus(item.toDBJson());
    }
    // This is whichever page is registered now, which may not be the one that started the upload.
    if (deps.service && deps.service->controller()) {
        deps.service->controller()->updateImportLogStatus(item);
    }
    if (!deps.client) {
        co_return;
    }
    const QJsonObject bean{{QStringLiteral("name"), item.name.value_or(QString())},
                           {QStringLiteral("hash"), item.hash.value_or(QString())},
                           {QStringLiteral("path"), item.path.value_or(QString())},
                           {QStringLiteral("size"), item.size.value_or(0)},
                           {QStringLiteral("source"), 1}};
    // Shared between the callback and this coroutine. If it is still empty after the wait, the
    // fail callback wasn't called.
    auto failure = std::make_shared<std::optional<std::pair<int, QString>>>();
    FailCallback fail = [failure](int code, const QString& message) { *failure = {code, message}; };
    auto posting = deps.client->postFormThen(kImportPath, bean, fail, false);
    const std::optional<QJsonValue> answer = co_await std::move(posting);
    // Looked up again after the wait, since the page may have closed or been replaced while the
    // request ran.
    ImportController* page = deps.service ? deps.service->controller() : nullptr;
    if (*failure) {
        const auto& [code, message] = **failure;
        QString text = QStringLiteral("导入任务创建失败，请稍后再试");
        // This code shows the message that came with the failure, if there is one; other codes get
        // the fixed text.
        if (code == 400000) {
            text = message.isEmpty() ? QStringLiteral("导入任务创建失败") : message;
        }
        ToastUtil::showErrorToast(text);
        if (page) {
            // The entry doesn't come back with a later reload: its row is marked UPLOAD_SUCCESS,
            // which `queryUploadingFiles` doesn't ask for.
            page->removeLocal(item.fileId.value_or(QString()));
        }
        co_return;
    }
    if (!answer || !answer->isObject()) {
        LogUtils::w(QStringLiteral("创建导入任务失败: 应答无数据"));
        ToastUtil::showErrorToast(QStringLiteral("创建导入任务失败"));
        co_return;
    }
    const QJsonObject data = answer->toObject();
    // A missing or non-numeric `code` reads as -1 and so counts as a failure.
    if (data.value(QStringLiteral("code")).toInteger(-1) == 0) {
        ToastUtil::showSuccessToast(QStringLiteral("导入任务创建成功"));
        if (page) {
            QCoro::Task<> fetching = page->fetchImportingTasks();
            Q_UNUSED(fetching);
        }
    } else {
        const QString message = data.value(QStringLiteral("message")).toString();
        ToastUtil::showErrorToast(message.isEmpty() ? QStringLiteral("导入任务创建失败") : message);
    }
}

// Only adds entries. A row whose hash is already in `_local` is skipped, so the state in memory
// wins over the log. Each new row goes to the front: rows read as A, B end up as B, A.
void ImportController::queryUploadingFiles() {
    if (!_deps.log) {
        return;
    }
    db::RowMap conditions;
    conditions.set(QStringLiteral("uploadStatus"),
                   QVariantList{int(FileUploadStatus::UPLOADING), int(FileUploadStatus::UPLOAD_FAILED)});
    conditions.set(QStringLiteral("user_id"), _deps.userId ? _deps.userId() : 0);
    const QJsonArray before = shownLists();
    for (const db::RowMap& row : _deps.log->queryImportLog(conditions)) {
        ImportListItem item = ImportListItem::fromRow(row);
        if (indexOfHash(_local, item.hash) < 0) {
            _local.prepend(std::move(item));
        }
    }
    redrawIfChanged(before);
}

void ImportController::updateImportLogStatus(const ImportListItem& item) {
    if (_deps.log) {
        (void)_deps.log->updateImportLogStatus(item.toDBJson());
    }
    // The local entry shows the new state at once; the reload adds rows that are new.
    const QJsonArray before = shownLists();
    for (ImportListItem& local : _local) {
        if (local.fileId == item.fileId) {
            local.uploadStatus = item.uploadStatus;
        }
    }
    redrawIfChanged(before);
    QPointer<ImportController> self(this);
    QTimer::singleShot(kReloadDelayMs, this, [self] {
        if (self) {
            self->queryUploadingFiles();
        }
    });
}

// Announces a change even when nothing matched. An item without an id is treated as having an
// empty one.
void ImportController::removeLocal(const QString& fileId) {
    _local.removeIf([&fileId](const ImportListItem& i) { return i.fileId.value_or(QString()) == fileId; });
    Q_EMIT changed();
}

void ImportController::deleteFailedUploadFile(const QString& fileId) {
    // The row has to go as well as the entry, or the next reload would bring the failed upload
    // back.
    if (_deps.log) {
        (void)_deps.log->deleteImportLog(fileId, _deps.userId ? _deps.userId() : 0);
    }
    removeLocal(fileId);
}

void ImportController::switchTab(ImportTab tab) {
    if (_tab == tab) {
        return;
    }
    _tab = tab;
    if (tab == ImportTab::importing) {
        queryUploadingFiles();
    } else {
        // With `merge` false the answer replaces `_completed` as a whole.
        QCoro::Task<> fetching = fetchImportTasks(false, ImportStatus::SUCCESS);
        Q_UNUSED(fetching);
    }
    Q_EMIT changed();
}

// Moves one server task between the lists by its status. Say an upload sits in `_local`: status 1
// puts the task with the same hash into the running list and drops the local entry, and a later
// status 2 takes it out of the running list again. Both indexes are found up front and stay valid
// because each case removes at most one item from each list.
void ImportController::mergeTask(const ImportListItem& task) {
    QList<ImportListItem>& running = importing();
    const int inRunning = indexOfHash(running, task.hash);
    const int inLocal = indexOfHash(_local, task.hash);
    switch (task.status.value_or(0)) {
        case 1:
            if (inRunning >= 0) {
                running[inRunning] = task;
            } else {
                running.prepend(task);
            }
            if (inLocal >= 0) {
                _local.removeAt(inLocal);
            }
            break;
        case 2:
            // The toast depends on the task having been in the running list, so a finished task
            // that later polls report again stays quiet.
            if (inRunning >= 0) {
                ToastUtil::showSuccessToast(QStringLiteral("导入完成"));
                running.removeAt(inRunning);
            }
            if (inLocal >= 0) {
                _local.removeAt(inLocal);
            }
            break;
        case 3:
            if (inLocal >= 0) {
                ImportListItem failed = task;
                failed.status = 3;
                failed.uploadStatus = FileUploadStatus::UPLOAD_FAILED;
                // The server's fields replace the entry, but these three are kept from the local
                // one: deleting the failed upload later needs its file id and user id.
                failed.fileId = _local.at(inLocal).fileId;
                failed.userId = _local.at(inLocal).userId;
                failed.localPath = _local.at(inLocal).localPath;
                _local[inLocal] = failed;
                updateImportLogStatus(failed);
            }
            if (inRunning >= 0) {
                running.removeAt(inRunning);
            }
            break;
        default:
            return;
    }
}

QCoro::Task<> ImportController::fetchImportTasks(bool merge, ImportStatus status) {
    // Allows one request at a time: a poll tick that falls into a slow request returns here and is
    // not queued.
    if (_fetching || _closed || !_deps.client) {
        co_return;
    }
    QPointer<ImportController> self(this);
    _fetching = true;
    QJsonObject query{{QStringLiteral("page"), 1}, {QStringLiteral("size"), kListSize}};
    // The poll sends no status filter, because `mergeTask` must also see finished and failed tasks
    // to take them off the lists.
    if (status == ImportStatus::SUCCESS) {
        query.insert(QStringLiteral("status"), int(status));
    }
    FailCallback fail = [](int code, const QString& message) {
        LogUtils::w(QStringLiteral("获取导入任务失败: ") + QString::number(code) + QStringLiteral(" - ") +
                    message);
    };
    auto asking = _deps.client->executeGet(kImportPath, query, fail, {}, false);
    const std::optional<QJsonValue> answer = co_await std::move(asking);
    // No member may be touched before this test, as the controller may have been destroyed during
    // the wait.
    if (!self) {
        co_return;
    }
    // Cleared whatever the answer was; otherwise one failed request would block each later fetch.
    _fetching = false;
    if (_closed) {
        co_return;
    }
    // The poll answers each second, mostly with what the page already shows: the lists are drawn
    // again only when the answer changed them.
    const QJsonArray before = shownLists();
    if (answer && answer->isObject()) {
        const ImportList list = ImportList::fromJson(answer->toObject());
        LogUtils::i(QStringLiteral("获取导入任务: ") + QString::number(list.data.size()));
        if (merge) {
            for (const ImportListItem& task : list.data) {
                mergeTask(task);
            }
        } else {
            _completed = list;
        }
    }
    redrawIfChanged(before);
}

void ImportController::redrawIfChanged(const QJsonArray& before) {
    if (shownLists() != before) {
        Q_EMIT changed();
    }
}

// Builds a value snapshot that callers take before a change and compare afterwards. Each list
// keeps its own place, so an item moving from one to another counts as a change. A field that
// `toJson` leaves out would change without a redraw.
QJsonArray ImportController::shownLists() const {
    QJsonArray all;
    for (const QList<ImportListItem>* list : {&_local, &importingTasks(), &_completed.data}) {
        QJsonArray items;
        for (const ImportListItem& item : *list) {
            items.append(item.toJson());
        }
        all.append(items);
    }
    // The total can change while the fetched page of at most `kListSize` items stays the same.
    all.append(_completed.total);
    return all;
}

}  // namespace vorlen
