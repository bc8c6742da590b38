// The signed-in window as the program composes it (the shell with the notes page) over a
// 100,000-note store, against the local service on 127.0.0.1: resident set after the first paint
// and while scrolling through all 100,000 notes and back, wheel frames over 1,000 mixed cards,
// and keystrokes in the composer while the list holds many notes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "bench_composed_window.h"
#include "bench_corpus.h"
#include "bench_cpu_hog.h"
#include "bench_memory.h"
#include "db/db_manager.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "local_service/local_service.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/listed_note_text.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "shell/ui/app_shell.h"

using namespace vorlen;

namespace {

constexpr int kStored = 100000;

bench::ComposedWindow gWindow;
double gRssAtPaintMb = 0;
double gRssIdleMb = 0;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The budget of one frame at 60 Hz: the floor a frame time is shown against.
constexpr double kFrameMs = 16.0;

void setPercentiles(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["p99_to_frame"] = percentile(ms, 0.99) / kFrameMs;
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

/// The measuring thread's own CPU time: a frame's wall time beyond it was spent waiting for a core.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

NotesPageParts parts() {
    return notesPageParts(gWindow.shell->homeWindow()->findChild<notes::ui::ContentPage*>("notesPage"));
}

/// Loads pages as a reader reaching the oldest loaded note would, until `count` are listed.
void listAtLeast(int count) {
    notes::ContentController* c = parts().controller;
    while (c->listedCount() < count && c->onLoadMore() == notes::ContentController::LoadResult::success) {
    }
    QApplication::processEvents();
}

/// One turn of the event loop between frames, as the running program's loop takes it (with the
/// objects deleted later, which a bare processEvents() outside exec() keeps).
void idle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        idle();
    }
}

/// Megabytes the allocator has handed out and not had back (live heap, mmapped blocks included).
double heapInUseMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

/// Megabytes of the listed notes' plain texts (UTF-16, as their content holds them): a lower bound of what
/// the list's own notes weigh.
double heldTextMb() {
    double bytes = 0;
    for (const ContentBean& n : parts().controller->contentList()) {
        bytes += double(notes::plainTextOf(n).size()) * 2;
        for (const ContentBean& a : n.appendRecords) {
            bytes += double(notes::plainTextOf(a).size()) * 2;
        }
    }
    return bytes / (1024.0 * 1024.0);
}

// What the scroll through every note may add to the resident set it started from: a few tens of
// megabytes, however many notes pass through the view.
constexpr double kScrollGrowthMarkMb = 64.0;

void BM_ScrollThroughAllNotes(benchmark::State& state) {
    notes::ui::NoteListView* list = parts().page->list();
    notes::ContentController* c = parts().controller;
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> ms;
    double startMb = 0, loadedMb = 0, fifthMb = 0, scrolledMb = 0, againMb = 0;
    double heapIdle = 0, heapLoaded = 0, heapScrolled = 0, trimmedMb = 0, heldMb = 0;
    double heldAfterScroll = 0, heldAfterBack = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        startMb = bench::residentMb();
        heapIdle = heapInUseMb();
        std::fprintf(stderr, "before scrolling (%lld notes listed): resident %.1f MB, heap %.1f MB\n",
                     static_cast<long long>(c->listedCount()), startMb, heapIdle);
        listAtLeast(10000);
        settle();
        loadedMb = bench::residentMb();
        heapLoaded = heapInUseMb();
        heldMb = heldTextMb();
        std::fprintf(
            stderr,
            "listed %lld notes: resident %.1f MB, heap %.1f MB (idle heap %.1f MB), their texts %.1f MB\n",
            static_cast<long long>(c->listedCount()), loadedMb, heapLoaded, heapIdle, heldMb);
        bar->setValue(bar->maximum());
        settle();
        state.ResumeTiming();
        // Page by page from the newest note to the oldest: every card passes through the view.
        // The set after the first fifth tells a filled cache from growth with the notes passed.
        const int fifth = bar->maximum() - (bar->maximum() - bar->minimum()) / 5;
        while (bar->value() > bar->minimum()) {
            if (fifthMb == 0 && bar->value() <= fifth) {
                state.PauseTiming();
                settle();
                fifthMb = bench::residentMb();
                state.ResumeTiming();
            }
            QElapsedTimer t;
            t.start();
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            list->viewport()->repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            idle();  // the idle time between two frames (prefetch)
        }
        state.PauseTiming();
        settle();
        scrolledMb = bench::residentMb();
        heapScrolled = heapInUseMb();
        heldAfterScroll = double(c->contentList().size());
        std::fprintf(
            stderr,
            "scrolled through %lld notes: resident %.1f MB (growth %.1f MB from %.1f MB), heap %.1f MB, "
            "%lld whole notes held\n",
            static_cast<long long>(c->listedCount()), scrolledMb, scrolledMb - startMb, startMb, heapScrolled,
            static_cast<long long>(c->contentList().size()));
        // Back the whole way to the newest note: the notes let go on the way are read again.
        for (int step = 0; step < 200000 && (bar->value() < bar->maximum() || c->releasedBefore() > 0);
             ++step) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            list->viewport()->repaint();
            idle();
        }
        settle();
        againMb = bench::residentMb();
        heldAfterBack = double(c->contentList().size());
        // What the allocator keeps but nothing holds: freed blocks given back to the system.
        malloc_trim(0);
        trimmedMb = bench::residentMb();
        std::fprintf(stderr, "back to the newest: resident %.1f MB; after malloc_trim %.1f MB\n", againMb,
                     trimmedMb);
        state.ResumeTiming();
    }
    setPercentiles(state, ms);
    state.counters["frames"] = double(ms.size());
    state.counters["listed_notes"] = double(c->listedCount());
    state.counters["held_notes_after_scroll"] = heldAfterScroll;
    state.counters["held_notes_back"] = heldAfterBack;
    state.counters["measured_cards"] = list->measuredCount();
    state.counters["rss_first_paint_MB"] = gRssAtPaintMb;
    state.counters["rss_idle_MB"] = gRssIdleMb;
    state.counters["rss_before_scroll_MB"] = startMb;
    state.counters["rss_10k_listed_MB"] = loadedMb;
    state.counters["rss_after_scroll_MB"] = scrolledMb;
    // The mark: the whole scroll's growth from where it started, against 64 MB.
    state.counters["scroll_growth_MB"] = scrolledMb - startMb;
    state.counters["growth_to_mark"] = (scrolledMb - startMb) / kScrollGrowthMarkMb;
    state.counters["growth_from_10k_MB"] = scrolledMb - loadedMb;
    state.counters["growth_last_fifth_MB"] = scrolledMb - fifthMb;
    state.counters["back_growth_MB"] = againMb - scrolledMb;
    // Where the memory is: the live heap before and after listing and scrolling, the listed notes'
    // own texts, and the resident set once the allocator gave back what nothing holds.
    state.counters["heap_idle_MB"] = heapIdle;
    state.counters["heap_10k_listed_MB"] = heapLoaded;
    state.counters["heap_after_scroll_MB"] = heapScrolled;
    state.counters["listed_text_MB"] = heldMb;
    state.counters["rss_after_trim_MB"] = trimmedMb;
}

// Argument 1: a busy thread on every core beside the frames (1) or a quiet machine (0).
void BM_WheelFramesOverAThousandMixedCards(benchmark::State& state) {
    parts().controller->onRefresh();
    listAtLeast(1000);
    notes::ui::NoteListView* list = parts().page->list();
    QWidget* viewport = list->viewport();
    QScrollBar* bar = list->verticalScrollBar();
    QApplication::setWheelScrollLines(int(state.range(0)));
    bar->setValue(bar->maximum());
    settle();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    std::vector<double> ms, cpu_ms, between_ms;
    std::optional<bench::CpuHog> hog;
    if (state.range(1) != 0) {
        hog.emplace();
    }
    for (auto _ : state) {
        if (bar->value() <= bar->minimum()) {
            state.PauseTiming();
            bar->setValue(bar->maximum());  // wrap to the newest card again
            settle();
            state.ResumeTiming();
        }
        // One notch of the wheel upwards and the frame it causes.
        const double cpuBefore = threadCpuMs();
        QElapsedTimer t;
        t.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        viewport->repaint();
        const double frameMs = double(t.nsecsElapsed()) / 1e6;
        cpu_ms.push_back(threadCpuMs() - cpuBefore);
        ms.push_back(frameMs);
        QElapsedTimer between;
        between.start();
        idle();
        between_ms.push_back(double(between.nsecsElapsed()) / 1e6);
    }
    hog.reset();
    QApplication::setWheelScrollLines(3);
    setPercentiles(state, ms);
    state.counters["frame_cpu_p99_ms"] = percentile(cpu_ms, 0.99);
    state.counters["idle_work_p99_ms"] = percentile(between_ms, 0.99);
    state.counters["listed_notes"] = double(parts().controller->listedCount());
}

void BM_KeystrokeInTheComposer(benchmark::State& state) {
    listAtLeast(int(state.range(0)));
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    settle();
    std::vector<double> ms;
    int typed = 0;
    for (auto _ : state) {
        // Letters, a space now and then, and a backspace, as a person types.
        const int n = typed++;
        const Qt::Key key =
            n % 11 == 10 ? Qt::Key_Backspace : (n % 6 == 5 ? Qt::Key_Space : Qt::Key(Qt::Key_A + n % 26));
        QElapsedTimer t;
        t.start();
        QTest::keyClick(input, key);
        QCoreApplication::sendPostedEvents();  // the repaint the key asked for
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        idle();
        state.ResumeTiming();
    }
    setPercentiles(state, ms);
    state.counters["listed_notes"] = double(parts().controller->listedCount());
}

void composeWindow() {
    gWindow.start(kStored);
    gWindow.shell->homeWindow()->resize(1200, 900);
    (void)QTest::qWaitForWindowExposed(gWindow.shell->homeWindow());
    settle();
    gRssAtPaintMb = bench::residentMb();
    QTest::qWait(2000);  // sockets connected, first pull and catch-up done
    gRssIdleMb = bench::residentMb();
}

}  // namespace

BENCHMARK(BM_ScrollThroughAllNotes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WheelFramesOverAThousandMixedCards)
    ->ArgsProduct({{3, 60}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1500);
BENCHMARK(BM_KeystrokeInTheComposer)->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(600);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    composeWindow();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow.stop();
    return 0;
}
