// The assistant's attachment MD5: a 1 GiB file streamed through MD5 on the thread pool while
// the UI loop keeps turning; prints the throughput and the longest turn of the loop.
#include "assistant/file_attachments.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

constexpr qint64 kFileBytes = 1024LL * 1024 * 1024;

QString writeFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath("big.bin");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < block.size(); ++i) {
        block[i] = char(i * 131 % 251);
    }
    for (qint64 written = 0; written < kFileBytes; written += block.size()) {
        f.write(block);
    }
    return path;
}

void BM_Md5OfOneGibibyteOnThePool(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeFile(dir);
    for (auto _ : state) {
        bool done = false;
        qint64 longestTurnNs = 0;
        QElapsedTimer turn;
        turn.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestTurnNs = std::max(longestTurnNs, turn.nsecsElapsed());
            turn.restart();
        });
        tick.start();
        QElapsedTimer clock;
        clock.start();
        auto run = [&]() -> QCoro::Task<> {
            const std::optional<QString> md5 = co_await vorlen::assistant::calculateAiAssistantFileMd5(path);
            benchmark::DoNotOptimize(md5);
            done = true;
        };
        QCoro::Task<> task = run();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.counters["MB_per_s"] = double(kFileBytes) / 1e6 / seconds;
        state.counters["longest_ui_turn_ms"] = double(longestTurnNs) / 1e6;
        state.counters["target_MB_per_s"] = 300;
    }
}
BENCHMARK(BM_Md5OfOneGibibyteOnThePool)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
