// The official-document editor: a 30,000-character document streamed in 10-character deltas
// (one setMarkdown per version, laid out in the shown editor), and a keystroke in a
// 20,000-character document. Each figure is given as elapsed time and as the UI thread's own
// processor time ("cpu_"), which a busy machine's waits for a core do not inflate.
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/my_quill_editor.h"
#include "writing/government_document_controller.h"
#include "writing/ui/government_document_editor.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace vorlen::writing;

namespace {

// A generated notice: a title, numbered headings and body paragraphs, `chars` long.
QString notice(int chars) {
    QString md = QStringLiteral("# 关于进一步加强安全生产工作的通知\n\n各部门、各单位：\n\n");
    const QString paragraph = QStringLiteral(
        "为深入贯彻落实安全生产责任制，切实防范和遏制各类事故发生，确保人民群众生命财产安全，"
        "现就有关事项通知如下，请各单位结合实际认真抓好落实，**务必高度重视**。\n\n");
    for (int i = 1; md.size() < chars; ++i) {
        if (i % 5 == 1) {
            md += QStringLiteral("## %1、工作要求\n\n").arg(i / 5 + 1);
        }
        if (i % 9 == 0) {
            md += QStringLiteral("### （%1）具体措施\n\n").arg(i / 9);
        }
        md += paragraph;
    }
    return md.left(chars);
}

void percentiles(benchmark::State& state, std::vector<double>& ms, const char* prefix = "") {
    std::sort(ms.begin(), ms.end());
    const std::string p(prefix);
    state.counters[p + "median_ms"] = ms[ms.size() / 2];
    state.counters[p + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters[p + "worst_ms"] = ms.back();
}

// The calling thread's processor time in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Streams `md` into a shown editor in 10-character versions; the elapsed and processor time of
// each version (its conversion, layout and the follow's jump).
void stream(const QString& md, std::vector<double>* ms, std::vector<double>* cpu) {
    GovernmentDocumentController controller;
    GovernmentDocumentEditor view(&controller);
    view.resize(1000, 800);
    view.show();
    view.setReadOnly(true);
    view.setStreaming(true);
    QApplication::processEvents();  // shown and painted before the first delta arrives
    for (qsizetype at = 10; at <= md.size(); at += 10) {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        controller.replaceMarkdown(md.left(at));
        view.editorView()->document()->documentLayout()->documentSize();  // relayout
        QApplication::processEvents();                                    // the follow
        ms->push_back(t.nsecsElapsed() / 1e6);
        cpu->push_back(threadCpuMs() - cpuStart);
    }
}

void BM_StreamThirtyThousandCharacters(benchmark::State& state) {
    const QString md = notice(30000);
    // A first pass loads the fonts and glyphs the document uses (the window's first paint, the
    // bold and heading faces); the second one is measured.
    std::vector<double> warmMs;
    std::vector<double> warmCpu;
    stream(md, &warmMs, &warmCpu);
    for (auto _ : state) {
        std::vector<double> ms;
        std::vector<double> cpu;
        stream(md, &ms, &cpu);
        state.counters["versions"] = double(ms.size());
        percentiles(state, ms);
        percentiles(state, cpu, "cpu_");
    }
}
BENCHMARK(BM_StreamThirtyThousandCharacters)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeystrokeInTwentyThousandCharacters(benchmark::State& state) {
    GovernmentDocumentController controller;
    GovernmentDocumentEditor view(&controller);
    view.resize(1000, 800);
    view.show();
    controller.replaceMarkdown(notice(20000));
    controller.clearHistory();
    vorlen::editor::MyQuillEditor* edit = view.editorView();
    edit->setFocus();
    const int middle = controller.document()->length() / 2;
    controller.component()->updateSelection(vorlen::editor::TextSelection::collapsed(middle));
    std::vector<double> ms;
    std::vector<double> cpu;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        QTest::keyClick(edit, Qt::Key_A);
        edit->document()->documentLayout()->documentSize();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    state.counters["chars"] = controller.document()->length();
    percentiles(state, ms);
    percentiles(state, cpu, "cpu_");
}
BENCHMARK(BM_KeystrokeInTwentyThousandCharacters)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
