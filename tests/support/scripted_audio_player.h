/*
 * Imitates an audio player without making a sound, so that a test decides when playback fails or
 * ends. Commands that change the state go through one private setter, which emits the signal
 * before the command returns. A test sets `failWith` or `duration` beforehand, calls `finish` to
 * end a sound, and reads the recorded calls afterwards.
 */
#pragma once

#include <QList>
#include <QString>

#include "platform/audio_player.h"

namespace vorlen::test {

/// The sound output, scripted: it keeps what it was asked to play and reports the states a
/// real player would, at once.
class ScriptedAudioPlayer final : public AudioPlayer {
public:
    struct Played {
        QString source;
        bool deviceFile = false;
        qint64 positionMs = 0;
    };

    bool play(const QString& source, bool deviceFile, qint64 positionMs) override {
        // A refused play is not recorded and emits nothing; the same text is then the answer of
        // `errorText`.
        if (!failWith.isEmpty()) {
            return false;
        }
        played.append({source, deviceFile, positionMs});
        setState(AudioPlayerState::playing);
        return true;
    }
    void pause() override {
        if (_state == AudioPlayerState::playing) {
            setState(AudioPlayerState::paused);
        }
    }
    void resume() override {
        if (_state == AudioPlayerState::paused) {
            setState(AudioPlayerState::playing);
        }
    }
    void stop() override {
        // Counts calls made while nothing plays too, though those emit no signal.
        ++stops;
        if (_state == AudioPlayerState::playing || _state == AudioPlayerState::paused) {
            setState(AudioPlayerState::stopped);
        }
    }
    bool seek(qint64 positionMs) override {
        // The position is echoed as given, neither stored nor limited to `duration`.
        Q_EMIT positionChanged(positionMs);
        return true;
    }
    bool setRate(double r) override {
        rate = r;
        return true;
    }
    std::optional<qint64> durationMs() const override { return duration; }
    AudioPlayerState state() const override { return _state; }
    QString errorText() const override { return failWith; }

    /// The sound reached its end.
    void finish() { setState(AudioPlayerState::completed); }

    QList<Played> played;
    int stops = 0;
    double rate = 1.0;
    std::optional<qint64> duration = 42'000;
    QString failWith;

private:
    void setState(AudioPlayerState s) {
        // Stored before the signal, so a slot that asks `state()` sees the new value.
        _state = s;
        Q_EMIT stateChanged(s);
    }
    AudioPlayerState _state = AudioPlayerState::stopped;
};

}  // namespace vorlen::test
