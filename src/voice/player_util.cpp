/*
 * Drives one audio player and mirrors its state into the playback registry, whose changes go on to
 * the editor in the editor's own types. play() picks the source: a local path, a large enough
 * local copy of a remote file, a download, or the address itself. A download starts the sound
 * later, from its callback, through the same startPlayback(). The player's signals then update the
 * registry and the caller's callbacks for the current audio id. A generation number raised by
 * play() and stop() keeps a late download from starting a sound that is no longer wanted.
 */
#include "voice/player_util.h"

#include <QDateTime>

#include <QFileInfo>
#include <algorithm>

#include "editor/transfer_media_source.h"
#include "foundation/local_log.h"
#include "transfer/download_manager.h"

namespace vorlen {

namespace {

editor::AudioPlayState editorState(AudioPlayState s) {
    switch (s) {
        case AudioPlayState::loading:
            return editor::AudioPlayState::loading;
        case AudioPlayState::playing:
            return editor::AudioPlayState::playing;
        case AudioPlayState::paused:
            return editor::AudioPlayState::paused;
        case AudioPlayState::stopped:
            break;
    }
    return editor::AudioPlayState::stopped;
}

editor::AudioPlayInfo editorInfo(const AudioPlayInfo& i) {
    return editor::AudioPlayInfo{i.audioId, editorState(i.playState), i.currentProgress, i.totalDuration};
}

// Gives both the lookup in localCopyOf() and the path of the download task, so the two must stay
// derived from the same id, type, name and path.
QString relativeCopyOf(const Media& media, const QString& blockType) {
    return editor::TransferMediaSource::localRelativePath(media.id.value_or(QString()), blockType,
                                                          media.name.value_or(QString()),
                                                          media.path.value_or(QString()));
}

}  // namespace

PlayerUtil::PlayerUtil(std::unique_ptr<AudioPlayer> player, AudioPlayManager& registry,
                       DownloadManager* downloads, QObject* parent)
    : editor::AudioPlayback(parent), _player(std::move(player)), _registry(registry), _downloads(downloads) {
    connect(_player.get(), &AudioPlayer::positionChanged, this, &PlayerUtil::onPosition);
    connect(_player.get(), &AudioPlayer::stateChanged, this, &PlayerUtil::onState);
    connect(_player.get(), &AudioPlayer::failed, this, &PlayerUtil::onFailed);
    // Registry changes are forwarded without a check against the current id, so listeners have to
    // look at the id themselves.
    connect(&_registry, &AudioPlayManager::stateStream, this,
            [this](const AudioPlayInfo& info) { Q_EMIT audioStateChanged(editorInfo(info)); });
}

PlayerUtil::~PlayerUtil() {
    dropDownload();
}

bool PlayerUtil::isRemote(const QString& url) {
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString PlayerUtil::localCopyOf(const Media& media, const QString& blockType) {
    return editor::TransferMediaSource::absolutePath(relativeCopyOf(media, blockType));
}

// Only the connection is cut; the download manager is not told to cancel the task.
void PlayerUtil::dropDownload() {
    if (_download) {
        disconnect(_download);
        _download = {};
    }
}

QCoro::Task<std::optional<qint64>> PlayerUtil::play(QString audioId, QString blockType,
                                                    std::optional<ContentBean> owner, Media media,
                                                    QString url, PlayOptions options) {
    // Returns before anything changes, so a sound already in the player goes on.
    if (url.isEmpty() || audioId.isEmpty()) {
        co_return std::nullopt;
    }
    const quint64 generation = ++_generation;
    // The old audio is wound down while _currentId still names it, so a stopped signal sent during
    // the player's stop() is booked to the old id and not the new one. Playing the same id again
    // skips this step.
    if (_currentId && *_currentId != audioId) {
        _registry.setAudioStopped(*_currentId);
        if (options.stopCall) {
            options.stopCall();
        }
        _player->stop();
    }
    dropDownload();
    // The id, owner and callbacks are set before playback starts because the player's signals are
    // handled through them. Callbacks the new call leaves empty replace the old ones too, so an
    // earlier caller hears nothing more.
    _currentId = audioId;
    _currentOwner = owner;
    _durationChanged = options.durationChanged;
    _stateCall = options.stateCall;
    if (!isRemote(url)) {
        co_return startPlayback(url, audioId, owner, true, options.positionMs, options.totalSeconds);
    }
    // The explicit type wins, then the owner's type if it is not empty, then "file". The type is
    // part of the local path, so a different choice looks for a different copy.
    const QString type = !blockType.isEmpty()                              ? blockType
                         : owner && owner->type && !owner->type->isEmpty() ? *owner->type
                                                                           : QStringLiteral("file");
    const QString local = localCopyOf(media, type);
    const QFileInfo copy(local);
    // A copy shorter than the stated size counts as incomplete: with a size of 5000, a file of
    // 4999 bytes leads to a download. Without a stated size, an existing file is enough.
    if (copy.exists() && copy.size() >= media.size.value_or(0)) {
        LogUtils::i(QStringLiteral("AudioPlayerManager: 本地音频存在，直接播放: ") + local);
        co_return startPlayback(local, audioId, owner, true, options.positionMs, options.totalSeconds);
    }
    LogUtils::i(QStringLiteral("AudioPlayerManager: 本地音频不存在，开始下载"));
    _registry.setAudioLoading(audioId, owner);
    // Without a download manager the remote address is streamed directly.
    if (!_downloads) {
        co_return startPlayback(url, audioId, owner, false, options.positionMs, options.totalSeconds);
    }
    DownloadTask task;
    // This id is used to subscribe, to look the task up and to resume it, so all three must use
    // the same fallback.
    task.id = media.id && !media.id->isEmpty() ? *media.id : audioId;
    task.url = media.path && !media.path->isEmpty() ? *media.path : url;
    task.path = relativeCopyOf(media, type);
    task.status = DownloadStatus::waiting;
    task.total = media.size.value_or(0);
    task.createdAt = task.updatedAt = QDateTime::currentMSecsSinceEpoch();
    task.blockTypeName = type;
    QPointer<PlayerUtil> self(this);
    const std::optional<qint64> position = options.positionMs;
    const std::optional<qint64> total = options.totalSeconds;
    // The subscription comes before the task is added or resumed, so a result that arrives at once
    // is not missed. The callback holds copies of its values, because this coroutine has ended by
    // the time a later result comes.
    _download = _downloads->streamOfId(
        task.id, this,
        [self, generation, local, url, audioId, owner, position, total](const DownloadTask& t) {
            if (!self || (t.status != DownloadStatus::completed && t.status != DownloadStatus::error)) {
                return;
            }
            self->dropDownload();
            // Only the newest call may play: a stop or another audio since makes this one void.
            if (self->_generation != generation) {
                return;
            }
            if (t.status == DownloadStatus::completed) {
                LogUtils::i(QStringLiteral("AudioPlayerManager: 下载完成，播放本地音频: ") + local);
                self->startPlayback(local, audioId, owner, true, position, total);
            } else {
                LogUtils::w(QStringLiteral("AudioPlayerManager: download failed, streaming"));
                self->startPlayback(url, audioId, owner, false, position, total);
            }
        });
    // A task already known under this id is resumed instead of being added a second time.
    if (!_downloads->getTaskById(task.id)) {
        _downloads->addTask(task);
    } else {
        _downloads->resumeTask(task.id);
    }
    // No length can be given yet; the registry shows the audio as loading until the callback
    // starts it.
    co_return std::nullopt;
}

std::optional<qint64> PlayerUtil::startPlayback(const QString& source, const QString& audioId,
                                                const std::optional<ContentBean>& owner, bool deviceFile,
                                                std::optional<qint64> positionMs,
                                                std::optional<qint64> totalSeconds) {
    // Set before the player starts, because onPosition() drops reports while this is false. The -1
    // matches no real second, so second 0 is reported as well.
    _isPlaying = true;
    _lastSecond = -1;
    if (!_player->play(source, deviceFile, positionMs.value_or(0))) {
        LogUtils::e(QStringLiteral("AudioPlayerManager 播放失败: ") + _player->errorText());
        _registry.setAudioStopped(audioId);
        return std::nullopt;
    }
    _isPaused = false;
    // The caller's length comes before the player's: 90 seconds is kept as 90000 ms and goes into
    // the registry as 90.
    _currentDurationMs = totalSeconds ? std::optional<qint64>(*totalSeconds * 1000) : _player->durationMs();
    qint64 length = _currentDurationMs ? *_currentDurationMs / 1000 : 0;
    // A non-zero length already in the registry is kept there, but the returned value is still
    // _currentDurationMs.
    if (const auto stored = _registry.getAudioInfo(audioId); stored && stored->totalDuration != 0) {
        length = stored->totalDuration;
    }
    _registry.setAudioPlaying(audioId, owner, length);
    return _currentDurationMs;
}

void PlayerUtil::onPosition(qint64 ms) {
    if (!_isPlaying) {
        return;
    }
    const qint64 second = ms / 1000;
    // Passes on one report per change of second: 1200 ms gets through, 1900 ms is dropped and 2000
    // ms gets through again. A jump backwards also counts as a change.
    if (second == _lastSecond) {
        return;
    }
    _lastSecond = second;
    if (_durationChanged) {
        _durationChanged(ms, _currentDurationMs);
    }
    if (_currentId) {
        _registry.updatePlayProgress(*_currentId, second);
    }
}

void PlayerUtil::onState(AudioPlayerState state) {
    // The caller's callback runs before the registry is updated, and also when there is no current
    // audio.
    if (_stateCall) {
        _stateCall(state);
    }
    if (!_currentId) {
        return;
    }
    switch (state) {
        case AudioPlayerState::playing:
            // Also without an owner: a resumed sound must never show as paused.
            _registry.setAudioPlaying(*_currentId, _currentOwner,
                                      _currentDurationMs ? *_currentDurationMs / 1000 : 0);
            _isPlaying = true;
            break;
        case AudioPlayerState::paused:
            _registry.setAudioPaused(*_currentId);
            _isPlaying = false;
            break;
        // The id stays set after an end or stop, so the same audio is still the current one.
        // Resetting _lastSecond lets a replay report from its first second.
        case AudioPlayerState::completed:
        case AudioPlayerState::stopped:
            _registry.setAudioStopped(*_currentId);
            _isPlaying = false;
            _lastSecond = -1;
            break;
    }
}

void PlayerUtil::onFailed(const QString& error) {
    LogUtils::w(QStringLiteral("player error: ") + error);
    // The caller is told of a failure as a completed playback, so whatever it does at the end of a
    // sound runs here too.
    if (_stateCall) {
        _stateCall(AudioPlayerState::completed);
    }
    if (_currentId) {
        _registry.setAudioStopped(*_currentId);
    }
    _isPlaying = false;
    _lastSecond = -1;
}

std::optional<editor::AudioPlayInfo> PlayerUtil::audioInfo(const QString& audioId) const {
    const auto info = _registry.getAudioInfo(audioId);
    return info ? std::optional<editor::AudioPlayInfo>(editorInfo(*info)) : std::nullopt;
}

// play() contains no co_await, so it has run to its end before the returned task is dropped. A
// download it started goes on through the callback.
void PlayerUtil::playWithMeta(const QString& audioId, const QString& type, const Media& media,
                              const QString& address) {
    (void)play(audioId, type, std::nullopt, media, address);
}

void PlayerUtil::playFrom(const QString& audioId, const QString& type, const Media& media,
                          const QString& address, qint64 startSeconds) {
    PlayOptions options;
    // A negative start counts as 0; 12 seconds become 12000 ms.
    options.positionMs = std::max<qint64>(0, startSeconds) * 1000;
    (void)play(audioId, type, std::nullopt, media, address, options);
}

void PlayerUtil::resumePlayback() {
    (void)resume();
}

void PlayerUtil::seekTo(qint64 seconds) {
    // Unlike `seek`, a paused sound stays paused at its new place.
    if (!_player->seek(std::max<qint64>(0, seconds) * 1000)) {
        LogUtils::w(QStringLiteral("音频跳转失败 ") + _player->errorText());
        return;
    }
    // Written here because onPosition() ignores reports while the sound is paused, which would
    // leave the old place in the registry.
    if (_currentId) {
        _registry.updatePlayProgress(*_currentId, std::max<qint64>(0, seconds));
    }
}

// The registry is not touched here; onState() updates it when the player reports the pause.
void PlayerUtil::pause() {
    if (_player->state() != AudioPlayerState::playing) {
        return;
    }
    _player->pause();
    _isPaused = true;
    _isPlaying = false;
}

// Acts only after pause() has set _isPaused; otherwise the call does nothing.
QCoro::Task<> PlayerUtil::resume() {
    if (!_isPaused) {
        co_return;
    }
    _player->resume();
    _isPaused = false;
    if (_currentId) {
        // The player's own length is preferred, with the one kept from the start as the fallback.
        const std::optional<qint64> d = _player->durationMs() ? _player->durationMs() : _currentDurationMs;
        _registry.setAudioPlaying(*_currentId, _currentOwner, d ? *d / 1000 : 0);
    }
    _isPlaying = true;
}

// Takes milliseconds, unlike seekTo(), and leaves the registry to the position reports.
QCoro::Task<> PlayerUtil::seek(qint64 positionMs) {
    if (_player->state() == AudioPlayerState::paused) {
        _player->resume();
    }
    if (!_player->seek(positionMs)) {
        LogUtils::w(QStringLiteral("音频跳转失败 ") + _player->errorText());
    }
    co_return;
}

void PlayerUtil::setPlaybackRate(double rate) {
    // The stored rate changes only when the player accepts it, so rate() never returns a refused
    // value.
    if (_player->setRate(rate)) {
        _rate = rate;
        LogUtils::i(QStringLiteral("设置播放倍速为: %1x").arg(rate));
    } else {
        LogUtils::w(QStringLiteral("设置播放倍速失败: ") + _player->errorText());
    }
}

void PlayerUtil::stop() {
    // These two steps come before the early return so that a download still waiting to play is
    // called off even when no sound is running.
    dropDownload();
    ++_generation;
    if (_player->state() != AudioPlayerState::playing && !_isPaused) {
        return;
    }
    _player->stop();
    _isPaused = false;
    if (_currentId) {
        _registry.setAudioStopped(*_currentId);
    }
    // Cleared only after the player has stopped and the registry has been told, since both steps
    // need the id.
    _currentId.reset();
    _currentOwner.reset();
    _isPlaying = false;
    _lastSecond = -1;
}

}  // namespace vorlen
