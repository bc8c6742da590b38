// Markdown to Delta of a 1 MB document against md4c's bare parse of the same text.
#include "editor/markdown_parser.h"
#include "editor/markdown_to_delta.h"

#include <benchmark/benchmark.h>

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

void BM_MarkdownToDeltaIsolate(benchmark::State& state) {
    const QString text = sampleMarkdown();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorlen::editor::MarkdownToDelta::markdownToDeltaIsolate(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}

void BM_MarkdownPasteConversion(benchmark::State& state) {
    const QString text = sampleMarkdown();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorlen::editor::MarkdownToDelta::pasteConversion(text, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}

}  // namespace

BENCHMARK(BM_Md4cBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownToDeltaIsolate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownPasteConversion)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
