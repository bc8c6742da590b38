#pragma once

#include "models/media.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vorlen::editor {

/// The multi-window channel: a call to another window (0 is the main window) with a JSON text.
class WindowCallSender {
public:
    virtual ~WindowCallSender() = default;
    virtual void send(int windowId, const QString& method, const QString& jsonText) = 0;
};

/// The long-note window manager's side of window calls: {"method", "arguments" (JSON text)}
/// from window `fromWindowId`, already authenticated by the channel.
class LongNoteCallReceiver {
public:
    virtual ~LongNoteCallReceiver() = default;
    virtual void onWindowMethodCall(const QVariantMap& call, qint64 fromWindowId) = 0;
};

/// The long-note window's side of the media in its editor; present only in that window.
class LongNoteMediaContext {
public:
    virtual ~LongNoteMediaContext() = default;
    /// The uploaded copy the window keeps for `fileId` (uploaded during this editing), if any.
    [[nodiscard]] virtual std::optional<Media> savedMedia(const QString& fileId) const = 0;
    /// An upload of one of the window's attachments finished: keep it and restart draft saving.
    virtual void onUploaded(const Media& media) = 0;
};

/// What the image preview window shows: a media list, the current index, the picture's size.
struct ImagePreviewData {
    QList<Media> media;
    int index = 0;
    std::optional<QSize> imageSize;
};

/// The separate image preview window. A newer request makes an older one void.
class ImagePreviewOpener {
public:
    using Loader = std::function<QCoro::Task<std::optional<ImagePreviewData>>()>;
    virtual ~ImagePreviewOpener() = default;
    virtual void open(Loader loader) = 0;
};

/// The main window's video player page, shown in a dialog for a note whose only attachment is
/// `media` (its url already set to the address to play).
class VideoPlayerHost {
public:
    virtual ~VideoPlayerHost() = default;
    virtual void showVideo(const Media& media) = 0;
    /// The page for the web video `media` of a link note playing `directUrl` (its playable
    /// address); when the player cannot open it the page falls back to the video's web page.
    virtual void showWebVideo(const Media& media, const QString& directUrl) {
        Media played = media;
        played.url = directUrl;
        showVideo(played);
    }
};

enum class AudioPlayState { loading, playing, paused, stopped };

/// The shared audio player's record of one audio id; progress and duration in whole seconds.
struct AudioPlayInfo {
    QString audioId;
    AudioPlayState state = AudioPlayState::stopped;
    qint64 progress = 0;
    qint64 duration = 0;
};

/// The program's one shared audio player with its playback records.
class AudioPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The current record of `audioId`, or none when it never played.
    [[nodiscard]] virtual std::optional<AudioPlayInfo> audioInfo(const QString& audioId) const = 0;
    /// Plays `address` for a note whose only attachment is `media`, under `audioId`.
    virtual void playWithMeta(const QString& audioId, const QString& type, const Media& media,
                              const QString& address) = 0;
    /// Pauses the player when it plays.
    virtual void pause() = 0;
    /// Stops the player (a sub-window's "stopAudioEvent"); a player without a stop of its own
    /// pauses.
    virtual void stop() { pause(); }

Q_SIGNALS:
    /// A new record of one audio id.
    void audioStateChanged(const vorlen::editor::AudioPlayInfo& info);
};

/// The hosts a media embed reaches beyond the editor: the window it stands in and the controls
/// of the neighbouring subsystems. Absent hosts mean the action is not offered in this window.
struct MediaHosts {
    /// 0 in the main window; sub-windows send their playback requests to it.
    int windowId = 0;
    WindowCallSender* windowCalls = nullptr;
    LongNoteMediaContext* longNote = nullptr;
    ImagePreviewOpener* imagePreview = nullptr;
    VideoPlayerHost* videoPlayer = nullptr;
    AudioPlayback* audio = nullptr;
    /// The signed address of an object key; the storage credentials' signer when empty.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl;
};

/// The signed address of an object key through `hosts.signUrl`, or the storage credentials'
/// signer when the hosts give none.
[[nodiscard]] QCoro::Task<std::optional<QString>> signMediaUrl(const MediaHosts& hosts, const QString& key);

/// The picture's pixel size for the preview window: both sides positive, else none.
[[nodiscard]] std::optional<QSize> mediaImageSize(const Media& media);

}  // namespace vorlen::editor
