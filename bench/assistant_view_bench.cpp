// The assistant's answer rows: a 20 KB Markdown answer (and a 40 KB one) streamed in 20-character
// pieces into a shown answer row, as the controller addresses them, with the longest turn of the
// UI loop (wall clock and the UI thread's processor time) and the total time; and a 50-chat
// dialogue with Markdown answers laid out to its first stable frame at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

#include "assistant/ai_assistant_logic.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/chat_rows.h"
#include "controls/read_only_text.h"
#include "editor/ui/cached_note_documents.h"

namespace {

using namespace vorlen;
using namespace vorlen::assistant;

/// Markdown like a long answer: headings, lists, bold, citations and a table, repeated.
QString answerOf(int bytes) {
    const QString block = QStringLiteral(
        "## 小结\n\n这是一段关于**笔记整理**的回答[citation:1]，包含要点与建议。\n\n"
        "- 第一条：每天记录，按主题归档[citation:2]\n- 第二条：定期回顾，删去过时内容\n\n"
        "| 项目 | 说明 |\n|---|---|\n| 标签 | 按主题 |\n| 文件夹 | 按项目 |\n\n");
    QString out;
    while (out.toUtf8().size() < bytes) {
        out += block;
    }
    return out;
}

/// Processor time of the calling (UI) thread: on a loaded machine the wall clock also counts the
/// waits for a core.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Rows {
    editor::CachedNoteDocuments documents{400};
    controls::ReadOnlySelectionCoordinator selection;
    ui::AssistantViewHosts hosts() {
        ui::AssistantViewHosts h;
        h.documents = &documents;
        h.selection = &selection;
        return h;
    }
};

void BM_StreamAnswerIntoShownRow(benchmark::State& state) {
    const QString answer = answerOf(int(state.range(0)));
    for (auto _ : state) {
        Rows rows;
        AiAssistantLogic logic(AssistantDeps{}, std::nullopt);
        DialogueChat chat;
        chat.uniqueId = QStringLiteral("a1");
        chat.sendType = 1;
        chat.state = ChatStateEnum::answer;
        chat.message = QString();
        logic.dialogueModel().chatList() = {chat};
        ui::ChatSystemWidget row(rows.hosts(), &logic, 0);
        row.resize(420, 800);
        row.show();
        QElapsedTimer total;
        total.start();
        qint64 worstNs = 0;
        qint64 worstCpuNs = 0;
        for (qsizetype at = 0; at < answer.size(); at += 20) {
            QElapsedTimer frame;
            frame.start();
            const qint64 cpu = threadCpuNs();
            logic.dialogueModel().chatList()[0].message = answer.left(at + 20);
            Q_EMIT logic.rowChanged(QStringLiteral("a1"));
            QCoreApplication::processEvents();
            worstNs = std::max(worstNs, frame.nsecsElapsed());
            worstCpuNs = std::max(worstCpuNs, threadCpuNs() - cpu);
        }
        while (!row.answerView()->isSettled()) {
            QElapsedTimer frame;
            frame.start();
            const qint64 cpu = threadCpuNs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            worstNs = std::max(worstNs, frame.nsecsElapsed());
            worstCpuNs = std::max(worstCpuNs, threadCpuNs() - cpu);
        }
        state.counters["total_ms"] = double(total.nsecsElapsed()) / 1e6;
        state.counters["worst_turn_ms"] = double(worstNs) / 1e6;
        state.counters["worst_turn_cpu_ms"] = double(worstCpuNs) / 1e6;
        state.counters["renders"] = row.answerView()->renderCount();
    }
}
BENCHMARK(BM_StreamAnswerIntoShownRow)
    ->Arg(20 * 1024)
    ->Arg(40 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_FiftyChatDialogueToItsFirstStableFrame(benchmark::State& state) {
    for (auto _ : state) {
        Rows rows;
        AiAssistantLogic logic(AssistantDeps{}, std::nullopt);
        QList<DialogueChat> chats;
        for (int i = 0; i < 50; ++i) {
            DialogueChat c;
            c.uniqueId = QStringLiteral("c%1").arg(i);
            c.sendType = i % 2;
            c.message = i % 2 ? answerOf(1500) : QStringLiteral("问题 %1").arg(i);
            chats << c;
        }
        logic.dialogueModel().chatList() = chats;
        QScrollArea area;
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        QList<ui::ChatSystemWidget*> answers;
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = threadCpuNs();
        for (int i = 0; i < 50; ++i) {
            if (i % 2) {
                auto* r = new ui::ChatSystemWidget(rows.hosts(), &logic, i, box);
                answers << r;
                column->addWidget(r);
            } else {
                column->addWidget(new ui::ChatUserWidget(rows.hosts(), chats.at(i), std::nullopt, box));
            }
        }
        area.setWidget(box);
        area.setWidgetResizable(true);
        area.resize(420, 800);
        area.show();
        const auto settled = [&] {
            return std::all_of(answers.begin(), answers.end(),
                               [](ui::ChatSystemWidget* r) { return r->answerView()->isSettled(); });
        };
        while (!settled()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        QCoreApplication::processEvents();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        state.counters["first_stable_end_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["ui_cpu_ms"] = double(threadCpuNs() - cpu) / 1e6;
    }
}
BENCHMARK(BM_FiftyChatDialogueToItsFirstStableFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
