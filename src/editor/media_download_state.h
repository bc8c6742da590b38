#pragma once

#include "editor/media_transfer_source.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vorlen::editor {

/// The download side of a media embed's overlay: the task shown (found, left over or a draft),
/// and the tap that starts, pauses and resumes it.
class MediaDownloadState final : public QObject {
    Q_OBJECT
public:
    struct Media {
        QString fileId;
        QString path;  // the object key, the draft's address
        qint64 size = 0;
        QString localPath;  // where the local copy lives, relative to the data folder
        QString blockTypeName;
    };
    /// Whether the local copy exists with the media's size.
    using LocalCheck = std::function<bool()>;

    MediaDownloadState(MediaTransferSource* source, Media media, LocalCheck localComplete,
                       QObject* parent = nullptr);

    /// Looks the task up (the overlay's start).
    QCoro::Task<> init();
    [[nodiscard]] const std::optional<MediaDownloadTask>& task() const { return _task; }
    [[nodiscard]] bool localComplete() const { return _localComplete; }
    [[nodiscard]] bool isNewDownload() const { return _newDownload; }
    /// The ring: shown while a task that is not completed is shown and the local copy is missing.
    [[nodiscard]] bool showsRing() const;
    void tap();

    /// Media sizes as the file card writes them: whole decimal megabytes, else kilobytes.
    [[nodiscard]] static QString sizeString(qint64 bytes);

Q_SIGNALS:
    void changed();

private:
    void onTask(const MediaDownloadTask& task);

    QPointer<MediaTransferSource> _source;
    Media _media;
    LocalCheck _localCheck;
    std::optional<MediaDownloadTask> _task;
    bool _localComplete = false;
    bool _newDownload = false;
};

/// The picture block's width: the media width (320 when unknown, at most 320) times the style's
/// "width" share (1 when none or unreadable).
[[nodiscard]] double pictureBlockWidth(std::optional<int> mediaWidth, const QString& style);

}  // namespace vorlen::editor
