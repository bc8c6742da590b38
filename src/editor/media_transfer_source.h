#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::editor {

/// What a media view needs of one download task (the transfer task store's record, narrowed).
struct MediaDownloadTask {
    enum class Status { Waiting, Downloading, Paused, Completed, Error };
    QString id;  // the attachment's file id
    QString url;
    QString path;
    Status status = Status::Waiting;
    qint64 progress = 0;
    qint64 total = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QString blockTypeName;

    [[nodiscard]] double ratio() const { return total > 0 ? double(progress) / double(total) : 0.0; }
    bool operator==(const MediaDownloadTask&) const = default;
};

/// The download queue as media embeds use it; the transfer subsystem implements it.
class MediaTransferSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaTransferSource() override = default;

    /// The queue's in-memory task of a file id.
    [[nodiscard]] virtual std::optional<MediaDownloadTask> activeTask(const QString& id) const = 0;
    /// The stored task of a file id.
    virtual QCoro::Task<std::optional<MediaDownloadTask>> storedTask(QString id) = 0;
    virtual QCoro::Task<> updateStoredTask(MediaDownloadTask task) = 0;
    /// Stores and starts a new task.
    virtual void addTask(const MediaDownloadTask& task) = 0;
    virtual void pauseTask(const QString& id) = 0;
    virtual void resumeTask(const QString& id) = 0;

Q_SIGNALS:
    /// Every change of a task (the queue's stream, filtered by id by the listener).
    void taskChanged(const vorlen::editor::MediaDownloadTask& task);
};

}  // namespace vorlen::editor
