// The recording's per-chunk work on the UI thread, LAME's speed, an hour of chunks, and one
// recognition message into a long transcript.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>

#include <qcoro/qcorotask.h>

#include "foundation/http/dio_manager.h"
#include "platform/file_audio_input.h"
#include "sync/socket_stream_manager_util.h"
#include "voice/live_transcript.h"
#include "voice/realtime_mp3_encoder.h"
#include "voice/sound_record_controller.h"

using namespace vorlen;

namespace {

// A 440 Hz sine as 16-bit little-endian mono samples at 16 kHz. That is 16 samples or 32 bytes per
// millisecond, so tone(100) gives 1,600 samples in 3,200 bytes. The loop fills every byte of the
// uninitialized buffer.
QByteArray tone(qint64 ms) {
    QByteArray out(ms * 32, Qt::Uninitialized);
    for (qint64 i = 0; i < ms * 16; ++i) {
        qToLittleEndian(qint16(std::lround(9000 * std::sin(2 * M_PI * 440 * double(i) / 16000))),
                        out.data() + 2 * i);
    }
    return out;
}

// Reads the process's resident memory from Linux's /proc. A line "VmRSS:   51234 kB" loses its
// label, is trimmed and gives 51234. The result is 0 if the file or the line is missing.
qint64 residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

/// A recording without a speech task (its chunks are dropped), capturing, fed by hand.
struct Recording {
    // The controller is given plain pointers to stream and dio and the path of dir. It is declared
    // last so that it is destroyed before them.
    QTemporaryDir dir;
    SocketStreamManagerUtil stream;
    DioManager dio{QStringLiteral("http://127.0.0.1:9/")};
    std::unique_ptr<SoundRecordController> controller;

    Recording() {
        SoundRecordDeps d;
        d.audioInput = [] {
            auto mic = std::make_unique<FileAudioInput>();
            // This scheduler drops every callback, so the input never delivers a packet by its own
            // timing.
            mic->setScheduler([](qint64, std::function<void()>) {});  // packets come from the bench
            return std::unique_ptr<AudioInput>(std::move(mic));
        };
        d.stream = &stream;
        d.dio = &dio;
        d.documentsFolder = dir.path();
        // The addresses stay on the loopback interface, the token is empty and online answers no,
        // so the benchmark needs no server.
        d.streamUrl = QStringLiteral("ws://127.0.0.1:9/stream/ws");
        d.token = [] { return QString(); };
        d.online = [] { return false; };
        controller = std::make_unique<SoundRecordController>(d);
        // Waits for init() to finish, so the first chunk meets a controller that is set up.
        QCoro::waitFor(controller->init());
    }
};

void BM_RecordingChunkOnTheUiThread(benchmark::State& state) {
    Recording r;
    const QByteArray chunk = tone(100);
    int n = 0;
    for (auto _ : state) {
        r.controller->onRecordStreamData(chunk);
        // Queued events are handled every 50 chunks, or 5 s of audio, so they do not pile up. The
        // timer is paused meanwhile, which leaves only onRecordStreamData() in the result.
        if (++n % 50 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();  // the encoder's answers
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_RecordingChunkOnTheUiThread)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AnHourOfChunksKeepsMemoryFlat(benchmark::State& state) {
    for (auto _ : state) {
        Recording r;
        const QByteArray chunk = tone(100);
        qint64 afterWarmUp = 0;
        // 36,000 chunks of 100 ms are 3,600 s of audio, fed as fast as they are taken. Events are
        // handled every 20 chunks, after each 2 s of audio.
        for (int i = 0; i < 36'000; ++i) {
            r.controller->onRecordStreamData(chunk);
            if (i % 20 == 0) {
                QCoreApplication::processEvents();
            }
            // Chunk 3,000 is five minutes in. Memory taken up to here counts as warm-up, and only
            // growth over the remaining 55 minutes is reported.
            if (i == 3'000) {
                afterWarmUp = residentKb();
            }
        }
        // Pending events are handled first, so work still queued is not mistaken for growth.
        QCoreApplication::processEvents();
        state.counters["rss_growth_kb_after_5min"] = double(residentKb() - afterWarmUp);
    }
}
BENCHMARK(BM_AnHourOfChunksKeepsMemoryFlat)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LameRealTimeFactor(benchmark::State& state) {
    const QByteArray minute = tone(60'000);
    QTemporaryDir dir;
    for (auto _ : state) {
        RealtimeMp3Encoder::Settings s;
        s.outputPath = dir.filePath("bench.mp3");
        RealtimeMp3Encoder encoder(s);
        QCoro::waitFor(encoder.start());
        QElapsedTimer t;
        t.start();
        // 16,000 bytes are half a second of audio, so the minute goes in as 120 chunks, each
        // awaited before the next.
        for (qsizetype at = 0; at < minute.size(); at += 16'000) {
            QCoro::waitFor(encoder.addPcmChunk(minute.mid(at, 16'000)));
        }
        QCoro::waitFor(encoder.stop());
        // Milliseconds of audio per millisecond of work: 600 ms for the minute gives 100. The
        // clock includes stop() but not start(), and the floor of 1 ms keeps the divisor from
        // reaching zero.
        state.counters["x_real_time"] = 60'000.0 / std::max<double>(1.0, double(t.nsecsElapsed()) / 1e6);
    }
}
BENCHMARK(BM_LameRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(3);

// Builds a message with 12 words of one character each. Sentences start 3 s apart and words 200 ms
// apart, so word 3 of sentence 2 starts at 6,600 ms. Past the end of a short text mid() gives
// empty words.
RealtimeSpeechModel message(const char* name, qint64 index, const QString& text) {
    RealtimeSpeechModel m;
    m.header.name = QString::fromLatin1(name);
    m.payload.index = index;
    m.payload.result = text;
    QList<RealTimeWords> words;
    for (int i = 0; i < 12; ++i) {
        RealTimeWords w;
        w.startTime = index * 3000 + i * 200;
        w.text = text.mid(i, 1);
        words << w;
    }
    m.payload.words = words;
    return m;
}

void BM_OneMessageIntoATwoThousandSentenceTranscript(benchmark::State& state) {
    LiveTranscript t;
    for (int i = 0; i < 2000; ++i) {
        t.analysisText(message("SentenceEnd", i, QStringLiteral("这是第%1句话，内容是会议的讨论。").arg(i)),
                       {});
    }
    // Index 1999 is that of the last sentence added above, so the message concerns an existing
    // sentence at the far end of the transcript.
    const RealtimeSpeechModel changed =
        message("TranscriptionResultChanged", 1999, QStringLiteral("这是最后一句话，还在继续说。"));
    for (auto _ : state) {
        t.analysisText(changed, std::chrono::milliseconds(0));
        // The step is taken after each message and counts in the time; DoNotOptimize keeps the
        // compiler from discarding its result.
        benchmark::DoNotOptimize(t.takeSceneStep());
    }
}
BENCHMARK(BM_OneMessageIntoATwoThousandSentenceTranscript)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
