#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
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
class OssClient;
class OssTokenManager;
struct StsModel;

/// The window's upload queue: appends local files to object storage in chunks of 5 MiB, resumes
/// from the object's length, keeps every task in memory and in "uploadTasks", and publishes each
/// change on taskChanged. One run per task id in a window; a lock file beside the source lets one
/// window at a time run a task. Failures end as paused, with one remote record "上传失败".
class UploadManager final : public QObject,
                            public TransferQueue<UploadManager, UploadDatabaseHelper, UploadTask> {
    Q_OBJECT

public:
    static constexpr qint64 kChunkSize = 5242880;
    static constexpr qint64 kProgressIntervalMs = 200;
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kInactivityTimeoutMs = 60000;

    /// `tokens` null means the window's OssTokenManager.
    explicit UploadManager(OssTokenManager* tokens = nullptr, QObject* parent = nullptr);
    ~UploadManager() override;

    /// Records and starts a task unless it runs or is complete; the upload goes on afterwards.
    void addTask(const UploadTask& task);
    /// The task's state when it first reaches completed, paused or error.
    QCoro::Task<UploadTask> startTask(const UploadTask& task);
    /// Stops a waiting or uploading task and marks it paused.
    void pauseTask(const QString& id);
    /// Restarts a stored task (a completed one is only published).
    void resumeTask(const QString& id);
    /// Calls `listener` with each change of task `id` while `context` lives.
    QMetaObject::Connection streamOfId(const QString& id, QObject* context,
                                       const std::function<void(const UploadTask&)>& listener);
    /// Cancels and forgets the note's tasks and deletes their rows; nothing is published.
    void deleteTasksByNoteId(const QString& noteId);
    /// Posts the task's note, or runs its completion callback (after a completed upload).
    void updateNote(const UploadTask& task);

    void setTimeouts(int connectMs, int inactivityMs) {
        _connectMs = connectMs;
        _inactivityMs = inactivityMs;
    }
    /// The absolute source of a task path: a path inside the user's data folder or a full path as
    /// it is (a copy that failed leaves the original), any other path relative to the data folder.
    [[nodiscard]] static QString absolutePath(const QString& taskPath);
    /// The object's stored length from a HEAD of its signed URL; 0 on any failure.
    QCoro::Task<qint64> headObjectLength(const QString& url);

Q_SIGNALS:
    void taskChanged(const vorlen::UploadTask& task);

private:
    void startOnce(const UploadTask& task);
    QCoro::Task<> startUpload(const UploadTask& task);
    QCoro::Task<Result<>> uploadLocked(const UploadTask& task, const std::shared_ptr<CancelToken>& cancel);
    QCoro::Task<Result<>> appendAll(const UploadTask& task, qint64 offset, qint64 size,
                                    const std::shared_ptr<CancelToken>& cancel);
    /// The send-progress callback of one append starting at `chunkStart`.
    std::function<void(qint64)> sendProgress(const QString& id, qint64 chunkStart,
                                             const std::shared_ptr<qint64>& lastReport);
    QCoro::Task<Result<>> initOssClient();
    void onComplete(const UploadTask& task, bool updateBusiness = true);
    void onError(const QString& id) { pauseTask(id); }
    void publish(const UploadTask& task);

    std::unique_ptr<OssClient> _client;
    int _connectMs = kConnectTimeoutMs;
    int _inactivityMs = kInactivityTimeoutMs;
};

}  // namespace vorlen
