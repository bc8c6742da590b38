#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "editor/audio_transport.h"
#include "editor/media_hosts.h"
#include "models/content_bean.h"
#include "models/media.h"
#include "platform/audio_player.h"
#include "voice/audio_play_manager.h"

namespace vorlen {

class DownloadManager;

struct PlayOptions {
    std::optional<qint64> positionMs;
    /// The length as the caller knows it (whole seconds); the player is then not asked.
    std::optional<qint64> totalSeconds;
    std::function<void(qint64 positionMs, std::optional<qint64> durationMs)> durationChanged;
    std::function<void(AudioPlayerState)> stateCall;
    /// Runs when this call stops another audio that was in the player.
    std::function<void()> stopCall;
};

/// The window's one player: where a sound comes from (a file here, a local copy of a remote
/// file, a download first, or the address itself), play, pause, resume, seek, speed and stop;
/// every change goes into the playback registry.
class PlayerUtil final : public editor::AudioPlayback, public editor::AudioTransport {
    Q_OBJECT

public:
    PlayerUtil(std::unique_ptr<AudioPlayer> player, AudioPlayManager& registry, DownloadManager* downloads,
               QObject* parent = nullptr);
    ~PlayerUtil() override;

    /// Plays `url` (or its local copy) under `audioId`; the length, or none when it did not start
    /// now (a download goes first, a failure, a newer call).
    QCoro::Task<std::optional<qint64>> play(QString audioId, QString blockType,
                                            std::optional<ContentBean> owner, Media media, QString url,
                                            PlayOptions options = {});
    QCoro::Task<> resume();
    QCoro::Task<> seek(qint64 positionMs);
    void setPlaybackRate(double rate);

    // editor::AudioPlayback
    [[nodiscard]] std::optional<editor::AudioPlayInfo> audioInfo(const QString& audioId) const override;
    void playWithMeta(const QString& audioId, const QString& type, const Media& media,
                      const QString& address) override;
    void pause() override;
    void stop() override;

    // editor::AudioTransport
    void playFrom(const QString& audioId, const QString& type, const Media& media, const QString& address,
                  qint64 startSeconds) override;
    void resumePlayback() override;
    void seekTo(qint64 seconds) override;
    void setRate(double rate) override { setPlaybackRate(rate); }
    [[nodiscard]] double rate() const override { return _rate; }

    [[nodiscard]] double playbackRate() const { return _rate; }
    [[nodiscard]] std::optional<QString> currentAudioId() const { return _currentId; }
    [[nodiscard]] bool isPaused() const { return _isPaused; }
    [[nodiscard]] AudioPlayer& player() const { return *_player; }
    [[nodiscard]] AudioPlayManager& registry() const { return _registry; }
    /// http:// or https:// addresses are remote; everything else is a file here.
    [[nodiscard]] static bool isRemote(const QString& url);
    /// The local copy of an attachment (absolute).
    [[nodiscard]] static QString localCopyOf(const Media& media, const QString& blockType);

private:
    std::optional<qint64> startPlayback(const QString& source, const QString& audioId,
                                        const std::optional<ContentBean>& owner, bool deviceFile,
                                        std::optional<qint64> positionMs, std::optional<qint64> totalSeconds);
    void onPosition(qint64 ms);
    void onState(AudioPlayerState state);
    void onFailed(const QString& error);
    void dropDownload();

    std::unique_ptr<AudioPlayer> _player;
    AudioPlayManager& _registry;
    QPointer<DownloadManager> _downloads;
    std::optional<QString> _currentId;
    std::optional<ContentBean> _currentOwner;
    double _rate = 1.0;
    bool _isPaused = false;
    bool _isPlaying = false;
    qint64 _lastSecond = -1;
    std::optional<qint64> _currentDurationMs;
    std::function<void(qint64, std::optional<qint64>)> _durationChanged;
    std::function<void(AudioPlayerState)> _stateCall;
    QMetaObject::Connection _download;
    quint64 _generation = 0;  // a new one for every play and stop; an older call never plays
};

}  // namespace vorlen
