#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/result.h"
#include "transfer/task_execution_registry.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_queue_support.h"
#include "transfer/transfer_task.h"

class QNetworkAccessManager;

namespace vorlen {

class CancelToken;
class OssTokenManager;

/// The window's download queue: fetches a file into "<destination>.part" (resumed with a Range
/// request), checks every answer strictly, renames the partial file when its length equals the
/// total, keeps tasks in memory and in "downloadTasks", and publishes each change on taskChanged.
/// A lock file "<destination>.lock" lets one window at a time fill a destination. Failures end
/// as paused, with one remote record "下载失败"; partial bytes are kept.
class DownloadManager final : public QObject,
                              public TransferQueue<DownloadManager, DownloadDatabaseHelper, DownloadTask> {
    Q_OBJECT

public:
    static constexpr qint64 kProgressIntervalMs = 200;
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kInactivityTimeoutMs = 60000;

    explicit DownloadManager(OssTokenManager* tokens = nullptr, QObject* parent = nullptr);
    ~DownloadManager() override;

    /// Starts a new task or resumes a known one (a whole completed file publishes nothing).
    void addTask(const DownloadTask& task);
    /// Restarts a stored task unless its file is whole.
    void resumeTask(const QString& id);
    void pauseTask(const QString& id);
    QMetaObject::Connection streamOfId(const QString& id, QObject* context,
                                       const std::function<void(const DownloadTask&)>& listener);
    void setTimeouts(int connectMs, int inactivityMs) {
        _connectMs = connectMs;
        _inactivityMs = inactivityMs;
    }
    /// The absolute destination of a task: a path inside the user's data folder or a full path as
    /// it is, any other path relative to the data folder.
    [[nodiscard]] static QString filePathOf(const DownloadTask& task);
    /// The task with its destination named after its id (same folder, same extension).
    [[nodiscard]] static DownloadTask withIsolatedPath(const DownloadTask& task);

Q_SIGNALS:
    void taskChanged(const vorlen::DownloadTask& task);

private:
    void startOnce(const DownloadTask& task);
    QCoro::Task<> startDownload(const DownloadTask& task);
    QCoro::Task<Result<>> downloadLocked(const DownloadTask& task,
                                         const std::shared_ptr<CancelToken>& cancel);
    QCoro::Task<Result<>> fetchBody(const DownloadTask& task, const QString& address, qint64 partialLength,
                                    const std::shared_ptr<CancelToken>& cancel);
    QCoro::Task<Result<qint64>> headLength(const QString& address,
                                           const std::shared_ptr<CancelToken>& cancel);
    [[nodiscard]] bool canReuseCompletedTask(const DownloadTask& task) const;
    void onComplete(const DownloadTask& task);
    void onError(const QString& id) { pauseTask(id); }
    void publish(const DownloadTask& task) { Q_EMIT taskChanged(task); }

    int _connectMs = kConnectTimeoutMs;
    int _inactivityMs = kInactivityTimeoutMs;
};

}  // namespace vorlen
