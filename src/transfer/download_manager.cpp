/*
 * Runs queued file downloads from request to finished file, keyed by task id in _registry. addTask
 * and resumeTask write the new state to _tasks, publish and store it, and only then hand the task
 * to startOnce. startDownload gives the run a cancel token and awaits downloadLocked, which takes
 * the lock, settles the address and total, sorts out files left on disk and leaves the remaining
 * bytes to fetchBody. Pausing goes through the token in _cancels, and failures other than a cancel
 * end in pauseTask as well. Coroutines that need members after a wait check a QPointer first.
 */
#include "transfer/download_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/clock.h"
#include "foundation/http/cancel_token.h"
#include "foundation/local_log.h"
#include "platform/file_lock.h"
#include "transfer/download_integrity.h"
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

// An absent or unparseable header gives nothing instead of 0, so the caller chooses the fallback:
// "1000" gives 1000, "abc" gives nothing.
std::optional<qint64> wholeHeader(const QByteArray& value) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (value.isEmpty() || !ok) {
        return std::nullopt;
    }
    return n;
}

QNetworkRequest requestFor(const QString& address) {
    QNetworkRequest request{QUrl(address)};
    // Byte ranges and lengths must describe the stored bytes, never a compressed form.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

}  // namespace

DownloadManager::DownloadManager(OssTokenManager* tokens, QObject* parent)
    : QObject(parent), TransferQueue(tokens) {
    qRegisterMetaType<DownloadTask>();
}

DownloadManager::~DownloadManager() {
    endQueue(this);
}

QString DownloadManager::filePathOf(const DownloadTask& task) {
    return transferMediaPath(task.path);
}

DownloadTask DownloadManager::withIsolatedPath(const DownloadTask& task) {
    return task.copyWith({.path = TransferFilePath::isolatedTaskPath(task.path, task.id)});
}

// A missing file counts as length 0, and a total of 0 never matches, so a task whose size was
// never learned is not taken as whole.
bool DownloadManager::canReuseCompletedTask(const DownloadTask& task) const {
    const QFileInfo file(filePathOf(task));
    return DownloadIntegrity::canReuseCompletedFile(file.exists() ? file.size() : 0, task.total,
                                                    file.exists());
}

// The connection ends with context or through the returned handle. The listener hears later
// changes only, so a caller that needs the current state must read it separately.
QMetaObject::Connection DownloadManager::streamOfId(
    const QString& id, QObject* context, const std::function<void(const DownloadTask&)>& listener) {
    return connect(this, &DownloadManager::taskChanged, context, [id, listener](const DownloadTask& t) {
        if (t.id == id) {
            listener(t);
        }
    });
}

// The job holds a weak pointer, so it does nothing if the manager is gone when it starts.
void DownloadManager::startOnce(const DownloadTask& task) {
    QPointer<DownloadManager> self = this;
    _registry.run(task.id, [self, task]() -> QCoro::Task<> {
        if (self) {
            co_await self->startDownload(task);
        }
    });
}

void DownloadManager::addTask(const DownloadTask& task) {
    // An id that is already running is left alone, so a second call cannot start another writer on
    // the same partial file.
    if (_registry.isRunning(task.id)) {
        return;
    }
    const auto mem = taskInMemory(task.id);
    if (mem && mem->status == DownloadStatus::completed && canReuseCompletedTask(*mem)) {
        return;
    }
    // A task known only from before (another user's store, a file since removed) starts afresh:
    // resuming it would find no stored row and never run.
    if (!mem || !getTaskById(task.id)) {
        const DownloadTask fresh = withIsolatedPath(task).copyWith(
            {.createdAt = now(), .status = DownloadStatus::downloading, .updatedAt = now()});
        _tasks.insert(fresh.id, fresh);
        publish(fresh);
        store(fresh, true);
        startOnce(fresh);
        return;
    }
    resumeTask(task.id);
}

void DownloadManager::resumeTask(const QString& id) {
    if (_registry.isRunning(id)) {
        return;
    }
    const auto stored = getTaskById(id);
    if (!stored || _registry.isRunning(id)) {
        return;
    }
    const DownloadTask task = withIsolatedPath(*stored);
    // Unlike addTask, this publishes the completed task, and it puts the task in _tasks so that a
    // later addTask finds it there.
    if (task.status == DownloadStatus::completed && canReuseCompletedTask(task)) {
        _tasks.insert(id, task);
        publish(task);
        return;
    }
    // A completed task that gets here has failed the whole-file check, so its old progress is
    // dropped; a paused one at 400 keeps 400. The number is only what is shown: the real offset
    // comes from the partial file's size in downloadLocked.
    const qint64 progress = task.status == DownloadStatus::completed ? 0 : task.progress;
    const DownloadTask resumed =
        task.copyWith({.progress = progress, .status = DownloadStatus::downloading, .updatedAt = now()});
    _tasks.insert(id, resumed);
    publish(resumed);
    store(resumed, true);
    startOnce(resumed);
}

void DownloadManager::pauseTask(const QString& id) {
    const auto it = _tasks.find(id);
    // Completed and already paused tasks are left as they are, so a late pause cannot undo a
    // completion.
    if (it == _tasks.end() ||
        (it->status != DownloadStatus::waiting && it->status != DownloadStatus::downloading)) {
        return;
    }
    // startDownload removes its token before it reports a failure, so a pause that comes from
    // onError finds none to cancel.
    if (const auto token = _cancels.value(id)) {
        token->cancel();
    }
    const DownloadTask paused = it->copyWith({.status = DownloadStatus::paused, .updatedAt = now()});
    _tasks.insert(id, paused);
    publish(paused);
    store(paused, false);
}

void DownloadManager::onComplete(const DownloadTask& task) {
    // The record in memory is the base, so other fields changed during the run survive; progress
    // and total come from the finished run.
    const DownloadTask base = _tasks.value(task.id, task);
    const DownloadTask done = base.copyWith({.progress = task.progress,
                                             .status = DownloadStatus::completed,
                                             .total = task.total,
                                             .updatedAt = now()});
    _tasks.insert(done.id, done);
    publish(done);
    store(done, false);
}

QCoro::Task<> DownloadManager::startDownload(const DownloadTask& given) {
    QPointer<DownloadManager> self = this;
    // The argument is a reference that may not outlive the first wait, so the coroutine keeps its
    // own copy.
    const DownloadTask task = given;
    const auto cancel = std::make_shared<CancelToken>();
    _cancels.insert(task.id, cancel);
    const Result<> done = co_await downloadLocked(task, cancel);
    if (!self) {
        co_return;
    }
    // Only this run's own token is removed; one put there by a newer run stays.
    if (_cancels.value(task.id) == cancel) {
        _cancels.remove(task.id);
    }
    // A pause has already stored its state, so a cancelled run ends silently, even if the stop
    // surfaced as a different error code.
    if (!done && done.error().code != ErrorCode::kCancelled && !cancel->isCancelled()) {
        const QString error = done.error().message;
        LogUtils::e(QStringLiteral("DownloadManager: task %1 failed: %2").arg(task.id, error));
        onError(task.id);
        TransferRecords::send(QStringLiteral("DownloadManager"), QStringLiteral("_startDownload"),
                              QStringLiteral("下载失败"), error);
    }
}

QCoro::Task<Result<qint64>> DownloadManager::headLength(const QString& address,
                                                        const std::shared_ptr<CancelToken>& cancelGiven) {
    const std::shared_ptr<CancelToken> cancel = cancelGiven;
    QNetworkReply* reply = _nam->head(requestFor(address));
    TransferReplyGuard guard(reply, _connectMs, _inactivityMs, cancel.get());
    co_await reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Cancellation is tested first because an aborted reply can carry a network error as well, and
    // a pause must not count as a failure.
    if (guard.cancelled()) {
        co_return Result<qint64>::failure(ErrorCode::kCancelled, guard.failureText());
    }
    // Without an HTTP answer the status attribute converts to 0, which the range test rejects too.
    if (guard.timedOut() || reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        co_return Result<qint64>::failure(
            ErrorCode::kTransport,
            QStringLiteral("HEAD failed: status=%1, %2").arg(status).arg(guard.failureText()));
    }
    // 0 stands for an unknown length; the GET's own headers can still supply the total in
    // fetchBody.
    co_return Result<qint64>::success(wholeHeader(reply->rawHeader("content-length")).value_or(0));
}

QCoro::Task<Result<>> DownloadManager::downloadLocked(const DownloadTask& given,
                                                      const std::shared_ptr<CancelToken>& cancelGiven) {
    QPointer<DownloadManager> self = this;
    DownloadTask task = given;
    const std::shared_ptr<CancelToken> cancel = cancelGiven;
    const QString destination = filePathOf(task);
    const QString partial = destination + QStringLiteral(".part");
    // The folder must exist before the lock file and the partial file can be created in it.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // The lock object lives in this coroutine's frame, so it stays across the waits below,
    // fetchBody included, until the function returns.
    FileLock lock(destination + QStringLiteral(".lock"));
    if (!lock.tryLock()) {
        co_return Result<>::failure(ErrorCode::kFile,
                                    QStringLiteral("Download lock is held by another window: ") + task.id);
    }
    QString address = task.url;
    // An address that does not start with "http" is taken as an object key and exchanged for a
    // fetchable address first.
    if (!address.startsWith(QLatin1String("http"))) {
        OssTokenManager& tokens = _tokens ? *_tokens : OssTokenManager::instance();
        const std::optional<QString> signedUrl = co_await tokens.getOssUrl(task.url);
        if (!self || cancel->isCancelled()) {
            co_return Result<>::failure(ErrorCode::kCancelled, QStringLiteral("Transfer cancelled"));
        }
        address = signedUrl.value_or(QString());
    }
    if (task.total == 0) {
        const Result<qint64> length = co_await headLength(address, cancel);
        if (!self) {
            co_return Result<>::failure(ErrorCode::kCancelled, QStringLiteral("Transfer cancelled"));
        }
        if (!length) {
            co_return forwardFailure<void>(length);
        }
        task.total = length.value();
    }
    // A destination of the wrong or unknown size is treated as an unfinished download. With 400 of
    // 1000 bytes and no partial file it becomes the partial file, and the fetch goes on from 400;
    // if a partial file exists, that one wins.
    if (QFileInfo::exists(destination)) {
        const qint64 length = QFileInfo(destination).size();
        if (task.total > 0 && task.total == length) {
            onComplete(task.copyWith({.progress = length}));
            co_return Result<>::success();
        }
        if (QFileInfo::exists(partial)) {
            QFile::remove(destination);
        } else {
            QFile::rename(destination, partial);
        }
    }
    QFile part(partial);
    // Append mode creates a missing file and keeps existing bytes, so a first download gets length
    // 0 here.
    if (!part.open(QIODevice::Append)) {
        co_return Result<>::failure(ErrorCode::kFile,
                                    QStringLiteral("Partial file cannot be opened: ") + task.id);
    }
    qint64 partialLength = part.size();
    part.close();
    // More bytes than the total cannot be a valid beginning: 1200 bytes against a total of 1000
    // are emptied and the fetch starts at 0.
    if (task.total > 0 && partialLength > task.total) {
        QFile::resize(partial, 0);
        partialLength = 0;
    }
    // Nothing is left to request: for 1000 of 1000 bytes, a range starting at 1000 would lie past
    // the end.
    if (task.total > 0 && partialLength == task.total) {
        QFile::remove(destination);
        QFile::rename(partial, destination);
        onComplete(task.copyWith({.progress = partialLength}));
        co_return Result<>::success();
    }
    const Result<> fetched = co_await fetchBody(task, address, partialLength, cancel);
    co_return fetched;
}

}  // namespace vorlen
