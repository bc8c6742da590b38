// Markdown to Delta of a 1 MB document against md4c's bare parse of the same text: each iteration
// runs both, so "ratio_to_md4c" compares them under the same load.
#include "editor/markdown_parser.h"
#include "editor/markdown_to_delta.h"

#include <benchmark/benchmark.h>

#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString sampleMarkdown() {
    static const QString doc = [] {
        const QString block = QStringLiteral(
            "# 标题 Heading\n\nSome **bold** and *italic* text with `code` and a "
            "[link](https://example.com).\n\n"
            "- item one\n- item two with #tag\n- [ ] task\n- [x] done\n\n"
            "1. first\n2. second\n\n> a quote line\n\n```\ncode block\n```\n\n"
            "| a | b |\n| --- | --- |\n| 1 | 2 |\n\n"
            "Formula $x^2 + y^2$ inside text and more words to fill the paragraph out.\n\n");
        QString out;
        const qsizetype blockBytes = block.toUtf8().size();
        for (qsizetype bytes = 0; bytes < 1024 * 1024; bytes += blockBytes) {
            out += block;
        }
        return out;
    }();
    return doc;
}

void BM_Md4cBareParse(benchmark::State& state) {
    const QByteArray utf8 = sampleMarkdown().toUtf8();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorlen::editor::MarkdownParser::bareParse(utf8));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}

template <typename Convert>
void againstBareParse(benchmark::State& state, Convert convert) {
    const QString text = sampleMarkdown();
    const QByteArray utf8 = text.toUtf8();
    using Clock = std::chrono::steady_clock;
    double bare = 0;
    double converted = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vorlen::editor::MarkdownParser::bareParse(utf8));
        const auto t1 = Clock::now();
        {
            // The result is dropped inside the measured span: freeing it is part of the cost.
            vorlen::editor::Delta delta = convert(text);
            benchmark::DoNotOptimize(delta);
        }
        const auto t2 = Clock::now();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        bare += std::chrono::duration<double>(t1 - t0).count();
        converted += seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
    state.counters["md4c_ms"] = bare * 1000 / double(state.iterations());
    state.counters["ratio_to_md4c"] = converted / bare;
}

void BM_MarkdownToDeltaIsolate(benchmark::State& state) {
    againstBareParse(state, [](const QString& text) {
        return vorlen::editor::MarkdownToDelta::markdownToDeltaIsolate(text);
    });
}

void BM_MarkdownPasteConversion(benchmark::State& state) {
    againstBareParse(
        state, [](const QString& text) { return vorlen::editor::MarkdownToDelta::pasteConversion(text, 0); });
}

}  // namespace

BENCHMARK(BM_Md4cBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownToDeltaIsolate)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_MarkdownPasteConversion)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Every iteration frees the whole document it built. Whether glibc then returns the top of its
    // heap to the system (to fault it in afresh in the next iteration) turns on where the last
    // freed blocks happen to lie: that moved the first benchmark's ratio by a fifth from one build
    // to the next. Fixed thresholds keep the pages, as a long-running program's heap does.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
