/*
 * Captures microphone sound as 16-bit PCM and plays media, both through Qt Multimedia. For
 * capture, start opens the default input, and each readyRead passes the bytes on through pcm, by
 * way of Converter if the device cannot deliver the wanted format. Capture state mostly follows
 * what the audio source reports, and setState signals real changes only. For playback, the player
 * is built on the first play, and its Qt signals are translated into the interface's own; until
 * then the other controls do nothing or report failure.
 */
#include "platform/multimedia/system_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QtEndian>

namespace vorlen {

namespace {

/// Interleaved samples of `format` to 16 kHz mono s16le (nearest-sample resampling, the mean of
/// the channels): good enough for speech, and only used when a device refuses the wanted format.
class Converter {
public:
    explicit Converter(const QAudioFormat& f) : _f(f) {}
    // Steps through the input at the ratio of the two rates: from 48000 Hz the step is 3, so 480
    // frames give 160 samples. The position carries over between calls, so buffers of one stream
    // must be passed in order.
    QByteArray convert(const QByteArray& in) {
        const int channels = std::max(1, _f.channelCount());
        const int bytes = _f.bytesPerSample();
        const int frame = bytes * channels;
        if (frame <= 0) {
            return {};
        }
        QByteArray out;
        const qsizetype frames = in.size() / frame;
        const double step = double(_f.sampleRate()) / AudioInput::kSampleRate;
        for (; _pos < double(frames); _pos += step) {
            const char* p = in.constData() + qsizetype(_pos) * frame;
            double sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += _f.normalizedSampleValue(p + c * bytes);
            }
            // The mean of the channels is clamped before scaling, so it cannot overflow 16 bits.
            // Stereo values 0.5 and -0.25 average 0.125 and become 4095.
            const auto s = qint16(std::clamp(sum / channels, -1.0, 1.0) * 32767.0);
            char le[2];
            qToLittleEndian(s, le);
            out.append(le, 2);
        }
        // Keeps the part of the step that reached past this buffer. At 44100 Hz the step is
        // 2.75625; after 10 frames the position is 11.025, so the next buffer starts at 1.025, its
        // frame 1.
        _pos -= double(frames);
        return out;
    }

private:
    QAudioFormat _f;
    double _pos = 0;
};

class QtAudioInput final : public AudioInput {
public:
    bool hasPermission() override { return true; }
    std::optional<QList<AudioInputDevice>> inputDevices() override {
        QList<AudioInputDevice> out;
        for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
            out.append({QString::fromUtf8(d.id()), d.description()});
        }
        return out;
    }
    // Stops any running capture first, so a second start begins anew with the current default
    // device. On failure errorText holds the reason and the state remains stopped.
    bool start() override {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            _error = QStringLiteral("no input device");
            return false;
        }
        QAudioFormat wanted;
        wanted.setSampleRate(kSampleRate);
        wanted.setChannelCount(kChannels);
        wanted.setSampleFormat(QAudioFormat::Int16);
        // The device's preferred format is the fallback, and anything other than the wanted format
        // needs the converter.
        const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
        if (format != wanted) {
            _converter = std::make_unique<Converter>(format);
        }
        _source = std::make_unique<QAudioSource>(device, format);
        // Connected before the source starts, so state changes during the start are seen too.
        QObject::connect(_source.get(), &QAudioSource::stateChanged, this,
                         [this](QAudio::State s) { onState(s); });
        // In this mode the source supplies the device to read from and owns it, so it must not be
        // deleted here. Null means that the start failed.
        _io = _source->start();
        if (!_io) {
            _error = QStringLiteral("audio source did not start");
            _source.reset();
            return false;
        }
        QObject::connect(_io, &QIODevice::readyRead, this, [this] {
            if (!_io) {
                return;
            }
            const QByteArray raw = _io->readAll();
            const QByteArray pcm16 = _converter ? _converter->convert(raw) : raw;
            if (!pcm16.isEmpty()) {
                Q_EMIT pcm(pcm16);
            }
        });
        setState(AudioInputState::recording);
        return true;
    }
    // Only asks the source to suspend. The state turns to paused when the source reports
    // SuspendedState to onState.
    void pause() override {
        if (_source && _state == AudioInputState::recording) {
            _userPause = true;
            _source->suspend();
        }
    }
    void resume() override {
        if (_source && _state == AudioInputState::paused) {
            _source->resume();
        }
    }
    void stop() override {
        if (_source) {
            _source->stop();
            _source.reset();
        }
        _io = nullptr;
        // Set explicitly because onState ignores a stop without an error.
        setState(AudioInputState::stopped);
    }
    AudioInputState state() const override { return _state; }
    // Asks the source itself instead of the stored state; without a source there is no answer.
    std::optional<bool> queryPaused() override {
        if (!_source) {
            return std::nullopt;
        }
        return _source->state() == QAudio::SuspendedState;
    }
    QString errorText() const override { return _error; }

private:
    // The new state is stored before the signal goes out, so a slot that calls state() sees it.
    // Repeats, such as a change from active to idle while recording, emit nothing.
    void setState(AudioInputState s) {
        if (_state != s) {
            _state = s;
            Q_EMIT stateChanged(s);
        }
    }
    void onState(QAudio::State s) {
        switch (s) {
            case QAudio::ActiveState:
            case QAudio::IdleState:
                setState(AudioInputState::recording);
                break;
            case QAudio::SuspendedState:
                setState(AudioInputState::paused);
                break;
            case QAudio::StoppedState:
                // The source also reports StoppedState after an ordinary stop, which has no error
                // and is left to stop().
                if (_source && _source->error() != QAudio::NoError) {
                    // An I/O error of a device that is still there is an interruption: a pause.
                    _error = QStringLiteral("audio source error %1").arg(int(_source->error()));
                    setState(AudioInputState::paused);
                }
                break;
        }
    }

    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _io;
    std::unique_ptr<Converter> _converter;
    AudioInputState _state = AudioInputState::stopped;
    QString _error;
    bool _userPause = false;
};

/// The player is made on the first play, and only when the system has a sound output: a media
/// backend without one (no device, missing plug-ins) can fail hard when a player is built.
class QtAudioPlayer final : public AudioPlayer {
public:
    // Returns false for failures known by the time it returns; those found later are reported
    // through the failed signal.
    bool play(const QString& source, bool deviceFile, qint64 positionMs) override {
        if (!ensurePlayer()) {
            return false;
        }
        _player->setSource(deviceFile ? QUrl::fromLocalFile(source) : QUrl(source));
        if (_player->error() != QMediaPlayer::NoError) {
            return false;
        }
        // Zero or a negative position leaves the new source at its beginning.
        if (positionMs > 0) {
            _player->setPosition(positionMs);
        }
        _player->play();
        return _player->error() == QMediaPlayer::NoError;
    }
    void pause() override {
        if (_player) {
            _player->pause();
        }
    }
    void resume() override {
        if (_player) {
            _player->play();
        }
    }
    void stop() override {
        if (_player) {
            _player->stop();
        }
    }
    bool seek(qint64 positionMs) override {
        if (!_player) {
            return false;
        }
        _player->setPosition(positionMs);
        return true;
    }
    bool setRate(double rate) override {
        if (!_player) {
            return false;
        }
        _player->setPlaybackRate(rate);
        return true;
    }
    // The player gives 0 while the length is unknown, which is reported as no value rather than as
    // an empty medium.
    std::optional<qint64> durationMs() const override {
        const qint64 d = _player ? _player->duration() : 0;
        return d > 0 ? std::optional<qint64>(d) : std::nullopt;
    }
    // A medium that has played to its end reads as stopped here; completed is sent only with the
    // stateChanged signal.
    AudioPlayerState state() const override {
        switch (_player ? _player->playbackState() : QMediaPlayer::StoppedState) {
            case QMediaPlayer::PlayingState:
                return AudioPlayerState::playing;
            case QMediaPlayer::PausedState:
                return AudioPlayerState::paused;
            default:
                return AudioPlayerState::stopped;
        }
    }
    QString errorText() const override { return _player ? _player->errorString() : _error; }

private:
    // Without an output device nothing is built, so a later play looks again and succeeds once a
    // device is present. The device is chosen here once, when the player is made.
    bool ensurePlayer() {
        if (_player) {
            return true;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            _error = QStringLiteral("no sound output");
            return false;
        }
        _output = std::make_unique<QAudioOutput>(device);
        _player = std::make_unique<QMediaPlayer>();
        _player->setAudioOutput(_output.get());
        QObject::connect(_player.get(), &QMediaPlayer::positionChanged, this,
                         [this](qint64 ms) { Q_EMIT positionChanged(ms); });
        QObject::connect(_player.get(), &QMediaPlayer::playbackStateChanged, this,
                         [this](QMediaPlayer::PlaybackState s) {
                             if (s == QMediaPlayer::PlayingState) {
                                 Q_EMIT stateChanged(AudioPlayerState::playing);
                             } else if (s == QMediaPlayer::PausedState) {
                                 Q_EMIT stateChanged(AudioPlayerState::paused);
                             } else {
                                 // Qt reports the same stopped state for a stop and for the end of
                                 // the medium; the media status tells them apart.
                                 Q_EMIT stateChanged(_player->mediaStatus() == QMediaPlayer::EndOfMedia
                                                         ? AudioPlayerState::completed
                                                         : AudioPlayerState::stopped);
                             }
                         });
        QObject::connect(_player.get(), &QMediaPlayer::errorOccurred, this,
                         [this](QMediaPlayer::Error, const QString& text) { Q_EMIT failed(text); });
        return true;
    }

    // Declared before the player so that it is destroyed after it: the player uses this output
    // without owning it.
    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QMediaPlayer> _player;
    QString _error;
};

}  // namespace

std::unique_ptr<AudioInput> makeSystemAudioInput() {
    return std::make_unique<QtAudioInput>();
}

// Creating this object touches no sound device; that waits for the first play.
std::unique_ptr<AudioPlayer> makeSystemAudioPlayer() {
    return std::make_unique<QtAudioPlayer>();
}

}  // namespace vorlen
