#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "platform/audio_input.h"

namespace vorlen {

/// A microphone fed from PCM bytes or a file (WAV or raw 16 kHz mono s16le), packet by packet on
/// a schedule: real time by default, or on whatever clock the caller's scheduler follows. Besides
/// the audio it plays the device's troubles on demand: stalls, pauses from outside, stream errors,
/// device list changes, a missing device or permission.
class FileAudioInput final : public AudioInput {
    Q_OBJECT

public:
    /// Runs `fn` after `delayMs`; the default uses a timer of the event loop.
    using Scheduler = std::function<void(qint64 delayMs, std::function<void()> fn)>;

    explicit FileAudioInput(QByteArray pcm = {}, QObject* parent = nullptr);
    /// The samples of a WAV file (its "data" chunk) or the whole of a raw PCM file; absent when
    /// the file cannot be read.
    [[nodiscard]] static std::optional<QByteArray> readPcmFile(const QString& path);

    void setScheduler(Scheduler scheduler) { _scheduler = std::move(scheduler); }
    /// Sizes of the packets delivered, in turn (cycled); 1,600 bytes by default.
    void setPacketSizes(QList<int> sizes) { _sizes = std::move(sizes); }
    /// Time between packets; by default the audio duration of the packet before.
    void setIntervalMs(std::optional<qint64> ms) { _intervalMs = ms; }
    /// After the bytes run out: deliver silence forever (true) or stall (false, the default).
    void setSilenceAfterEnd(bool on) { _silenceAfterEnd = on; }
    void appendPcm(const QByteArray& pcm) { _pcm.append(pcm); }

    void setPermission(bool granted) { _permission = granted; }
    void setDevices(std::optional<QList<AudioInputDevice>> devices) { _devices = std::move(devices); }
    void setStartError(const QString& error) { _startError = error; }
    void setQueryFails(bool fails) { _queryFails = fails; }
    /// Stops delivering packets while on; the recorder still says it is recording.
    void setStalled(bool stalled);
    /// The system pauses the capture (another program took the device).
    void forcePause();
    /// The packet stream fails; capture stops.
    void failStream(const QString& error);

    [[nodiscard]] int startCount() const { return _starts; }
    [[nodiscard]] qint64 deliveredBytes() const { return _offset; }

    bool hasPermission() override { return _permission; }
    std::optional<QList<AudioInputDevice>> inputDevices() override { return _devices; }
    bool start() override;
    void pause() override;
    void resume() override;
    void stop() override;
    [[nodiscard]] AudioInputState state() const override { return _state; }
    std::optional<bool> queryPaused() override;
    [[nodiscard]] QString errorText() const override { return _error; }

private:
    void setState(AudioInputState state);
    void scheduleNext(qint64 delayMs);
    void deliver(quint64 generation);

    QByteArray _pcm;
    qint64 _offset = 0;
    QList<int> _sizes{1600};
    int _sizeIndex = 0;
    std::optional<qint64> _intervalMs;
    bool _silenceAfterEnd = false;
    bool _permission = true;
    std::optional<QList<AudioInputDevice>> _devices =
        QList<AudioInputDevice>{{QStringLiteral("file"), QStringLiteral("File input")}};
    QString _startError;
    QString _error;
    bool _queryFails = false;
    bool _stalled = false;
    AudioInputState _state = AudioInputState::stopped;
    quint64 _generation = 0;  // a new one on every start, resume and stop: older ticks do nothing
    int _starts = 0;
    Scheduler _scheduler;
};

}  // namespace vorlen
