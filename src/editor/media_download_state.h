#pragma once

#include "editor/media_transfer_source.h"

#include <QJsonObject>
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

/// The audio row's time in a sub-window: the duration at rest, a countdown while playing.
class AudioCountdown final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
public:
    /// `mediaJson`: the media's JSON form, sent with "playAudioEvent".
    AudioCountdown(qint64 durationSeconds, QJsonObject mediaJson, QObject* parent = nullptr);
    [[nodiscard]] bool playing() const { return _playing; }
    [[nodiscard]] qint64 secondsShown() const { return _playing ? _left : _duration; }
    [[nodiscard]] QString text() const;
    /// A tap: starts counting down from the duration, or stops.
    void toggle();
    void stop();

Q_SIGNALS:
    void changed();
    /// A call to the main window: "playAudioEvent" or "stopAudioEvent" with its JSON text.
    void windowCall(const QString& name, const QString& jsonText);

private:
    void tick();
    QJsonObject _media;

    qint64 _duration;
    qint64 _left = 0;
    bool _playing = false;
    quint64 _timer = 0;
};

}  // namespace vorlen::editor
