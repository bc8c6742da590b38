/*
 * Encodes PCM chunks to an MP3 file with LAME as they arrive and can keep a raw copy beside it.
 * start() opens the output, encode() is awaited for each chunk, and stop() flushes and closes.
 * Encoding and MP3 writing run as jobs on a single worker thread, one after another in the order
 * they were queued. Each job shares ownership of the LAME state, so it can finish after the
 * encoder object is gone. The raw copy and the odd-byte carry stay on the caller's side.
 */
#include "voice/realtime_mp3_encoder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <lame/lame.h>

#include <vector>

#include <qcoro/qcorofuture.h>

#include "foundation/local_log.h"

namespace vorlen {

/// The encoder's state on the worker thread.
struct RealtimeMp3Encoder::Lame {
    lame_global_flags* flags = nullptr;
    QFile mp3;
    // Set when a fresh LAME could not be made; encoding and the final flush are refused from then
    // on.
    bool broken = false;
    std::vector<unsigned char> out;

    ~Lame() { close(); }

    // Also serves as recovery in the middle of a run: the old handle is closed first, while the
    // MP3 file stays open, so new frames follow those already written.
    bool init(const Settings& s) {
        if (flags) {
            lame_close(flags);
        }
        flags = lame_init();
        if (!flags) {
            return false;
        }
        lame_set_in_samplerate(flags, s.sampleRate);
        lame_set_out_samplerate(flags, s.sampleRate);
        lame_set_num_channels(flags, s.channels);
        lame_set_mode(flags, s.channels == 1 ? MONO : JOINT_STEREO);
        lame_set_brate(flags, s.bitrateKbps);
        // Constant bitrate without a VBR tag lets the file be written front to back, with no
        // return to its start.
        lame_set_VBR(flags, vbr_off);
        lame_set_bWriteVbrTag(flags, 0);
        if (lame_init_params(flags) < 0) {
            lame_close(flags);
            flags = nullptr;
            return false;
        }
        return true;
    }
    // May be called again, since the handle is cleared after closing.
    void close() {
        if (flags) {
            lame_close(flags);
            flags = nullptr;
        }
        mp3.close();
    }
    // A count of zero or less writes nothing and passes, so a caller that cares about a LAME error
    // must test the sign first.
    bool write(int n) { return n <= 0 || mp3.write(reinterpret_cast<const char*>(out.data()), n) == n; }
    /// -1: failed; otherwise the MP3 bytes written.
    int encode(const QByteArray& pcm, int channels) {
        if (!flags || broken) {
            return -1;
        }
        // Two bytes make one sample, counted over all channels together.
        const int samples = int(pcm.size() / 2);
        // This is LAME's worst-case output size: 65536 bytes are 32768 samples, giving 40960 +
        // 7200 = 48160 bytes.
        out.resize(size_t(samples) * 5 / 4 + 7200);
        const auto* in = reinterpret_cast<const short*>(pcm.constData());
        // The mono call takes one channel and no right buffer; the interleaved call expects the
        // count per channel, hence the division.
        const int n = channels == 1
                          ? lame_encode_buffer(flags, in, nullptr, samples, out.data(), int(out.size()))
                          : lame_encode_buffer_interleaved(flags, const_cast<short*>(in), samples / channels,
                                                           out.data(), int(out.size()));
        if (n < 0 || !write(n)) {
            return -1;
        }
        return n;
    }
};

namespace {

// Keeps 16-bit samples whole across chunks. After 5 bytes, 4 are returned and 1 is carried; with 3
// more, the carried byte goes in front and 4 are returned with nothing left over.
QByteArray evenPart(QByteArray& carry, const QByteArray& pcm) {
    QByteArray bytes = carry + pcm;
    carry.clear();
    if (bytes.size() % 2) {
        carry = bytes.right(1);
        bytes.chop(1);
    }
    return bytes;
}

}  // namespace

RealtimeMp3Encoder::RealtimeMp3Encoder(Settings settings, QObject* parent)
    : QObject(parent), _settings(std::move(settings)) {}

RealtimeMp3Encoder::~RealtimeMp3Encoder() {
    stopWithoutWaiting();
}

QThreadPool& RealtimeMp3Encoder::workerPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread is what keeps the jobs in order; with more, chunks of one file could overtake
        // each other. The pool is shared by all encoders, and its thread does not expire when
        // idle.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

QCoro::Task<bool> RealtimeMp3Encoder::start() {
    if (_running) {
        LogUtils::w(QStringLiteral("RealtimeMp3Encoder already running"));
        co_return true;
    }
    _path = _settings.outputPath.isEmpty()
                ? QDir::tempPath() + QLatin1Char('/') + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                      QStringLiteral(".mp3")
                : _settings.outputPath;
    // A byte left from an earlier run would shift every sample of the new one.
    _carry.clear();
    auto lame = std::make_shared<Lame>();
    const Settings settings = _settings;
    const QString path = _path;
    // The job captures copies and not the object, which may be destroyed while it runs.
    QFuture<bool> opened = QtConcurrent::run(&workerPool(), [lame, settings, path] {
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        lame->mp3.setFileName(path);
        return lame->mp3.open(QIODevice::WriteOnly | QIODevice::Truncate) && lame->init(settings);
    });
    QPointer<RealtimeMp3Encoder> self(this);
    const bool ok = co_await opened;
    if (!self) {
        lame->close();  // the owner went away while the files opened
        co_return false;
    }
    bool copyOk = true;
    // The raw copy is opened only once the MP3 side is ready, and a failure here fails the whole
    // start.
    if (ok && !_settings.pcmCopyPath.isEmpty()) {
        QFile::remove(_settings.pcmCopyPath);
        QDir().mkpath(QFileInfo(_settings.pcmCopyPath).absolutePath());
        _pcmCopy.setFileName(_settings.pcmCopyPath);
        copyOk = _pcmCopy.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!ok || !copyOk) {
        LogUtils::e(QStringLiteral("Failed to start RealtimeMp3Encoder: ") +
                    (ok ? _pcmCopy.errorString() : QStringLiteral("mp3 output or encoder")));
        _pcmCopy.close();
        QFuture<void> closed = QtConcurrent::run(&workerPool(), [lame] { lame->close(); });
        co_await closed;
        co_return false;
    }
    // Set only after everything has opened, so a failed start leaves encode() and stop() refusing
    // to work.
    _lame = lame;
    _running = true;
    LogUtils::i(QStringLiteral("RealtimeMp3Encoder started. Output file: ") + _path);
    co_return true;
}

QCoro::Task<bool> RealtimeMp3Encoder::addPcmChunk(QByteArray pcm) {
    const ChunkResult result = co_await encode(std::move(pcm));
    co_return result == ChunkResult::written;
}

QCoro::Task<RealtimeMp3Encoder::ChunkResult> RealtimeMp3Encoder::encode(QByteArray pcm) {
    if (!_running || !_lame) {
        LogUtils::w(QStringLiteral("❌ MP3编码器未初始化: encoder=%1, sink=%2")
                        .arg(_lame ? "true" : "false", _running ? "true" : "false"));
        co_return ChunkResult::failed;
    }
    if (pcm.isEmpty()) {
        LogUtils::w(QStringLiteral("empty PCM chunk"));
        co_return ChunkResult::failed;
    }
    // The copy is written first, so a broken encoder never costs the raw recording.
    if (_pcmCopy.isOpen() && _pcmCopy.write(pcm) != pcm.size()) {
        LogUtils::e(QStringLiteral("❌ 缓存PCM数据出错: ") + _pcmCopy.errorString());
    }
    const QByteArray samples = evenPart(_carry, pcm);
    // A single byte with nothing carried is not yet a sample, so it waits for the next chunk.
    if (samples.isEmpty()) {
        co_return ChunkResult::buffered;
    }
    // This reference keeps the LAME state alive for the job even if stop() takes _lame away
    // meanwhile.
    auto lame = _lame;
    const Settings settings = _settings;
    QFuture<int> encoded = QtConcurrent::run(&workerPool(), [lame, samples, settings] {
        const int n = lame->encode(samples, settings.channels);
        // An encoder already marked broken is not set up again.
        if (n >= 0 || lame->broken) {
            return n;
        }
        // Recovery: a fresh LAME; without one the encoder stays broken.
        if (!lame->init(settings)) {
            lame->broken = true;
            lame->close();
        }
        // The failed chunk is not retried, even after a successful recovery; the next chunk goes
        // to the fresh encoder.
        return -1;
    });
    const int n = co_await encoded;
    if (n < 0) {
        LogUtils::e(QStringLiteral("❌ MP3编码异常: %1 bytes").arg(samples.size()));
        co_return ChunkResult::failed;
    }
    if (n == 0) {
        LogUtils::w(QStringLiteral("LAME buffered %1 bytes").arg(samples.size()));
        co_return ChunkResult::buffered;
    }
    co_return ChunkResult::written;
}

QCoro::Task<std::optional<QString>> RealtimeMp3Encoder::stop() {
    if (!_running || !_lame) {
        co_return std::nullopt;
    }
    // Cleared before the wait below, so an encode() or second stop() arriving meanwhile is turned
    // away.
    _running = false;
    if (_pcmCopy.isOpen() && !_pcmCopy.flush()) {
        LogUtils::e(QStringLiteral("❌ 缓存PCM数据出错: ") + _pcmCopy.errorString());
    }
    _pcmCopy.close();
    auto lame = std::move(_lame);
    _lame.reset();
    const QString path = _path;
    _path.clear();
    // Queued behind the chunks already handed over, so they are written before the flush.
    QFuture<bool> flushed = QtConcurrent::run(&workerPool(), [lame] {
        if (lame->broken || !lame->flags) {
            lame->close();
            return false;
        }
        lame->out.resize(7200);
        const int n = lame_encode_flush(lame->flags, lame->out.data(), int(lame->out.size()));
        // The path is returned only if LAME's flush, the last write and the file's flush all
        // succeed.
        const bool ok = n >= 0 && lame->write(n) && lame->mp3.flush();
        lame->close();
        return ok;
    });
    const bool ok = co_await flushed;
    if (!ok) {
        LogUtils::e(QStringLiteral("Error stopping RealtimeMp3Encoder"));
        co_return std::nullopt;
    }
    LogUtils::i(QStringLiteral("RealtimeMp3Encoder stopped. MP3 file finalized: ") + path);
    const QString result = path;
    co_return result;
}

void RealtimeMp3Encoder::stopWithoutWaiting() {
    _running = false;
    _pcmCopy.close();
    // The destructor cannot await, so the final flush is left to the worker and its result is
    // dropped.
    if (auto lame = std::move(_lame)) {
        _lame.reset();
        (void)QtConcurrent::run(&workerPool(), [lame] {
            if (lame->flags && !lame->broken) {
                lame->out.resize(7200);
                lame->write(lame_encode_flush(lame->flags, lame->out.data(), int(lame->out.size())));
            }
            lame->close();
        });
    }
}

}  // namespace vorlen
