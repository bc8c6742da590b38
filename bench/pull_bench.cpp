// A first sync of a large account in the signed-in window as the program composes it: 10,000
// notes of a user's lengths (bench_corpus.h; VORLEN_BENCH_CORPUS=even for the even fill) pulled
// through the notes page's own pull against the local service on 127.0.0.1, which answers on a
// thread of its own, as a server's work is never on the program's UI thread. It prints the UI
// thread's longest turn while they come in, the time until the list shows all of them, and the
// floor: the same pages decoded and written through the store's page write back to back, with no
// window, no socket and no turns between.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench_composed_window.h"
#include "bench_corpus.h"
#include "db/db_manager.h"
#include "db/proto/proto_codec.h"
#include "local_service/routes/note_service_state.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "notes/ui/content_page.h"

using namespace vorlen;

namespace {

constexpr int kPulled = 10000;
constexpr int kPage = 299;  // the notes page's pull page
constexpr qint64 kFirstTime = 1720000000;

bench::WordSpread gSpread = bench::WordSpread::ByFrequency;
bench::ComposedWindow gWindow;

double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With VORLEN_BENCH_TURNS=1 every turn over 16 ms is printed with the events it delivered that
// took over 1 ms (receiver's class and name, event type, time), to find what a long turn ran.
bool gTraceTurns = false;

class TracingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!gTraceTurns || _depth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++_depth;
        QElapsedTimer t;
        t.start();
        // The receiver may be gone after its event (a deferred delete): its class is taken first.
        const int type = int(event->type());
        const char* className = receiver ? receiver->metaObject()->className() : "?";
        const QPointer<QObject> alive(receiver);
        const bool done = QApplication::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        --_depth;
        if (ms > 1) {
            _slow.push_back(std::string(className) + " '" +
                            (alive ? alive->objectName().toStdString() : std::string()) + "' event " +
                            std::to_string(type) + ": " + std::to_string(ms) + " ms");
        }
        return done;
    }

    // Called once per turn: prints the turn's slow events when the turn was long.
    void endTurn(double turnMs, double sinceStartMs) {
        if (gTraceTurns && turnMs > 16) {
            // Also on the monotonic clock, to find the turn in a profile taken with it.
            std::fprintf(stderr, "turn %.1f ms at %.0f ms (monotonic %.3f s):\n", turnMs, sinceStartMs,
                         cpuMs(CLOCK_MONOTONIC) / 1e3);
            for (const std::string& line : _slow) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
        }
        _slow.clear();
    }

private:
    int _depth = 0;
    std::vector<std::string> _slow;
};

// Turn lengths in steps of 0.01 ms up to 1 s (longer ones in the last step).
class TurnHistogram {
public:
    void add(double ms) {
        ++_counts[std::min(kSteps - 1, size_t(std::max(0.0, ms) * 100))];
        ++_total;
    }
    [[nodiscard]] double quantile(double q) const {
        const auto wanted = size_t(double(_total) * q);
        size_t seen = 0;
        for (size_t i = 0; i < kSteps; ++i) {
            seen += _counts[i];
            if (seen > wanted) {
                return double(i) / 100;
            }
        }
        return 0;
    }
    [[nodiscard]] size_t over(double ms) const {
        size_t n = 0;
        for (auto i = size_t(ms * 100) + 1; i < kSteps; ++i) {
            n += _counts[i];
        }
        return n;
    }

private:
    static constexpr size_t kSteps = 100000;
    std::vector<size_t> _counts = std::vector<size_t>(kSteps, 0);
    size_t _total = 0;
};

// The corpus's notes as the service serves them, oldest first, each its own update time.
std::vector<vl_block_list::VlBlockList::VlBlockItem> servedNotes() {
    bench::NoteCorpus corpus(20261216, gSpread);
    std::vector<vl_block_list::VlBlockList::VlBlockItem> items;
    items.reserve(kPulled);
    for (int i = 0; i < kPulled; ++i) {
        const bench::CorpusNote n = corpus.note(i);
        vl_block_list::VlBlockList::VlBlockItem item;
        item.set_unique_id(n.uniqueId);
        item.set_content(n.content);
        item.set_type(std::stoi(n.type));
        item.set_status(1);
        item.set_create_time(n.createTime);
        item.set_update_time(kFirstTime + i);
        item.set_folder_id(uint32_t(n.folderId));
        item.set_is_archive(n.archive ? 1 : 0);
        item.set_is_todo(n.todo ? 1 : 0);
        item.set_is_collect(n.collect ? 1 : 0);
        item.set_is_top(n.top ? 1 : 0);
        for (const std::string& tag : n.tags) {
            item.add_tags(tag);
        }
        items.push_back(std::move(item));
    }
    return items;
}

qint64 storedRows() {
    const auto rows = db::DBManager::instance().select(
        QStringLiteral("SELECT count(*) AS n FROM TABLE_NOTE_LIST WHERE userId = 'u1'"), {});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
}

NotesPageParts parts() {
    return notesPageParts(gWindow.shell->homeWindow()->findChild<notes::ui::ContentPage*>("notesPage"));
}

// The floor: the same notes in the same pages, decoded and stored by the store's page write in a
// row, into a store emptied of them.
double floorMs(const std::vector<vl_block_list::VlBlockList::VlBlockItem>& served) {
    (void)db::DBManager::instance().execute(
        QStringLiteral("DELETE FROM TABLE_NOTE_LIST WHERE userId = 'u1'"));
    (void)db::DBManager::instance().execute(
        QStringLiteral("DELETE FROM TABLE_BLOCK_TAG WHERE userId = 'u1'"));
    std::vector<QByteArray> pages;
    for (size_t at = 0; at < served.size(); at += kPage) {
        vl_block_list::VlBlockList list;
        list.set_code(100);
        for (size_t i = at; i < std::min(served.size(), at + kPage); ++i) {
            *list.add_data() = served[i];
        }
        pages.push_back(db::ProtoCodec::toBuffer(list));
    }
    QElapsedTimer t;
    t.start();
    for (const QByteArray& bytes : pages) {
        const auto list = db::ProtoCodec::decodeBlockListLarge(bytes);
        const QList<vl_block_list::VlBlockList::VlBlockItem> items(list->data().begin(), list->data().end());
        (void)notes::ContentDataUtils::saveBDNoteList(items);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_PullTenThousandNotes(benchmark::State& state) {
    const std::vector<vl_block_list::VlBlockList::VlBlockItem> served = servedNotes();
    // The list of all notes leaves the archived ones out.
    const qint64 listable =
        std::count_if(served.begin(), served.end(), [](const auto& n) { return n.is_archive() == 0; });
    for (auto _ : state) {
        // The longest turn: the largest gap between two runs of a zero timer, which runs once per
        // turn of the loop. The turns go into a histogram of fixed size: a list of every turn grew
        // to millions, and its own reallocations were the longest turns measured.
        double longest = 0;
        TurnHistogram turns;
        // The window's first paint (every widget, icon and font drawn for the first time) is the
        // start's, measured by start_up_bench; the turns after it are the pull's and the list's.
        double firstPaintTurn = 0;
        double longestAfterPaint = 0;
        TurnHistogram turnsAfterPaint;
        bool painted = false;
        QElapsedTimer sinceLast;
        QElapsedTimer wall;
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const double ms = double(sinceLast.nsecsElapsed()) / 1e6;
            turns.add(ms);
            longest = std::max(longest, ms);
            if (painted) {
                turnsAfterPaint.add(ms);
                longestAfterPaint = std::max(longestAfterPaint, ms);
            } else if (const QWindow* w = gWindow.shell->homeWindow()->windowHandle(); w && w->isExposed()) {
                painted = true;  // this turn delivered the first expose and painted the window
                firstPaintTurn = ms;
            }
            static_cast<TracingApplication*>(QCoreApplication::instance())
                ->endTurn(ms, double(wall.nsecsElapsed()) / 1e6);
            sinceLast.restart();
        });
        const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double uiCpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        wall.start();
        gWindow.start(
            0,
            [&](local::LocalService& service) {
                service.state<local::NoteServiceState>().pullStore = served;
            },
            bench::ComposedWindow::ServiceOn::ownThread);
        gWindow.shell->homeWindow()->resize(1200, 900);
        gWindow.shell->homeWindow()->show();
        sinceLast.start();
        beat.start();
        double listedMs = 0;
        while (wall.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            notes::ContentController* c = parts().controller;
            if (c && !c->isPulling() && c->totalCount() == listable && storedRows() == kPulled) {
                listedMs = double(wall.nsecsElapsed()) / 1e6;
                break;
            }
        }
        beat.stop();
        if (listedMs == 0) {
            state.SkipWithError(
                qPrintable(QStringLiteral("not all listed: %1 stored, %2 of %3 counted")
                               .arg(storedRows())
                               .arg(parts().controller ? parts().controller->totalCount() : -1)
                               .arg(listable)));
        }
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        const double uiCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - uiCpuStart;
        const double floor = floorMs(served);
        state.SetLabel(bench::spreadName(gSpread));
        state.counters["listed_ms"] = listedMs;
        state.counters["cpu_ms"] = cpu;
        state.counters["ui_thread_cpu_ms"] = uiCpu;
        state.counters["longest_turn_ms"] = longest;
        state.counters["p99_turn_ms"] = turns.quantile(0.99);
        state.counters["turns_over_16ms"] = double(turns.over(16));
        state.counters["first_paint_turn_ms"] = firstPaintTurn;
        state.counters["longest_turn_after_paint_ms"] = longestAfterPaint;
        state.counters["turns_over_16ms_after_paint"] = double(turnsAfterPaint.over(16));
        state.counters["longest_turn_to_target"] = longest / 50.0;
        state.counters["floor_ms"] = floor;
        state.counters["ratio_to_floor"] = floor > 0 ? listedMs / floor : 0;
    }
}

}  // namespace

BENCHMARK(BM_PullTenThousandNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    gSpread =
        qgetenv("VORLEN_BENCH_CORPUS") == "even" ? bench::WordSpread::Even : bench::WordSpread::ByFrequency;
    gTraceTurns = qgetenv("VORLEN_BENCH_TURNS") == "1";
    TracingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow.stop();
    return 0;
}
