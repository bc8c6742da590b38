#pragma once

#include "editor/media_hosts.h"
#include "models/media.h"

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vorlen {
class UploadManager;
}

namespace vorlen::editor {

class MediaUploadState;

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
    /// The media sent with the next "playAudioEvent" (its path changes once uploaded).
    void setMediaJson(QJsonObject mediaJson) { _media = std::move(mediaJson); }

Q_SIGNALS:
    void changed();
    /// A call to the main window: "playAudioEvent" or "stopAudioEvent" with its JSON text.
    void windowCall(const QString& name, const QString& jsonText);

private:
    void tick();

    QJsonObject _media;
    qint64 _duration = 0;
    qint64 _left = 0;
    bool _playing = false;
    quint64 _timer = 0;
};

/// The state behind an audio embed's row and the upload ring laid over it. In the main window
/// the row mirrors the shared player's record of the media's file id and plays or pauses it; a
/// sub-window plays nothing itself: it asks the main window and counts the time down on its own.
class AudioRowState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(qint64 secondsShown READ secondsShown NOTIFY changed)
    Q_PROPERTY(bool showsUploadRing READ showsUploadRing NOTIFY changed)
public:
    /// The upload side: the queue to follow (the window's when null), whether the local copy was
    /// found complete, and whether the editor is read-only (asked at each tap).
    struct Upload {
        UploadManager* uploads = nullptr;
        bool localComplete = false;
        std::function<bool()> readOnly;
    };

    AudioRowState(Media media, MediaHosts hosts, Upload upload, QObject* parent = nullptr);
    ~AudioRowState() override;

    [[nodiscard]] bool isMainWindow() const { return _hosts.windowId == 0; }
    [[nodiscard]] bool playing() const;
    [[nodiscard]] bool loading() const;
    /// The remaining time while the main window plays this audio, the countdown while a
    /// sub-window plays it, the media's duration otherwise.
    [[nodiscard]] qint64 secondsShown() const;
    [[nodiscard]] QString timeText() const;
    /// The attachment as the row and its ring know it (path and action change on upload).
    [[nodiscard]] const Media& media() const { return _media; }

    /// The ring over the row: the local copy is complete and an upload is still under way.
    [[nodiscard]] bool showsUploadRing() const;
    [[nodiscard]] double uploadRatio() const;
    [[nodiscard]] bool uploadRunning() const;

    /// A tap on the row (the card has already allowed it).
    void tap();
    /// A tap on the ring: pauses a running upload, resumes a paused one.
    void uploadTap();

Q_SIGNALS:
    void changed();

private:
    void onRecord(const AudioPlayInfo& info);
    void onUploaded(const QString& objectKey);
    QCoro::Task<> playInMainWindow();

    Media _media;
    QString _audioId;
    MediaHosts _hosts;
    QPointer<AudioPlayback> _audio;
    std::optional<AudioPlayInfo> _record;
    AudioCountdown* _countdown = nullptr;  // sub-windows only
    MediaUploadState* _upload = nullptr;
    QPointer<UploadManager> _uploads;
    bool _localComplete = false;
    std::function<bool()> _readOnly;
};

}  // namespace vorlen::editor
