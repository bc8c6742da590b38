// LaTeX detection on 6,000-character adversarial texts (unclosed groups, nested braces, many
// backslashes); the worst of them is the figure that counts.
#include "editor/latex_math.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vorlen::editor;

QString adversarial(int kind) {
    QString t;
    while (t.size() < 6000) {
        switch (kind) {
            case 0:
                t += QStringLiteral("[\\a");
                break;  // brackets that never close
            case 1:
                t += QStringLiteral("(\\a");
                break;  // parentheses that never close
            case 2:
                t += QStringLiteral("\\frac{{}{}{");
                break;  // fractions with open braces
            case 3:
                t += QStringLiteral("\\a {{}");
                break;  // commands with unclosed arguments
            case 4:
                t += QStringLiteral("$a");
                break;  // lone dollars
            case 5:
                t += QStringLiteral("x _ { x ^ {");
                break;  // scripts with open braces
            default:
                t += QStringLiteral("\\sqrt[ \\b{");
                break;  // roots with open indices
        }
    }
    return t.left(6000);
}

void BM_ExtractLatexMath(benchmark::State& state) {
    const QString text = adversarial(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LatexMathDetector::extractLatexMath(text));
    }
}

void BM_ContainsLatexMathPlain(benchmark::State& state) {
    const QString text = QString(6000, QLatin1Char('a'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LatexMathDetector::containsLatexMath(text));
    }
}

}  // namespace

BENCHMARK(BM_ExtractLatexMath)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsLatexMathPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
