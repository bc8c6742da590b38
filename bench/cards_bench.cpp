// Note list figures: frame times while scrolling through 10,000 painted cards (and the memory a
// measured card costs), and the first paint of the notes page over a 100,000-note store.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/clock.h"
#include "notes/content_controller.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_list_view.h"

#include "bench_corpus.h"
#include "bench_cpu_hog.h"

using namespace vorlen;

namespace {

constexpr int kCards = 10000;
constexpr int kStored = 100000;
std::unique_ptr<QTemporaryDir> gHome;

double residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4.0 : 0;  // pages of 4 KiB
}

ContentBean sampleNote(int i) {
    ContentBean n;
    const QString id = QStringLiteral("c%1").arg(i);
    n.id = id;
    n.unique_id = id;
    n.userId = QStringLiteral("u1");
    static const char* const kTypes[] = {"text", "textAndImage", "file", "voice", "text", "longNote", "text"};
    n.type = QString::fromLatin1(kTypes[i % 7]);
    n.create_time = 1700000000 + i;
    n.update_time = 1700000000 + i;
    ContentItem line;
    // The text a user's note of that index holds (bench_corpus.h): lengths and scripts as written.
    bench::NoteCorpus corpus(uint64_t(i) + 1);
    line.insert = QString::fromStdU32String(corpus.text(corpus.noteLength())) + QLatin1Char('\n');
    n.content = ContentList{line};
    if (i % 7 == 1) {
        Media m;
        m.id = QStringLiteral("f%1").arg(i);
        n.attachment = MediaList{m};
    }
    if (i % 7 == 2) {
        n.fileSummaryStatus = 3;
    }
    return n;
}

/// Every third note with two append records under it and an `attr` object (what the layout key
/// reads of every shown card on every frame).
ContentBean sampleNoteWithRecords(int i) {
    ContentBean n = sampleNote(i);
    if (i % 3 == 0) {
        n.attr = QJsonObject{{"location", "116.397,39.909"}, {"label", "家,一街,城"}, {"source", i}};
        for (int r = 0; r < 2; ++r) {
            ContentBean record = sampleNote(kCards + i * 2 + r);
            record.type = QStringLiteral("text");
            record.attachment.reset();
            record.parentId = n.unique_id;
            n.appendRecords.append(record);
        }
    }
    return n;
}

struct ListFixture {
    explicit ListFixture(bool withRecords = false) {
        notes::ContentControllerDeps deps;
        deps.online = [] { return false; };
        controller = std::make_unique<notes::ContentController>(deps);
        for (int i = 0; i < kCards; ++i) {
            controller->insertCreatedNoteIfVisible(withRecords ? sampleNoteWithRecords(i) : sampleNote(i));
        }
        notes::ui::NoteListViewDeps d;
        d.controller = controller.get();
        d.documents = &documents;
        d.media = &media;
        d.clock = &Clock::system();
        view = std::make_unique<notes::ui::NoteListView>(d);
        view->resize(620, 900);
        view->show();
        QApplication::processEvents();
    }
    editor::CachedNoteDocuments documents;
    notes::ui::PlaceholderMediaBlocks media;
    std::unique_ptr<notes::ContentController> controller;
    std::unique_ptr<notes::ui::NoteListView> view;
};

// Argument 1: a busy thread on every core beside the frames (1) or a quiet machine (0).
void BM_ScrollTenThousandCards(benchmark::State& state) {
    ListFixture f(state.range(0) != 0);
    QImage frame(f.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = f.view->verticalScrollBar();
    std::vector<double> ms, idle_ms;
    const double before = residentKb();
    std::optional<bench::CpuHog> hog;
    if (state.range(1) != 0) {
        hog.emplace();
    }
    for (auto _ : state) {
        // One frame of a steady scroll from the newest card upwards (wrapping at the top).
        const int next = bar->value() - 120;
        bar->setValue(next < 0 ? bar->maximum() : next);
        QElapsedTimer t;
        t.start();
        f.view->viewport()->render(&frame);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QElapsedTimer between;
        between.start();
        QApplication::processEvents();  // the idle time between two frames
        idle_ms.push_back(double(between.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    hog.reset();
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) {
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p95_ms"] = pct(0.95);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["p99_to_frame"] = pct(0.99) / 16.0;  // against the 16 ms of a frame at 60 Hz
    state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
    // The view's own work between two frames (prefetch, the floating collapse check): it holds the
    // UI thread as a frame does.
    std::sort(idle_ms.begin(), idle_ms.end());
    state.counters["idle_work_p99_ms"] =
        idle_ms.empty() ? 0 : idle_ms[std::min(idle_ms.size() - 1, size_t(0.99 * double(idle_ms.size())))];
    state.counters["measured_cards"] = f.view->measuredCount();
    state.counters["cards"] = double(f.controller->contentList().size());
    state.counters["kb_per_measured_card"] =
        f.view->measuredCount() ? (residentKb() - before) / f.view->measuredCount() : 0;
}

void buildStore() {
    auto& m = db::DBManager::instance();
    m.close();
    m.setEnvironment("dev");
    bench::fillCorpus(*m.myDB(), "u1", kStored);
}

void BM_FirstPaintOverAHundredThousandNotes(benchmark::State& state) {
    // Written here, not at start: the scrolling figures read no store and need not wait for it.
    static const bool built = (buildStore(), true);
    (void)built;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        notes::ContentControllerDeps deps;
        deps.online = [] { return false; };
        notes::ContentController controller(deps);
        controller.getPagedNoteData();
        editor::CachedNoteDocuments documents;
        notes::ui::PlaceholderMediaBlocks media;
        notes::ui::NoteListViewDeps d;
        d.controller = &controller;
        d.documents = &documents;
        d.media = &media;
        d.clock = &Clock::system();
        notes::ui::NoteListView view(d);
        view.resize(620, 900);
        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&frame);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["shown_notes"] = double(controller.contentList().size());
    }
}

}  // namespace

// Arguments: every third card with append records and an attribute object (1); the CPU hog (1).
BENCHMARK(BM_ScrollTenThousandCards)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(600);
BENCHMARK(BM_FirstPaintOverAHundredThousandNotes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    db::DBManager::instance().close();
    return 0;
}
