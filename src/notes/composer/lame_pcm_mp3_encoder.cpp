/*
 * Turns a raw PCM recording into an MP3 on a pool thread while the caller's coroutine waits.
 * encodeFile sets up the output path and the channels between the two threads: an atomic flag
 * carries a cancel to the worker, and queued calls carry progress back. encodeSync does the work
 * chunk by chunk, checks the flag before each read and returns a status; the MP3 path is filled in
 * on success and left empty otherwise.
 */
#include "notes/composer/lame_pcm_mp3_encoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <lame/lame.h>

#include <atomic>
#include <memory>
#include <vector>

#include <qcoro/qcorofuture.h>

#include "foundation/local_log.h"

namespace vorlen::notes {

namespace {

constexpr int kSampleRate = 16000;
constexpr int kBitrateKbps = 32;
// At 16000 samples a second a full chunk is about 0.51 s of sound and 16384 bytes. It also sets
// how often a cancel is noticed and progress is reported.
constexpr int kChunkSamples = 8192;

}  // namespace

LamePcmMp3Encoder::LamePcmMp3Encoder(QString tempFolder) : _tempFolder(std::move(tempFolder)) {}

PcmMp3Encoder::Outcome LamePcmMp3Encoder::encodeSync(const QString& pcmPath, const QString& mp3Path,
                                                     const std::function<bool()>& cancelled,
                                                     const std::function<void(double)>& progress) {
    Outcome outcome;
    QFile in(pcmPath);
    QFile out(mp3Path);
    // Closes the output before removing it, because Windows refuses to delete an open file, and
    // clears the path so that the caller gets no name of a deleted file.
    auto fail = [&](Status status) {
        out.close();
        QFile::remove(mp3Path);
        outcome.status = status;
        outcome.mp3Path.clear();
        return outcome;
    };
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return fail(Status::failed);
    }
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), lame_close);
    if (!lame) {
        return fail(Status::failed);
    }
    lame_set_in_samplerate(lame.get(), kSampleRate);
    lame_set_out_samplerate(lame.get(), kSampleRate);
    lame_set_num_channels(lame.get(), 1);
    lame_set_mode(lame.get(), MONO);
    lame_set_brate(lame.get(), kBitrateKbps);
    if (lame_init_params(lame.get()) < 0) {
        return fail(Status::failed);
    }
    // Keeps the divisor above zero when the input reports a size of 0.
    const qint64 total = std::max<qint64>(1, in.size());
    qint64 read = 0;
    std::vector<short> samples(kChunkSamples);
    // LAME's worst case is 1.25 times the samples plus 7200 bytes: 8192 samples need 10240 + 7200
    // = 17440.
    std::vector<unsigned char> mp3(kChunkSamples * 5 / 4 + 7200);
    progress(0.0);
    while (true) {
        if (cancelled()) {
            return fail(Status::cancelled);
        }
        const qint64 got =
            in.read(reinterpret_cast<char*>(samples.data()), kChunkSamples * qint64(sizeof(short)));
        if (got < 0) {
            return fail(Status::failed);
        }
        if (got == 0) {
            break;
        }
        read += got;
        // The count is in samples, so 16384 bytes pass as 8192, and mono input needs no right
        // channel. LAME may buffer the input and return 0, which is no error and writes nothing.
        const int n = lame_encode_buffer(lame.get(), samples.data(), nullptr,
                                         int(got / qint64(sizeof(short))), mp3.data(), int(mp3.size()));
        if (n < 0 || out.write(reinterpret_cast<const char*>(mp3.data()), n) != n) {
            return fail(Status::failed);
        }
        progress(std::clamp(double(read) / double(total), 0.0, 1.0));
    }
    if (cancelled()) {
        return fail(Status::cancelled);
    }
    // LAME holds back its last samples until this call, so without it the end of the recording
    // would be missing. No cancel is checked after this point.
    const int n = lame_encode_flush(lame.get(), mp3.data(), int(mp3.size()));
    if (n < 0 || out.write(reinterpret_cast<const char*>(mp3.data()), n) != n || !out.flush()) {
        return fail(Status::failed);
    }
    out.close();
    progress(1.0);
    outcome.status = Status::success;
    outcome.mp3Path = mp3Path;
    return outcome;
}

QCoro::Task<PcmMp3Encoder::Outcome> LamePcmMp3Encoder::encodeFile(QString pcmPath,
                                                                  std::function<bool()> cancelled,
                                                                  std::function<void(double)> progress) {
    const QString folder = _tempFolder + QStringLiteral("/pcm_encode");
    QDir().mkpath(folder);
    // Just the last suffix is replaced: "rec.1.pcm" becomes "rec.1.mp3".
    const QString mp3Path =
        folder + QLatin1Char('/') + QFileInfo(pcmPath).completeBaseName() + QStringLiteral(".mp3");
    // The worker asks the UI thread for the cancel flag and hands progress back to it.
    QObject* ui = QThread::currentThread()->eventDispatcher() ? new QObject : nullptr;
    std::shared_ptr<QObject> context(ui, [](QObject* o) {
        if (o) {
            o->deleteLater();
        }
    });
    // Shared ownership keeps the flag alive for both the worker and the timer's callback. It
    // starts with the current answer, so a run cancelled beforehand stops before its first read.
    auto stop = std::make_shared<std::atomic_bool>(cancelled && cancelled());
    QPointer<QObject> guard(context.get());
    const std::function<bool()> askCancelled = [stop] { return stop->load(); };
    const std::function<void(double)> report = [guard, progress](double p) {
        if (guard) {
            QMetaObject::invokeMethod(
                guard.data(), [progress, p] { progress(p); }, Qt::QueuedConnection);
        }
    };
    QFuture<Outcome> work = QtConcurrent::run([pcmPath, mp3Path, askCancelled, report] {
        return encodeSync(pcmPath, mp3Path, askCancelled, report);
    });
    // The cancel flag is read on the UI thread between the worker's chunks.
    QTimer* poll = nullptr;
    // A timer needs an event dispatcher on the calling thread. Without one the flag keeps its
    // starting value and progress is not delivered.
    if (context) {
        poll = new QTimer(context.get());
        QObject::connect(poll, &QTimer::timeout, context.get(), [stop, cancelled] {
            if (cancelled && cancelled()) {
                stop->store(true);
            }
        });
        poll->start(20);
    }
    // Suspending here gives the calling thread back to its event loop, which the timer ticks and
    // the queued progress calls depend on.
    const Outcome outcome = co_await work;
    if (poll) {
        poll->stop();
    }
    if (outcome.status == Status::failed) {
        LogUtils::w(QStringLiteral("PCM 编码失败"));
    }
    co_return outcome;
}

}  // namespace vorlen::notes
