#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

/// One capture device as the system lists it.
struct AudioInputDevice {
    QString id;
    QString name;
    bool operator==(const AudioInputDevice&) const = default;
};

enum class AudioInputState { stopped, recording, paused };

/// The microphone: 16 kHz mono signed 16-bit little-endian PCM, delivered as packets of
/// whatever size the device produces. An interruption from outside (another program taking the
/// device, an I/O error that the device survives) shows as a paused state that nobody asked for.
class AudioInput : public QObject {
    Q_OBJECT

public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannels = 1;
    static constexpr int kBytesPerSecond = kSampleRate * 2;

    using QObject::QObject;
    ~AudioInput() override = default;

    [[nodiscard]] virtual bool hasPermission() = 0;
    /// The capture devices; absent when the system could not list them.
    [[nodiscard]] virtual std::optional<QList<AudioInputDevice>> inputDevices() = 0;
    /// Starts capturing from the default device; false (with errorText()) when it cannot.
    virtual bool start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual AudioInputState state() const = 0;
    /// The device's own answer to "paused?"; absent when it cannot be asked.
    [[nodiscard]] virtual std::optional<bool> queryPaused() = 0;
    [[nodiscard]] virtual QString errorText() const = 0;

Q_SIGNALS:
    void pcm(const QByteArray& packet);
    void stateChanged(vorlen::AudioInputState state);
    /// The packet stream ended; `error` is empty for a normal end.
    void streamEnded(const QString& error);
};

using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;

}  // namespace vorlen
