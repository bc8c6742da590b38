#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

enum class AudioPlayerState { stopped, playing, paused, completed };

/// The window's sound output: plays one source (a file on this device or an http(s) address)
/// from a start position, with pause, resume, seek, speed and stop, and reports its states and
/// positions.
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    /// Starts `source`; false (with errorText()) when it cannot start.
    virtual bool play(const QString& source, bool deviceFile, qint64 positionMs) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual bool seek(qint64 positionMs) = 0;
    virtual bool setRate(double rate) = 0;
    [[nodiscard]] virtual std::optional<qint64> durationMs() const = 0;
    [[nodiscard]] virtual AudioPlayerState state() const = 0;
    [[nodiscard]] virtual QString errorText() const = 0;

Q_SIGNALS:
    void stateChanged(vorlen::AudioPlayerState state);
    void positionChanged(qint64 positionMs);
    /// A failure while playing; it ends the playback as a completion would.
    void failed(const QString& error);
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

}  // namespace vorlen
