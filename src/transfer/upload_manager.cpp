/*
 * Uploads local files by appending chunks to a storage object, keeping memory, database and
 * listeners informed on the way. addTask and resumeTask mark a task as uploading and hand it to
 * startOnce. The run then passes through startUpload (source check, cancel token), uploadLocked
 * (lock file, client, resume position) and appendAll (chunk loop), and ends in onComplete, onError
 * or a quiet cancellation. Public methods and running coroutines share _tasks, the current states,
 * and _cancels, the tokens of the runs. The upload coroutines copy the task they are given and
 * test a QPointer after awaiting, since caller and manager may be gone by then.
 */
#include "transfer/upload_manager.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include "foundation/clock.h"
#include "foundation/http/cancel_token.h"
#include "foundation/local_log.h"
#include "platform/file_lock.h"
#include "transfer/chunk_file_reader.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_file_path.h"
#include "transfer/transfer_queue_support.h"
#include "transfer/transfer_records.h"
#include "transfer/transfer_reply_guard.h"

namespace vorlen {

namespace {

qint64 now() {
    return Clock::instance().nowMs();
}

// startUpload recognises this code and neither pauses the task again nor sends a failure record
// for it.
Result<> cancelled() {
    return Result<>::failure(ErrorCode::kCancelled, QStringLiteral("Transfer cancelled"));
}

Result<> failed(const QString& message) {
    return Result<>::failure(ErrorCode::kUnknown, message);
}

QString positionText(const std::optional<qint64>& p) {
    if (!p) {
        return QStringLiteral("null");
    }
    return QString::number(*p);
}

qint64 lengthHeader(const QByteArray& value) {
    bool whole = false;
    const qint64 n = value.toLongLong(&whole);
    // An empty value or text that is not entirely a number counts as length 0.
    if (!whole) {
        return 0;
    }
    return n;
}

}  // namespace

UploadManager::UploadManager(OssTokenManager* tokens, QObject* parent)
    : QObject(parent), TransferQueue(tokens) {
    // Registers the type so that taskChanged can carry a task through queued connections.
    qRegisterMetaType<UploadTask>();
}

UploadManager::~UploadManager() {
    endQueue(this);
}

QString UploadManager::absolutePath(const QString& taskPath) {
    return transferMediaPath(taskPath);
}

void UploadManager::publish(const UploadTask& task) {
    Q_EMIT taskChanged(task);
}

QMetaObject::Connection UploadManager::streamOfId(const QString& id, QObject* context,
                                                  const std::function<void(const UploadTask&)>& listener) {
    return connect(this, &UploadManager::taskChanged, context, [id, listener](const UploadTask& t) {
        if (t.id == id) {
            listener(t);
        }
    });
}

void UploadManager::startOnce(const UploadTask& task) {
    QPointer<UploadManager> self = this;
    // The closure owns a copy of the task and reaches the manager through a QPointer, so a run
    // that begins after the manager is gone does nothing.
    _registry.run(task.id, [self, task]() -> QCoro::Task<> {
        if (self) {
            co_await self->startUpload(task);
        }
    });
}

void UploadManager::addTask(const UploadTask& task) {
    if (_registry.isRunning(task.id)) {
        return;
    }
    // Memory is asked before the database. A task completed in memory is left alone without a
    // signal; one completed only in its row is loaded and published, so listeners learn of it
    // without a new upload.
    if (const auto mem = taskInMemory(task.id); mem && mem->status == UploadStatus::completed) {
        return;
    }
    if (const auto stored = getTaskById(task.id); stored && stored->status == UploadStatus::completed) {
        _tasks.insert(stored->id, *stored);
        publish(*stored);
        return;
    }
    if (_registry.isRunning(task.id)) {
        return;
    }
    // Progress and total stay as given. A total above 0 is later compared with the file size in
    // uploadLocked, so 0 means the size is not yet known.
    const UploadTask fresh =
        task.copyWith({.createdAt = now(), .status = UploadStatus::uploading, .updatedAt = now()});
    _tasks.insert(fresh.id, fresh);
    publish(fresh);
    store(fresh, true);
    startOnce(fresh);
}

QCoro::Task<UploadTask> UploadManager::startTask(const UploadTask& given) {
    const UploadTask task = given;
    if (const auto mem = taskInMemory(task.id); mem && mem->status == UploadStatus::completed) {
        UploadTask done = *mem;
        co_return done;
    }
    auto waiter = std::make_shared<detail::SettleWaiter>();
    // The result starts as the given task marked paused; the destroyed handler below relies on
    // that and only has to wake the waiter.
    auto result = std::make_shared<UploadTask>(task.copyWith({.status = UploadStatus::paused}));
    const auto settle = [waiter, result](const UploadTask& t) {
        // The first settled state wins. A later change, such as a resume after a pause, does not
        // alter the answer.
        if (!waiter->settled) {
            waiter->settled = true;
            *result = t;
            Q_EMIT waiter->done();
        }
    };
    // Connected before addTask, because addTask can publish a settled state before it returns.
    connect(this, &UploadManager::taskChanged, waiter.get(), [id = task.id, settle](const UploadTask& t) {
        if (t.id == id && t.isSettled()) {
            settle(t);
        }
    });
    // A manager that goes away settles its waiters with the task as given, paused.
    connect(this, &QObject::destroyed, waiter.get(), [waiter, result] {
        if (!waiter->settled) {
            waiter->settled = true;
            Q_EMIT waiter->done();
        }
    });
    addTask(task);
    // Covers an addTask that returned without publishing: a task just paused while its run is
    // still winding down is settled in memory, and no further signal need come.
    if (const auto mem = taskInMemory(task.id); mem && mem->isSettled()) {
        settle(*mem);
    }
    // Waiting after the waiter has settled would miss done(), which was already emitted.
    if (!waiter->settled) {
        co_await qCoro(waiter.get(), &detail::SettleWaiter::done);
    }
    UploadTask out = *result;
    co_return out;
}

void UploadManager::pauseTask(const QString& id) {
    const auto it = _tasks.find(id);
    // Other states are left untouched, so a late onError cannot turn a completed task into a
    // paused one, and pausing twice publishes once.
    if (it == _tasks.end() ||
        (it->status != UploadStatus::waiting && it->status != UploadStatus::uploading)) {
        return;
    }
    if (const auto token = _cancels.value(id)) {
        token->cancel();
    }
    const UploadTask paused = it->copyWith({.status = UploadStatus::paused, .updatedAt = now()});
    _tasks.insert(id, paused);
    publish(paused);
    store(paused, false);
}

void UploadManager::resumeTask(const QString& id) {
    if (_registry.isRunning(id)) {
        return;
    }
    // Resuming starts from the stored row, not from memory, so a task without a row cannot be
    // resumed. The upload position is not taken from the row's progress either; uploadLocked asks
    // the storage for it.
    const auto stored = getTaskById(id);
    if (!stored || _registry.isRunning(id)) {
        return;
    }
    if (stored->status == UploadStatus::completed) {
        _tasks.insert(id, *stored);
        publish(*stored);
        return;
    }
    // The in-memory callback, when this window made the task, survives the round trip.
    UploadTask resumed = stored->copyWith({.status = UploadStatus::uploading, .updatedAt = now()});
    if (const auto mem = taskInMemory(id)) {
        resumed.completionCallback = mem->completionCallback;
    }
    _tasks.insert(id, resumed);
    publish(resumed);
    store(resumed, true);
    startOnce(resumed);
}

void UploadManager::deleteTasksByNoteId(const QString& noteId) {
    for (auto it = _tasks.begin(); it != _tasks.end();) {
        if (it->noteId && *it->noteId == noteId) {
            // Taking the token out of the map does not destroy it under a running upload, which
            // holds its own shared pointer and sees the cancellation at its next check.
            if (const auto token = _cancels.take(it.key())) {
                token->cancel();
            }
            it = _tasks.erase(it);
        } else {
            ++it;
        }
    }
    _db.deleteTasksByNoteId(noteId);
}

QCoro::Task<Result<>> UploadManager::initOssClient() {
    QPointer<UploadManager> self = this;
    // A client that is still usable serves further uploads; otherwise new credentials are fetched
    // and a new client is built from them.
    if (_client && _client->usable()) {
        co_return Result<>::success();
    }
    OssTokenManager& tokens = _tokens ? *_tokens : OssTokenManager::instance();
    const std::optional<StsModel> sts = co_await tokens.getStsModel();
    if (!self) {
        co_return cancelled();
    }
    if (sts) {
        _client = std::make_unique<OssClient>(*_nam, *sts);
    }
    if (!_client) {
        co_return failed(QStringLiteral("OSS client is unavailable"));
    }
    co_return Result<>::success();
}

QCoro::Task<qint64> UploadManager::headObjectLength(const QString& url) {
    QPointer<UploadManager> self = this;
    if (url.isEmpty()) {
        co_return 0;
    }
    // A client of its own: no interceptor rewrites the signed CDN address.
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.head(QNetworkRequest(QUrl(url)));
    // No cancel token is passed, so cancelling the task does not break off this request;
    // uploadLocked checks its token once the answer is in.
    TransferReplyGuard guard(reply, _connectMs, _inactivityMs, nullptr);
    co_await reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!self || reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        co_return 0;
    }
    // The append position is preferred and content-length is only the fallback. Either one tells
    // how many bytes of the file the object already holds.
    QByteArray value = reply->rawHeader("x-oss-next-append-position");
    if (value.isEmpty()) {
        value = reply->rawHeader("content-length");
    }
    const qint64 length = lengthHeader(value);
    co_return length;
}

QCoro::Task<> UploadManager::startUpload(const UploadTask& given) {
    QPointer<UploadManager> self = this;
    const UploadTask task = given;
    const QString source = absolutePath(task.path);
    // A missing source pauses the task with a local log line only; no token is registered and no
    // remote record is sent.
    if (!QFileInfo::exists(source)) {
        LogUtils::w(QStringLiteral("UploadManager: source file missing for task ") + task.id);
        onError(task.id);
        co_return;
    }
    const auto cancel = std::make_shared<CancelToken>();
    // Registered before the upload begins, so that pauseTask and deleteTasksByNoteId can stop it
    // from its first step.
    _cancels.insert(task.id, cancel);
    const Result<> done = co_await uploadLocked(task, cancel);
    if (!self) {
        co_return;
    }
    // Removes the entry only if it is this run's own token, and does so before onError, so
    // pauseTask finds no token of this run left to cancel.
    if (_cancels.value(task.id) == cancel) {
        _cancels.remove(task.id);
    }
    // After a cancellation the state already belongs to whoever cancelled: pauseTask has written
    // paused, or the task was deleted.
    if (!done && done.error().code != ErrorCode::kCancelled && !cancel->isCancelled()) {
        const QString error = done.error().message;
        LogUtils::d(QStringLiteral("UploadManager: task %1 failed: %2").arg(task.id, error));
        onError(task.id);
        TransferRecords::send(QStringLiteral("UploadManager"), QStringLiteral("_startUpload"),
                              QStringLiteral("上传失败"), error);
    }
}

QCoro::Task<Result<>> UploadManager::uploadLocked(const UploadTask& given,
                                                  const std::shared_ptr<CancelToken>& cancelGiven) {
    QPointer<UploadManager> self = this;
    const UploadTask task = given;
    const std::shared_ptr<CancelToken> cancel = cancelGiven;
    const QString source = absolutePath(task.path);
    // The source "a.png" and the id "7" give "a.png.7.upload.lock". The lock is a local of the
    // coroutine and so lives until appendAll has finished.
    FileLock lock(source + QLatin1Char('.') + task.id + QStringLiteral(".upload.lock"));
    if (!lock.tryLock()) {
        co_return failed(QStringLiteral("Upload lock is held by another window: ") + task.id);
    }
    // Read again under the lock, since another window may have finished the task in the meantime.
    // The false argument skips updateNote for an upload this run did not make.
    if (const auto stored = getTaskById(task.id); stored && stored->status == UploadStatus::completed) {
        onComplete(*stored, false);
        co_return Result<>::success();
    }
    const Result<> client = co_await initOssClient();
    if (!self || cancel->isCancelled()) {
        co_return cancelled();
    }
    if (!client) {
        co_return client;
    }
    const qint64 size = QFileInfo(source).size();
    // A resumed upload continues an object that may already hold the first part of the file; a
    // source of another size would not fit that part, so the run fails instead.
    if (task.total > 0 && task.total != size) {
        co_return failed(
            QStringLiteral("Upload source size changed: actual=%1, expected=%2").arg(size).arg(task.total));
    }
    UploadTask sized = task.copyWith({.total = size});
    if (auto it = _tasks.find(task.id); it != _tasks.end()) {
        it->total = size;
    }
    OssTokenManager& tokens = _tokens ? *_tokens : OssTokenManager::instance();
    const std::optional<QString> url = co_await tokens.getOssUrl(task.url);
    if (!self || cancel->isCancelled()) {
        co_return cancelled();
    }
    // Without a signed URL the empty string yields 0, and the upload starts at the beginning.
    const qint64 offset = co_await headObjectLength(url.value_or(QString()));
    if (!self || cancel->isCancelled()) {
        co_return cancelled();
    }
    // The object's length decides. For a file of 12582912 bytes, a length of 5242880 leaves
    // 7340032 to append, an equal length completes the task without sending anything, and a
    // greater one is an error.
    if (offset == size) {
        onComplete(sized.copyWith({.progress = size}));
        co_return Result<>::success();
    }
    if (offset > size) {
        co_return failed(QStringLiteral("OSS append position exceeds local file: uploaded=%1, total=%2")
                             .arg(offset)
                             .arg(size));
    }
    const Result<> appended = co_await appendAll(sized, offset, size, cancel);
    co_return appended;
}

QCoro::Task<Result<>> UploadManager::appendAll(const UploadTask& given, qint64 start, qint64 size,
                                               const std::shared_ptr<CancelToken>& cancelGiven) {
    QPointer<UploadManager> self = this;
    const UploadTask task = given;
    const std::shared_ptr<CancelToken> cancel = cancelGiven;
    // Reads run on the reader's thread; the next chunk is read while the current one is sent.
    ChunkFileReader reader(absolutePath(task.path));
    const Result<> opened = co_await reader.open(start);
    if (!self || cancel->isCancelled()) {
        co_return cancelled();
    }
    if (!opened) {
        co_return failed(QStringLiteral("Upload source cannot be read: ") + task.id);
    }
    qint64 offset = start;
    // Shared by the callbacks of all chunks, so the reporting interval runs across chunk borders
    // instead of restarting with each append.
    auto lastReport = std::make_shared<qint64>(Clock::instance().monotonicMs());
    while (offset < size) {
        if (cancel->isCancelled()) {
            co_return cancelled();
        }
        // A file of 12582912 bytes from offset 0 goes out as 5242880, 5242880 and 2097152 bytes.
        const qint64 want = std::min(size - offset, kChunkSize);
        const QByteArray chunk = co_await reader.next(want);
        if (!self || cancel->isCancelled()) {
            co_return cancelled();
        }
        // No data before the expected end leaves the loop, and the size check after it reports the
        // mismatch.
        if (chunk.isEmpty()) {
            break;
        }
        // Sized from the bytes really read, not from those asked for, so the prefetch matches the
        // next turn's request even after a short read. The last chunk prefetches nothing.
        if (const qint64 after = offset + chunk.size(); after < size) {
            reader.prefetch(std::min(size - after, kChunkSize));
        }
        const qint64 chunkStart = offset;
        const std::function<void(qint64)> onSent = sendProgress(task.id, chunkStart, lastReport);
        OssClient* client = _client.get();
        const Result<AppendAnswer> out = co_await client->appendObject(task.url, offset, chunk, cancel.get(),
                                                                       onSent, _connectMs, _inactivityMs);
        if (!self || cancel->isCancelled() || (!out && out.error().code == ErrorCode::kCancelled)) {
            co_return cancelled();
        }
        if (!out) {
            co_return forwardFailure<void>(out);
        }
        const qint64 expected = offset + chunk.size();
        const std::optional<qint64> next = out.value().nextPosition;
        // The storage must confirm exactly the bytes sent: a chunk of 2097152 at 5242880 has to
        // answer 7340032. A missing position fails as well and is printed as "null".
        if (!next || *next != expected) {
            co_return failed(QStringLiteral("Unexpected OSS append position: actual=%1, expected=%2")
                                 .arg(positionText(next))
                                 .arg(expected));
        }
        offset = *next;
        // Builds on the copy in memory, which may be newer than the task this run was started
        // with. The confirmed offset then replaces the estimate made by sendProgress.
        const UploadTask base = _tasks.value(task.id, task);
        const UploadTask progressed = base.copyWith({.progress = offset, .updatedAt = now()});
        _tasks.insert(task.id, progressed);
        publish(progressed);
        store(progressed, false);
    }
    if (offset != size) {
        co_return failed(
            QStringLiteral("Uploaded file size mismatch: uploaded=%1, total=%2").arg(offset).arg(size));
    }
    onComplete(task.copyWith({.progress = offset, .total = size}));
    co_return Result<>::success();
}

std::function<void(qint64)> UploadManager::sendProgress(const QString& id, qint64 chunkStart,
                                                        const std::shared_ptr<qint64>& lastReport) {
    QPointer<UploadManager> self = this;
    return [this, self, id, chunkStart, lastReport](qint64 sent) {
        if (!self || !_tasks.contains(id)) {
            return;
        }
        // `sent` counts within the current chunk: 1048576 bytes of a chunk starting at 5242880
        // make a progress of 6291456.
        UploadTask& mem = _tasks[id];
        // The network layer may report (0, 0) once a body is out; progress never goes back.
        if (sent <= 0 || chunkStart + sent <= mem.progress) {
            return;
        }
        mem = mem.copyWith({.progress = chunkStart + sent});
        const qint64 t = Clock::instance().monotonicMs();
        // Memory follows every accepted report, but the row and the listeners are updated at most
        // once per kProgressIntervalMs. What is skipped here is made up by the update in appendAll
        // after the chunk.
        if (t - *lastReport >= kProgressIntervalMs) {
            *lastReport = t;
            mem.updatedAt = now();
            store(mem, false);
            publish(mem);
        }
    };
}

void UploadManager::onComplete(const UploadTask& task, bool updateBusiness) {
    // The copy in memory supplies the completion callback, which a task read from the database
    // lacks; progress and total come from the argument. The completed state is recorded and
    // published before updateNote runs.
    const UploadTask base = _tasks.value(task.id, task);
    UploadTask done = base.copyWith({.progress = task.progress,
                                     .status = UploadStatus::completed,
                                     .total = task.total,
                                     .updatedAt = now()});
    _tasks.insert(done.id, done);
    publish(done);
    store(done, false);
    if (updateBusiness) {
        updateNote(done);
    }
}

}  // namespace vorlen
