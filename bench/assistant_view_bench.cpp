// The assistant's page as the program composes it (the signed-in window, the notes page and its
// assistant panel opened by the top bar's switch) against the local service on 127.0.0.1: a 20 KB
// Markdown answer (and a 40 KB one) streamed by the service in 20-character pieces into the page,
// with the longest turn of the UI loop while it streams and the total until it is drawn whole;
// and a 50-chat dialogue with Markdown answers opened in the page, to its first stable frame at
// its end. Each figure is printed with its ratio to its bound.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/chat_rows.h"
#include "assistant/ui/content_ai_helper_widget.h"
#include "bench_composed_window.h"
#include "bench_corpus.h"
#include "db/db_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "local_service/local_service.h"
#include "local_service/routes/assistant_state.h"
#include "notes/content_controller.h"
#include "notes/ui/content_page.h"
#include "shell/ui/app_shell.h"

using namespace vorlen;

namespace {

// The bounds the figures are shown against.
constexpr double kFrameMs = 16.0;
constexpr double kTotalMs = 1500.0;
constexpr double kDoubleRatio = 2.5;
constexpr double kFirstStableMs = 300.0;

bench::ComposedWindow gWindow;
std::map<int, double> gTotalMsBySize;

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

/// An answer of `characters` characters, as a model writes it.
QString answerOfCharacters(int characters) {
    QString out = answerOf(characters * 3);  // at least `characters` characters
    out.truncate(characters);
    return out;
}

/// Processor time of the calling (UI) thread: on a loaded machine the wall clock also counts the
/// waits for a core.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/// One turn of the event loop, as the running program's loop takes it (with the objects deleted
/// later, which a bare processEvents() outside exec() keeps).
void turn() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QWidget* window() {
    return gWindow.shell->homeWindow();
}
assistant::ui::AiAssistantPage* page() {
    auto* panel = window()->findChild<assistant::ui::ContentAiHelperWidget*>();
    return panel ? panel->page() : nullptr;
}
assistant::AiAssistantLogic* logic() {
    return page() ? page()->logic() : nullptr;
}
local::AssistantState& served() {
    return gWindow.service->state<local::AssistantState>();
}
QString dialogue() {
    return logic() ? logic()->dialogueModel().dialogueId.value_or(QString()) : QString();
}
/// The page shows a dialogue that is not loading.
bool pageReady() {
    return logic() && logic()->listPageState() != assistant::ChatPageEnum::loading && !dialogue().isEmpty() &&
           !page()->isPreparingShown();
}

/// The notes page beside the panel has read the store after the last sync: its reload does not
/// fall into a measured frame.
bool notesPageQuiet() {
    notes::ContentController* c =
        notesPageParts(window()->findChild<notes::ui::ContentPage*>("notesPage")).controller;
    return waitUntil([&] { return !c || !c->localReloadPending(); });
}

/// Types `text` into the question field as the input method commits it, and presses Enter.
void ask(const QString& text) {
    assistant::ui::QuestionField* field = page()->bottomBar()->field();
    field->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
    QTest::keyClick(field, Qt::Key_Return);
}

/// A new chat through the title's "新问答" (it acts once a second at most; an empty chat is
/// already the newest).
bool newChat() {
    if (logic()->dialogueModel().chatCount() == 0) {
        return waitUntil(pageReady);
    }
    const QString before = dialogue();
    QTest::qWait(1100);
    QTest::mouseClick(page()->newChatButton(), Qt::LeftButton);
    return waitUntil([&] { return pageReady() && dialogue() != before; });
}

assistant::ui::ChatSystemWidget* lastAnswer() {
    const QList<QWidget*> rows = page()->rows();
    return rows.isEmpty() ? nullptr : qobject_cast<assistant::ui::ChatSystemWidget*>(rows.last());
}

// Arguments: the answer's size, the delay between two pieces of 20 characters (ms), and whether the
// size counts characters (1) or UTF-8 bytes (0).
void BM_StreamAnswerIntoTheComposedPage(benchmark::State& state) {
    const int bytes = int(state.range(0));
    const bool characters = state.range(2) == 1;
    const QString answer = characters ? answerOfCharacters(bytes) : answerOf(bytes);
    for (auto _ : state) {
        if (!newChat()) {
            state.SkipWithError("no new chat");
            return;
        }
        const QString d = dialogue();
        const QString id = QStringLiteral("answer-%1").arg(bytes);
        local::AssistantStreamScript script;
        script.delayMs = int(state.range(1));
        for (qsizetype at = 0; at < answer.size(); at += 20) {
            script.chunks << local::AssistantState::piece(d, id, answer.mid(at, 20));
        }
        script.chunks << local::AssistantState::closing(d, id, answer);
        served().scripts.insert(d, script);
        notesPageQuiet();
        std::optional<QElapsedTimer> sinceFirstPiece;
        const QMetaObject::Connection first = QObject::connect(
            logic(), &assistant::AiAssistantLogic::pieceApplied, logic(), [&](const SyncAiChatStreamModel&) {
                if (!sinceFirstPiece) {
                    sinceFirstPiece.emplace();
                    sinceFirstPiece->start();
                }
            });
        ask(QStringLiteral("总结一下我的笔记"));
        const auto drawnWhole = [&] {
            assistant::ui::ChatSystemWidget* row = lastAnswer();
            return row && row->chatModel().state == assistant::ChatStateEnum::normal &&
                   row->answerView()->isSettled() && row->answerView()->markdown() == answer;
        };
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        qint64 worstNs = 0;
        qint64 worstCpuNs = 0;
        int turns = 0;
        while (!drawnWhole() && sinceAsked.elapsed() < 60000) {
            QElapsedTimer t;
            t.start();
            const qint64 cpu = threadCpuNs();
            turn();
            if (sinceFirstPiece) {
                worstNs = std::max(worstNs, t.nsecsElapsed());
                worstCpuNs = std::max(worstCpuNs, threadCpuNs() - cpu);
                ++turns;
            }
        }
        QObject::disconnect(first);
        if (!drawnWhole() || !sinceFirstPiece) {
            state.SkipWithError("the answer was not drawn whole");
            return;
        }
        const double totalMs = double(sinceFirstPiece->nsecsElapsed()) / 1e6;
        gTotalMsBySize[bytes] = totalMs;
        state.counters["characters"] = double(answer.size());
        state.counters["worst_frame_ms"] = double(worstNs) / 1e6;
        state.counters["worst_frame_to_16ms"] = double(worstNs) / 1e6 / kFrameMs;
        state.counters["worst_frame_cpu_ms"] = double(worstCpuNs) / 1e6;
        state.counters["total_ms"] = totalMs;
        state.counters["total_to_1500ms"] = totalMs / kTotalMs;
        state.counters["turns"] = turns;
        state.counters["renders"] = lastAnswer()->answerView()->renderCount();
        if (gTotalMsBySize.count(bytes / 2)) {
            const double ratio = totalMs / gTotalMsBySize.at(bytes / 2);
            state.counters["time_to_half_size"] = ratio;
            state.counters["time_to_half_size_to_2.5"] = ratio / kDoubleRatio;
        }
    }
}
BENCHMARK(BM_StreamAnswerIntoTheComposedPage)
    ->Args({20 * 1024, 0, 0})
    ->Args({40 * 1024, 0, 0})
    ->Args({20000, 10, 1})
    ->Args({40000, 10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_FiftyChatDialogueToItsFirstStableFrame(benchmark::State& state) {
    for (auto _ : state) {
        // A dialogue of the user's at the service, grown there to 50 chats.
        if (!newChat()) {
            state.SkipWithError("no new chat");
            return;
        }
        const QString d = dialogue();
        ask(QStringLiteral("问题 0"));
        if (!waitUntil([&] { return served().dialogues.value(d).chats.size() == 2 && pageReady(); })) {
            state.SkipWithError("the first question was not answered");
            return;
        }
        QList<QJsonObject>& chats = served().dialogues[d].chats;
        for (int i = int(chats.size()); i < 50; ++i) {
            const bool isAnswer = i % 2 == 1;
            chats.append(
                QJsonObject{{"unique_id", QStringLiteral("c%1").arg(i)},
                            {"dialogue_id", d},
                            {"send_type", isAnswer ? 1 : 0},
                            {"message", isAnswer ? answerOf(1500) : QStringLiteral("问题 %1").arg(i / 2)}});
        }
        if (!newChat()) {
            state.SkipWithError("no new chat");
            return;
        }
        notesPageQuiet();
        // Opened as the history dialog opens it: the page asks for its chats and shows them.
        QElapsedTimer clock;
        clock.start();
        (void)logic()->findDialogueDetail(d, QStringLiteral("五十条"));
        // The list laid out and standing at its end: every row drawn for good, under the
        // skeleton, which lifts 100 ms later by the page's rule.
        const auto stableAtEnd = [&] {
            if (!logic() || logic()->listPageState() == assistant::ChatPageEnum::loading || dialogue() != d ||
                page()->rows().size() != 50) {
                return false;
            }
            for (QWidget* row : page()->rows()) {
                auto* answer = qobject_cast<assistant::ui::ChatSystemWidget*>(row);
                if (answer && !answer->answerView()->isSettled()) {
                    return false;
                }
            }
            const QScrollBar* bar = page()->list()->verticalScrollBar();
            return bar->maximum() > 0 && bar->value() == bar->maximum();
        };
        std::optional<double> stableMs;
        while (!(stableMs && !page()->isPreparingShown()) && clock.elapsed() < 60000) {
            turn();
            if (!stableMs && stableAtEnd()) {
                // The frame that shows it.
                window()->repaint();
                stableMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        if (!stableMs || !stableAtEnd() || page()->isPreparingShown()) {
            state.SkipWithError("the dialogue did not come to rest at its end");
            return;
        }
        window()->repaint();
        const double liftedMs = double(clock.nsecsElapsed()) / 1e6;
        state.counters["first_stable_end_ms"] = *stableMs;
        state.counters["first_stable_end_to_300ms"] = *stableMs / kFirstStableMs;
        state.counters["skeleton_lifted_ms"] = liftedMs;
    }
}
BENCHMARK(BM_FiftyChatDialogueToItsFirstStableFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

bool composeWindow() {
    gWindow.start(500);
    window()->resize(1400, 900);
    (void)QTest::qWaitForWindowExposed(window());
    QTest::qWait(2000);  // sockets connected, first pull and catch-up done
    // The panel, opened by the top bar's switch (it acts on pointer-down).
    auto* button = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
    if (!button) {
        return false;
    }
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    return waitUntil(pageReady);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (!composeWindow()) {
        fprintf(stderr, "the assistant's panel did not open\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow.stop();
    return 0;
}
