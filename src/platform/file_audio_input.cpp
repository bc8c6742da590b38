/*
 * Plays PCM bytes as if a capture device delivered them. Each delivered packet schedules the next
 * one, so recording is a chain of single ticks that start, resume or the end of a stall sets
 * going. A tick carries the generation it was scheduled under and does nothing once that number
 * has moved on. The read offset outlives pause and stop, so a later start goes on from the same
 * byte.
 */
#include "platform/file_audio_input.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

namespace vorlen {

FileAudioInput::FileAudioInput(QByteArray pcm, QObject* parent) : AudioInput(parent), _pcm(std::move(pcm)) {}

std::optional<QByteArray> FileAudioInput::readPcmFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray all = file.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") {
        return all;
    }
    // Walk the chunks to "data"; every chunk is an id, a 32-bit little-endian size and the body.
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
        at += 8;
        if (id == "data") {
            // A declared size larger than what is left, as in a recording cut short, is limited to
            // the bytes present.
            return all.mid(at, std::min<qsizetype>(size, all.size() - at));
        }
        // Chunk bodies are padded to an even length: a size of 5 advances by 6.
        at += qsizetype(size) + (size & 1);
    }
    // A WAV file without a "data" chunk gives an empty array, not the absent value that stands for
    // an unreadable file.
    return QByteArray();
}

void FileAudioInput::setState(AudioInputState state) {
    if (_state == state) {
        return;
    }
    _state = state;
    Q_EMIT stateChanged(state);
}

bool FileAudioInput::start() {
    ++_starts;
    if (!_startError.isEmpty()) {
        _error = _startError;
        return false;
    }
    if (!_devices || _devices->isEmpty()) {
        _error = QStringLiteral("no input device");
        return false;
    }
    ++_generation;
    setState(AudioInputState::recording);
    scheduleNext(0);
    return true;
}

void FileAudioInput::pause() {
    if (_state != AudioInputState::recording) {
        return;
    }
    ++_generation;
    setState(AudioInputState::paused);
}

void FileAudioInput::resume() {
    if (_state != AudioInputState::paused) {
        return;
    }
    ++_generation;
    setState(AudioInputState::recording);
    scheduleNext(0);
}

void FileAudioInput::stop() {
    ++_generation;
    setState(AudioInputState::stopped);
}

std::optional<bool> FileAudioInput::queryPaused() {
    if (_queryFails) {
        return std::nullopt;
    }
    return _state == AudioInputState::paused;
}

void FileAudioInput::setStalled(bool stalled) {
    const bool wasStalled = _stalled;
    _stalled = stalled;
    // The tick that met the stall ended without scheduling another, so the chain is started again
    // here. The new generation cancels a tick still waiting from before, which would otherwise run
    // as a second chain.
    if (wasStalled && !stalled && _state == AudioInputState::recording) {
        ++_generation;
        scheduleNext(0);
    }
}

void FileAudioInput::forcePause() {
    if (_state == AudioInputState::recording) {
        ++_generation;
        setState(AudioInputState::paused);
    }
}

void FileAudioInput::failStream(const QString& error) {
    ++_generation;
    _error = error;
    setState(AudioInputState::stopped);
    Q_EMIT streamEnded(error);
}

void FileAudioInput::scheduleNext(qint64 delayMs) {
    const quint64 generation = _generation;
    QPointer<FileAudioInput> self(this);
    auto tick = [self, generation] {
        if (self) {
            self->deliver(generation);
        }
    };
    if (_scheduler) {
        _scheduler(delayMs, tick);
    } else {
        QTimer::singleShot(delayMs, this, tick);
    }
}

void FileAudioInput::deliver(quint64 generation) {
    if (generation != _generation || _state != AudioInputState::recording || _stalled) {
        return;
    }
    const int size = _sizes.isEmpty() ? 1600 : std::max(0, _sizes.at(_sizeIndex++ % _sizes.size()));
    QByteArray packet;
    if (_offset < _pcm.size()) {
        packet = _pcm.mid(_offset, size);
    } else if (!_silenceAfterEnd) {
        return;  // the file is over: the device stalls
    }
    if (packet.size() < size && _silenceAfterEnd) {
        packet.append(QByteArray(size - packet.size(), '\0'));
    }
    _offset += packet.size();
    // Real time follows from the bytes sent: 1600 * 1000 / 32000 = 50 ms.
    const qint64 next = _intervalMs.value_or(qint64(packet.size()) * 1000 / kBytesPerSecond);
    Q_EMIT pcm(packet);
    // A slot of pcm may have paused, stopped or restarted the input meanwhile; this chain then
    // ends. The minimum of 1 ms keeps an empty packet from rescheduling with no delay.
    if (generation == _generation) {
        scheduleNext(std::max<qint64>(next, 1));
    }
}

}  // namespace vorlen
