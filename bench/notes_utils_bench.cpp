// Cutting a note's text into text, tag and link items with the standard rules: a long note of
// ordinary text, and runs built to make the link rules work hard (dots and "a." runs).
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include "foundation/cons.h"
#include "models/note_text.h"

using namespace vorlen;

namespace {

// About `bytes` of UTF-8: Chinese prose with tags, links and bare domains every few lines.
QJsonArray ordinaryNote(qsizetype bytes) {
    const QString line = QStringLiteral(
        "今天的会议记录：讨论了季度计划和预算，#工作 下一步安排见 https://example.com/plan?id=42 "
        "以及 docs.example.cn 上的材料，重点在周五前确认。\n");
    QString text;
    while (text.toUtf8().size() < bytes) {
        text += line;
    }
    return QJsonArray{QJsonObject{{"insert", text}}};
}

// Text that makes the domain rules backtrack: dots, "a." runs and dotted words without spaces.
QJsonArray adversarialNote(int chars) {
    const QString pieces[] = {QStringLiteral("a."), QStringLiteral("."), QStringLiteral("aa.a"),
                              QStringLiteral("..a."), QStringLiteral("a.b.c")};
    QString text;
    for (int i = 0; text.size() < chars; ++i) {
        text += pieces[i % 5];
    }
    text.truncate(chars);
    return QJsonArray{QJsonObject{{"insert", text}}};
}

void BM_SplitOrdinaryNote(benchmark::State& state) {
    const QJsonArray ops = ordinaryNote(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(note_text::splitWithPatternsText(ops, Cons::patterns()));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitOrdinaryNote)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_SplitAdversarialRuns(benchmark::State& state) {
    const QJsonArray ops = adversarialNote(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(note_text::splitWithPatternsText(ops, Cons::patterns()));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitAdversarialRuns)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
