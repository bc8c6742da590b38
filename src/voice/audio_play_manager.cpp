/*
 * Keeps playback records by audio id and announces each one it stores. The setters take the stored
 * record, change a copy through copyWith() and pass it to updateAudioInfo(), which inserts and
 * emits. _current holds the id last set playing: a pause leaves it, while stopping or removing
 * that id clears it.
 */
#include "voice/audio_play_manager.h"

namespace vorlen {

// An empty field means "keep", so a download field can't be reset to none this way. With {stopped,
// 0} the progress goes back to 0 and the duration stays.
AudioPlayInfo AudioPlayInfo::copyWith(const Changes& c) const {
    AudioPlayInfo out = *this;
    if (c.playState) {
        out.playState = *c.playState;
    }
    if (c.currentProgress) {
        out.currentProgress = *c.currentProgress;
    }
    if (c.totalDuration) {
        out.totalDuration = *c.totalDuration;
    }
    if (c.downloadProgress) {
        out.downloadProgress = c.downloadProgress;
    }
    if (c.downloadStatus) {
        out.downloadStatus = c.downloadStatus;
    }
    return out;
}

QString AudioPlayInfo::toString() const {
    static const char* names[] = {"stopped", "loading", "playing", "paused"};
    return QStringLiteral("AudioPlayInfo(%1, %2, %3/%4, download %5)")
        .arg(audioId, QLatin1String(names[int(playState)]))
        .arg(currentProgress)
        .arg(totalDuration)
        .arg(downloadProgress ? QString::number(*downloadProgress) : QStringLiteral("-"));
}

std::optional<AudioPlayInfo> AudioPlayManager::getAudioInfo(const QString& audioId) const {
    const auto it = _records.constFind(audioId);
    return it == _records.constEnd() ? std::nullopt : std::optional<AudioPlayInfo>(*it);
}

AudioPlayState AudioPlayManager::getAudioPlayState(const QString& audioId) const {
    const auto info = getAudioInfo(audioId);
    return info ? info->playState : AudioPlayState::stopped;
}

bool AudioPlayManager::isAudioPlaying(const QString& audioId) const {
    return _current == audioId && getAudioPlayState(audioId) == AudioPlayState::playing;
}

void AudioPlayManager::updateAudioInfo(const AudioPlayInfo& info) {
    // Stored before the signal, so a slot that asks the registry already sees the new record.
    _records.insert(info.audioId, info);
    Q_EMIT stateStream(info);
}

// Emits nothing, unlike setAudioStopped(), so listeners don't learn of the removal.
void AudioPlayManager::removeAudioInfo(const QString& audioId) {
    _records.remove(audioId);
    if (_current == audioId) {
        _current.reset();
    }
}

void AudioPlayManager::setAudioLoading(const QString& audioId, const std::optional<ContentBean>& owner) {
    // The owner counts only when there is no record yet. _current is left alone, so another audio
    // may play on during the loading.
    AudioPlayInfo info = _records.value(audioId, AudioPlayInfo{audioId, owner});
    updateAudioInfo(info.copyWith({AudioPlayState::loading, {}, {}, 0.0, DownloadStatus::downloading}));
}

void AudioPlayManager::setAudioPlaying(const QString& audioId, const std::optional<ContentBean>& owner,
                                       qint64 totalSeconds) {
    // The former audio is announced as stopped at 0 before the new one plays. Its record stays,
    // duration included.
    if (_current && *_current != audioId && _records.contains(*_current)) {
        updateAudioInfo(_records.value(*_current).copyWith({AudioPlayState::stopped, 0}));
    }
    _current = audioId;
    const bool known = _records.contains(audioId);
    AudioPlayInfo info = _records.value(audioId, AudioPlayInfo{audioId, owner});
    qint64 total = info.totalDuration;
    // A known duration wins: with 42 stored, a call with 40 keeps 42, while a stored 0 becomes 40.
    // A negative length for a new record becomes 0.
    if (!known || (total == 0 && totalSeconds > 0)) {
        total = std::max<qint64>(totalSeconds, 0);
    }
    updateAudioInfo(info.copyWith({AudioPlayState::playing, {}, total}));
}

void AudioPlayManager::setAudioPaused(const QString& audioId) {
    if (_records.contains(audioId)) {
        updateAudioInfo(_records.value(audioId).copyWith({AudioPlayState::paused}));
    }
}

void AudioPlayManager::setAudioStopped(const QString& audioId) {
    if (_records.contains(audioId)) {
        // Announced before the record is removed, so listeners still get the final state;
        // afterwards getAudioPlayState() answers stopped for lack of a record.
        updateAudioInfo(_records.value(audioId).copyWith({AudioPlayState::stopped, 0}));
        _records.remove(audioId);
    }
    if (_current == audioId) {
        _current.reset();
    }
}

void AudioPlayManager::updatePlayProgress(const QString& audioId, qint64 seconds) {
    // A progress tick that comes after the stop finds no record and is dropped, so it can't bring
    // the audio back.
    if (_records.contains(audioId)) {
        updateAudioInfo(_records.value(audioId).copyWith({{}, seconds}));
    }
}

}  // namespace vorlen
