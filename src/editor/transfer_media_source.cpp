#include "editor/transfer_media_source.h"

#include "transfer/download_manager.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_file_path.h"
#include "transfer/transfer_task.h"

#include <QFileInfo>

namespace vorlen::editor {

namespace {

// Both enumerations keep the stored order waiting, downloading, paused, completed, error.
MediaDownloadTask::Status toMediaStatus(DownloadStatus s) {
    // Just the number crosses over, so a value added or moved in one enumeration alone would
    // change a task's status here without a compile error.
    return static_cast<MediaDownloadTask::Status>(static_cast<int>(s));
}

DownloadStatus toDownloadStatus(MediaDownloadTask::Status s) {
    return static_cast<DownloadStatus>(static_cast<int>(s));
}

}  // namespace

TransferMediaSource::TransferMediaSource(DownloadManager* downloads, QObject* parent)
    : MediaTransferSource(parent), _downloads(downloads ? downloads : &DownloadManager::instance()) {
    // With this as the context object, the connection ends when either side is destroyed, so the
    // lambda does not run on a dead source.
    connect(_downloads.data(), &DownloadManager::taskChanged, this,
            [this](const DownloadTask& task) { Q_EMIT taskChanged(fromDownload(task)); });
}

DownloadManager* TransferMediaSource::downloads() const {
    return _downloads.data();
}

MediaDownloadTask TransferMediaSource::fromDownload(const DownloadTask& task) {
    MediaDownloadTask t;
    copyCommonTaskFields(t, task);
    t.status = toMediaStatus(task.status);
    return t;
}

DownloadTask TransferMediaSource::toDownload(const MediaDownloadTask& task) {
    DownloadTask t;
    copyCommonTaskFields(t, task);
    t.status = toDownloadStatus(task.status);
    return t;
}

std::optional<MediaDownloadTask> TransferMediaSource::activeTask(const QString& id) const {
    if (!downloads()) {
        return std::nullopt;
    }
    const auto task = downloads()->taskInMemory(id);
    return task ? std::optional(fromDownload(*task)) : std::nullopt;
}

QCoro::Task<std::optional<MediaDownloadTask>> TransferMediaSource::storedTask(QString id) {
    // The note store is local and synchronous.
    std::optional<MediaDownloadTask> out;
    if (downloads()) {
        if (const auto task = downloads()->getTaskById(id)) {
            out = fromDownload(*task);
        }
    }
    co_return out;
}

QCoro::Task<> TransferMediaSource::updateStoredTask(MediaDownloadTask task) {
    DownloadDatabaseHelper::instance().updateTask(task.id, toDownload(task).toJson());
    co_return;
}

void TransferMediaSource::addTask(const MediaDownloadTask& task) {
    if (downloads()) {
        downloads()->addTask(toDownload(task));
    }
}

void TransferMediaSource::pauseTask(const QString& id) {
    if (downloads()) {
        downloads()->pauseTask(id);
    }
}

void TransferMediaSource::resumeTask(const QString& id) {
    if (downloads()) {
        downloads()->resumeTask(id);
    }
}

QString TransferMediaSource::localRelativePath(const QString& fileId, const QString& blockType,
                                               const QString& name, const QString& path) {
    // With an empty name and the path "/a/b/song.mp3" the base is "song.mp3"; for the block type
    // "audio" the result is "/audio/" plus the cache name built from that base and the file id.
    const QString base = name.isEmpty() ? QFileInfo(path).fileName() : name;
    return QLatin1Char('/') + blockType + QLatin1Char('/') + TransferFilePath::cacheFileName(base, fileId);
}

QString TransferMediaSource::absolutePath(const QString& relativePath) {
    // A temporary task on which just the path is set lets the manager's own path rule decide, so
    // both look in the same place.
    DownloadTask t;
    t.path = relativePath;
    return DownloadManager::filePathOf(t);
}

bool TransferMediaSource::localComplete(const QString& relativePath, qint64 size) {
    const QFileInfo file(absolutePath(relativePath));
    return file.isFile() && file.size() == size;
}

}  // namespace vorlen::editor
