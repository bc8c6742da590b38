#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QThreadPool;

namespace vorlen {

/// PCM (16-bit little-endian, mono) arriving piece by piece, written as an MP3 file while it
/// comes, with an optional byte-identical copy of the PCM beside it. LAME runs on one worker
/// thread shared by every encoder of the process, which answers in the order it was asked.
class RealtimeMp3Encoder final : public QObject {
    Q_OBJECT

public:
    struct Settings {
        int sampleRate = 16000;
        int bitrateKbps = 32;
        int channels = 1;
        QString outputPath;   // empty: a new file in the temporary folder
        QString pcmCopyPath;  // empty: no copy
    };

    explicit RealtimeMp3Encoder(Settings settings, QObject* parent = nullptr);
    /// Stops without waiting: the worker still flushes and closes the file.
    ~RealtimeMp3Encoder() override;

    /// Opens the files and the encoder; false (after cleaning up) when that fails. Starting a
    /// running encoder does nothing but log.
    QCoro::Task<bool> start();
    enum class ChunkResult { written, buffered, failed };
    /// Copies `pcm` unchanged and encodes it. An odd trailing byte waits for the next chunk;
    /// LAME keeping the samples for a later frame is `buffered`, not a failure.
    QCoro::Task<ChunkResult> encode(QByteArray pcm);
    /// encode(); true when MP3 bytes were written.
    QCoro::Task<bool> addPcmChunk(QByteArray pcm);
    /// Flushes and closes everything; the MP3 path once, absent when not running or broken.
    QCoro::Task<std::optional<QString>> stop();
    /// Ends without waiting for the worker (the owner is closing).
    void stopWithoutWaiting();

    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] QString outputPath() const { return _path; }
    /// The worker every encoder uses.
    [[nodiscard]] static QThreadPool& workerPool();

    struct Lame;

private:
    Settings _settings;
    std::shared_ptr<Lame> _lame;  // touched only on the worker
    QFile _pcmCopy;
    QString _path;
    QByteArray _carry;  // an odd byte left from the chunk before
    bool _running = false;
};

}  // namespace vorlen
