// Single-character edits through the controller on notes of growing length: 10,000 edits per run.
#include "editor/custom_quill_controller.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

using namespace vorlen::editor;

Delta note(int length) {
    // Lines of about 60 characters with a tag, some bold, and a heading now and then.
    Delta d;
    int n = 0;
    int line = 0;
    while (n < length) {
        const QString text =
            QStringLiteral("line %1 of the note with words #tag%1 and more text here").arg(line);
        d.insert(text.left(20)).insert(text.mid(20), {{QStringLiteral("bold"), true}});
        if (line % 10 == 0) {
            d.insert(QStringLiteral("\n"), {{QStringLiteral("header"), 2}});
        } else {
            d.insert(QStringLiteral("\n"));
        }
        n += int(text.size()) + 1;
        ++line;
    }
    return d;
}

void BM_TypeCharacters(benchmark::State& state) {
    const int length = int(state.range(0));
    RichDocument doc(note(length));
    CustomQuillController controller(&doc, [] {});
    QRandomGenerator rng(7);
    const QStringList chars = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("#"),
                               QStringLiteral("中")};
    int edits = 0;
    for (auto _ : state) {
        // bounded() leaves out its upper end, so the position is at most length - 2, and a
        // one-character deletion there still leaves the document's last character in place.
        const int at = rng.bounded(doc.length() - 1);
        if (edits % 2 == 0) {
            controller.replaceText(at, 0, chars[edits % chars.size()], TextSelection::collapsed(at + 1));
        } else {
            controller.replaceText(at, 1, QString(), TextSelection::collapsed(at));
        }
        ++edits;
    }
    state.counters["doc_chars"] = doc.length();
}

}  // namespace

BENCHMARK(BM_TypeCharacters)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("median",
                        [](const std::vector<double>& v) {
                            std::vector<double> s = v;
                            std::sort(s.begin(), s.end());
                            // With an even number of values this takes the upper of the two middle
                            // ones.
                            return s[s.size() / 2];
                        })
    ->Repetitions(1);
BENCHMARK_MAIN();
