// The assistant's attachment checks: a 1 GiB file streamed through MD5 on the thread pool while
// the UI loop keeps turning (throughput and the longest turn of the loop), and the page count of
// a 50 MB PDF read through the Qt Pdf module off the UI thread.
#include "assistant/file_attachments.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <vector>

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

/// The UI loop's turns while `done` is false, measured by a 1 ms timer. A turn's time includes
/// the time the system gave the UI thread's core to other processes (the machine is shared): the
/// same loop with nothing to do is its floor.
struct Turns {
    qint64 longestNs = 0;
    qint64 p999Ns = 0;
    qint64 over5ms = 0;
};

Turns measureTurns(const std::function<bool()>& done) {
    Turns out;
    std::vector<qint64> turns;
    turns.reserve(1 << 16);
    QElapsedTimer turn;
    turn.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 wall = turn.nsecsElapsed();
        turn.restart();
        out.longestNs = std::max(out.longestNs, wall);
        turns.push_back(wall);
    });
    tick.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::sort(turns.begin(), turns.end());
    if (!turns.empty()) {
        out.p999Ns = turns.at(turns.size() * 999 / 1000);
        out.over5ms = turns.end() - std::upper_bound(turns.begin(), turns.end(), qint64(5'000'000));
    }
    return out;
}

void BM_Md5OfOneGibibyteOnThePool(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeFile(dir);
    for (auto _ : state) {
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        auto run = [&]() -> QCoro::Task<> {
            const std::optional<QString> md5 = co_await vorlen::assistant::calculateAiAssistantFileMd5(path);
            benchmark::DoNotOptimize(md5);
            done = true;
        };
        QCoro::Task<> task = run();
        const Turns hashing = measureTurns([&] { return done; });
        const qint64 hashingNs = clock.nsecsElapsed();
        // The floor: the same loop, as long again, with nothing hashed.
        QElapsedTimer idle;
        idle.start();
        const Turns floor = measureTurns([&] { return idle.nsecsElapsed() >= hashingNs; });
        state.counters["MB_per_s"] = double(kFileBytes) / 1e6 / (double(hashingNs) / 1e9);
        state.counters["longest_ui_turn_ms"] = double(hashing.longestNs) / 1e6;
        state.counters["p999_ui_turn_ms"] = double(hashing.p999Ns) / 1e6;
        state.counters["turns_over_5ms"] = double(hashing.over5ms);
        state.counters["idle_longest_ui_turn_ms"] = double(floor.longestNs) / 1e6;
        state.counters["idle_turns_over_5ms"] = double(floor.over5ms);
        state.counters["target_ui_turn_ms"] = 5;
        state.counters["target_MB_per_s"] = 300;
    }
}
BENCHMARK(BM_Md5OfOneGibibyteOnThePool)->Iterations(1)->Unit(benchmark::kMillisecond);

/// About 50 MB of pictures that do not compress, a few pages.
QString writeBigPdf(const QTemporaryDir& dir) {
    const QString path = dir.filePath("big.pdf");
    QPdfWriter writer(path);
    QPainter painter(&writer);
    QImage noise(1400, 1400, QImage::Format_RGB32);
    for (int page = 0; QFileInfo(path).size() < 50'000'000 && page < 60; ++page) {
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                line[x] = QRandomGenerator::global()->generate() | 0xFF000000u;
            }
        }
        if (page > 0) {
            writer.newPage();
        }
        painter.drawImage(QRect(0, 0, 8000, 8000), noise);
    }
    painter.end();
    return path;
}

void BM_PageCountOfAFiftyMegabytePdf(benchmark::State& state) {
    vorlen::assistant::AiAssistantFileMetadataReader::setPdfModulePath(
        QCoreApplication::applicationDirPath() + "/../libvorlen_pdf_pages.so");
    QTemporaryDir dir;
    const QString path = writeBigPdf(dir);
    vorlen::assistant::AiAssistantFileMetadataReader reader;
    for (auto _ : state) {
        bool done = false;
        std::optional<qint64> pages;
        QElapsedTimer clock;
        clock.start();
        auto run = [&]() -> QCoro::Task<> {
            pages = co_await reader.readPageCount(path);
            done = true;
        };
        QCoro::Task<> task = run();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        state.counters["ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["pages"] = double(pages.value_or(-1));
        state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
        state.counters["target_ms"] = 500;
    }
}
BENCHMARK(BM_PageCountOfAFiftyMegabytePdf)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
