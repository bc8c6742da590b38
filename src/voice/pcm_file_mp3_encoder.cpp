/*
 * Converts a raw PCM file to MP3 by reading it block by block and awaiting the live encoder for
 * each, so no block is read before the last one is done. The encoder must be started before the
 * first block and stopped after the last, because stopping flushes the rest of the MP3. Once
 * started, it is stopped on every way out, and a run that does not succeed also removes its
 * output.
 */
#include "voice/pcm_file_mp3_encoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "foundation/local_log.h"
#include "voice/realtime_mp3_encoder.h"

namespace vorlen {

namespace {

void removeOutput(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path)) {
        LogUtils::w(QStringLiteral("PcmFileMp3Encoder: failed to delete ") + path);
    }
    // The run's own folder goes with it when nothing else is in it.
    QDir().rmdir(QFileInfo(path).absolutePath());
}

}  // namespace

PcmFileMp3Encoder::PcmFileMp3Encoder(QString tempFolder) : _tempFolder(std::move(tempFolder)) {}

QCoro::Task<notes::PcmMp3Encoder::Outcome> PcmFileMp3Encoder::encodeFile(
    QString pcmPath, std::function<bool()> cancelled, std::function<void(double)> progress) {
    const Outcome failed{Status::failed, {}};
    const Outcome cancelledResult{Status::cancelled, {}};
    const QFileInfo info(pcmPath);
    if (!info.exists() || !info.isFile()) {
        LogUtils::w(QStringLiteral("PcmFileMp3Encoder: pcm file not found"));
        co_return failed;
    }
    // Refusing an empty input also keeps the progress division by the total size away from zero.
    if (info.size() == 0) {
        LogUtils::w(QStringLiteral("PcmFileMp3Encoder: pcm file is empty"));
        co_return failed;
    }
    const QString folder =
        _tempFolder + QStringLiteral("/pcm_encode/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Only the last suffix is dropped: "a.b.pcm" becomes "a.b.mp3".
    const QString output = folder + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".mp3");
    QFile in(pcmPath);
    if (!in.open(QIODevice::ReadOnly)) {
        LogUtils::w(QStringLiteral("PcmFileMp3Encoder: encode failed: unreadable input"));
        co_return failed;
    }
    RealtimeMp3Encoder::Settings settings;
    settings.outputPath = output;
    RealtimeMp3Encoder encoder(settings);
    const bool started = co_await encoder.start();
    if (!started) {
        removeOutput(output);
        co_return failed;
    }
    const auto report = [&progress](double p) {
        if (progress) {
            progress(std::clamp(p, 0.0, 1.0));
        }
    };
    report(0.0);
    const double total = double(info.size());
    qint64 done = 0;
    while (true) {
        if (cancelled && cancelled()) {
            // Stopping comes first, so the worker has closed the file before it is deleted.
            const std::optional<QString> stopped = co_await encoder.stop();
            (void)stopped;
            removeOutput(output);
            co_return cancelledResult;
        }
        const QByteArray chunk = in.read(kChunkBytes);
        // An empty read means either the end of the file or an error; the file's error state tells
        // them apart.
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                const std::optional<QString> stopped = co_await encoder.stop();
                (void)stopped;
                removeOutput(output);
                co_return failed;
            }
            break;
        }
        const RealtimeMp3Encoder::ChunkResult r = co_await encoder.encode(chunk);
        // A buffered result is no failure, since LAME may hold samples back until a later block.
        if (r == RealtimeMp3Encoder::ChunkResult::failed) {
            const std::optional<QString> stopped = co_await encoder.stop();
            (void)stopped;
            removeOutput(output);
            co_return failed;
        }
        // For 131072 bytes the first block reports 0.5; the second computes 1.0 and is capped at
        // 0.999.
        done += chunk.size();
        // Short of the end the bar stays under 1: 1 means done.
        report(std::min(double(done) / total, 0.999));
    }
    const std::optional<QString> path = co_await encoder.stop();
    if (!path || !QFile::exists(*path)) {
        removeOutput(output);
        co_return failed;
    }
    report(1.0);
    co_return Outcome{Status::success, *path};
}

}  // namespace vorlen
