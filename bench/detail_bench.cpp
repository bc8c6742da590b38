// Note detail figures: opening a recording with a 20 KB summary, 20 KB of question-and-answer
// Markdown and a transcript of 5,000 segments from the local service: the dialog's first paint,
// and the longest stall of the UI thread while the transcript and the points arrive (the worst
// of the runs; the thread's longest event is printed beside it, to say what the stall was).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "controls/read_only_text.h"
#include "detail/note_detail_logic.h"
#include "detail/right_tab_view_controller.h"
#include "detail/transcript_list_model.h"
#include "detail/transcript_text.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_helper.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/original_text_tab.h"
#include "detail/ui/right_tab_view.h"
#include "detail/ui/template_tab.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/local_service.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/server_state.h"
#include "platform/secret_protector.h"

using namespace vorlen;

namespace {

/// The local service on a thread of its own: in use the server is another machine, so the UI
/// thread measured here carries the client's work only, not the answers' encoding.
class ServiceThread {
public:
    explicit ServiceThread(const std::function<void(local::LocalService&)>& setUp) {
        _context.moveToThread(&_thread);
        _thread.start();
        QMetaObject::invokeMethod(
            &_context,
            [this, &setUp] {
                _service = std::make_unique<local::LocalService>();
                setUp(*_service);
                _service->listen();
            },
            Qt::BlockingQueuedConnection);
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(_service->port()));
        Environment::instance().setCurrent(AppEnvironment::test);
    }
    ~ServiceThread() {
        QMetaObject::invokeMethod(
            &_context, [this] { _service.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;
    [[nodiscard]] local::LocalService& service() { return *_service; }

private:
    QThread _thread;
    QObject _context;
    std::unique_ptr<local::LocalService> _service;
};

/// A detail's store and client on the local service, as its loaders take them.
struct DetailClient {
    explicit DetailClient(local::LocalService& service)
        : store(dir.filePath("kv.json"), nullptr), client(service.baseUrl() + QStringLiteral("/")) {
        store.open();
        deps.api = &client;
        deps.store = &store;
    }
    QTemporaryDir dir;
    KeyValueStore store;
    DioManager client;
    detail::NoteDetailDeps deps;
};

QString paragraphs(int bytes) {
    QString out;
    int n = 1;
    while (out.toUtf8().size() < bytes) {
        out += QStringLiteral(
                   "## 第%1部分\n会议讨论了上线时间、设计稿与回归测试的安排，#复盘 各组确认了负责人。\n\n")
                   .arg(n++);
    }
    return out;
}

/// Times each outermost event while watching, so that the longest turn of the loop can say what
/// the UI thread was doing in it (receiver class, object name and event type).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!watching || depth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth;
        QElapsedTimer clock;
        clock.start();
        const QString who = QString::fromLatin1(receiver->metaObject()->className()) + u'/' +
                            receiver->objectName() + u'/' + QString::number(int(event->type()));
        const bool done = QApplication::notify(receiver, event);
        const qint64 took = clock.nsecsElapsed();
        --depth;
        if (took > 500'000) {
            sinceTurn << QStringLiteral("%1 %2 ms").arg(who).arg(static_cast<double>(took) / 1e6, 0, 'f', 1);
        }
        return done;
    }
    bool watching = false;
    int depth = 0;
    QStringList sinceTurn;  // events over 0.5 ms since the last turn of the loop
};

/// The longest gap between two turns of the event loop while it lives.
class LongestTurn {
public:
    LongestTurn() {
        _clock.start();
        _tick.setInterval(0);
        QObject::connect(&_tick, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
            if (now - _last > _longest) {
                _longest = now - _last;
                _longestEvents = app->sinceTurn;
            }
            app->sinceTurn.clear();
            _last = now;
        });
        _tick.start();
    }
    [[nodiscard]] double longestMs() const { return static_cast<double>(_longest) / 1e6; }
    /// The events over 0.5 ms of the longest turn, when the application times them.
    [[nodiscard]] const QStringList& longestEvents() const { return _longestEvents; }

private:
    QStringList _longestEvents;
    QElapsedTimer _clock;
    QTimer _tick;
    qint64 _last = 0;
    qint64 _longest = 0;
};

ContentBean recording(const QString& summary) {
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    note.type = QStringLiteral("audio");
    note.soundType = 2;
    note.summaryStatus = 2;
    ContentItem text;
    text.insert = summary;
    note.content = ContentList{text};
    Media media;
    media.id = QStringLiteral("f1");
    media.duration = 3600;
    note.attachment = MediaList{media};
    return note;
}

void BM_OpenRecordingDetail(benchmark::State& state) {
    QJsonArray segments;
    for (int i = 0; i < 5000; ++i) {
        segments.append(
            QJsonObject{{"begin_time", i * 3000},
                        {"end_time", i * 3000 + 2500},
                        {"text", QStringLiteral("第%1句，大家确认一下这一项的负责人和时间。").arg(i)},
                        {"user_name", i % 2 ? "A" : "B"}});
    }
    ServiceThread server([&](local::LocalService& service) {
        auto& st = service.state<local::DetailState>();
        st.taskInfo["f1"] = {QJsonObject{{"task_id", "f1"}, {"status", 2}, {"original_text", segments}}};
        st.chapters["f1"] = {QJsonObject{{"status", 2}}};
        st.qaPoints["n1"] = {QJsonObject{{"status", 2}, {"overview", paragraphs(20 * 1024)}}};
    });
    QTemporaryDir dir;
    KeyValueStore store(dir.filePath("kv.json"), nullptr);
    store.open();
    DioManager client(server.service().baseUrl() + QStringLiteral("/"));
    QWidget window;
    window.resize(1400, 900);
    window.show();
    detail::ui::NoteDetailHelperDeps deps;
    deps.logicDeps = [&] {
        detail::NoteDetailDeps d;
        d.api = &client;
        d.store = &store;
        return d;
    };
    detail::ui::NoteDetailHelper helper(std::move(deps));
    const ContentBean note = recording(paragraphs(20 * 1024));
    // The first dialog of the process pays once for its fonts and styles: printed on its own.
    double coldPaintMs = 0;
    {
        QElapsedTimer clock;
        clock.start();
        QPointer<detail::ui::NoteDetailDialog> dialog = helper.showDetailDialog(&window, note);
        (void)dialog->grab();
        coldPaintMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        detail::NoteDetailLogic* logic = dialog->page()->logic();
        // The points load when their tab is first chosen.
        logic->onTabTapped(logic->qaTabIndex());
        while (!(logic->transcriptData() && !logic->qaContentOps().isEmpty()) && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        dialog->reject();
        QCoreApplication::processEvents();
    }
    double firstPaintMs = 0;
    double stallMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QPointer<detail::ui::NoteDetailDialog> dialog = helper.showDetailDialog(&window, note);
        (void)dialog->grab();
        firstPaintMs = std::max(firstPaintMs, static_cast<double>(clock.nsecsElapsed()) / 1e6);
        detail::NoteDetailLogic* logic = dialog->page()->logic();
        logic->onTabTapped(logic->qaTabIndex());
        // The longest gap between two turns of the event loop until everything has arrived.
        auto* timed = static_cast<TimedApplication*>(QCoreApplication::instance());
        timed->sinceTurn.clear();
        timed->watching = true;
        LongestTurn turns;
        while (!(logic->transcriptData() && !logic->qaContentOps().isEmpty()) && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        stallMs = std::max(stallMs, turns.longestMs());
        timed->watching = false;
        fprintf(stderr, "longest turn %.1f ms: %s\n", turns.longestMs(),
                qPrintable(turns.longestEvents().join(QStringLiteral(", "))));
        dialog->reject();
        QCoreApplication::processEvents();
    }
    state.counters["cold_first_paint_ms"] = coldPaintMs;
    state.counters["first_paint_ms"] = firstPaintMs;
    state.counters["longest_stall_ms"] = stallMs;
}
BENCHMARK(BM_OpenRecordingDetail)->Unit(benchmark::kMillisecond)->Iterations(3);

QList<TranscriptSegment> longSegments(int count, int chars) {
    QList<TranscriptSegment> out;
    const QString base = QStringLiteral("大家确认一下这一项的负责人和时间，Alpha Beta 上线前完成回归。");
    for (int i = 0; i < count; ++i) {
        TranscriptSegment s;
        s.beginTime = i * 3000;
        s.endTime = i * 3000 + 2500;
        QString text;
        while (text.size() < chars) {
            text += base;
        }
        s.text = text.left(chars);
        s.userId = QString::number(i % 3 + 1);
        out.append(s);
    }
    return out;
}

// The transcript tab over 5,000 segments: the model's build, one playback tick (rows announced),
// a scroll to a far row with its paint, the timeline's paint and a search of 5,000 × 100 characters.
void BM_TranscriptTab(benchmark::State& state) {
    local::LocalService service;
    const quint16 port = service.listen();
    Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(port));
    Environment::instance().setCurrent(AppEnvironment::test);
    QJsonArray segments;
    for (const TranscriptSegment& s : longSegments(5000, 60)) {
        segments.append(s.toJson());
    }
    auto& st = service.state<local::DetailState>();
    st.taskInfo["f1"] = {QJsonObject{{"task_id", "f1"}, {"status", 2}, {"original_text", segments}}};
    st.chapters["f1"] = {QJsonObject{{"status", 2}}};
    DetailClient on(service);
    detail::NoteDetailDeps& d = on.deps;
    ContentBean note = recording(QStringLiteral("摘要"));
    (*note.attachment)[0].duration = 15000;
    detail::NoteDetailLogic logic(d, note, std::nullopt, QStringLiteral("n1"));
    logic.onInit();
    while (!logic.transcriptData()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    editor::CachedNoteDocuments documents(4);
    controls::ReadOnlySelectionCoordinator selection;
    detail::ui::OriginalTextTab tab(&logic, documents, selection);
    tab.resize(700, 800);
    tab.show();
    QCoreApplication::processEvents();
    const QList<TranscriptSegment> searched = longSegments(5000, 100);
    // The controller folds a transcript once, at its first search; each search scans that.
    QElapsedTimer indexClock;
    indexClock.start();
    const detail::transcript_text::SearchText searchText(searched);
    const double indexMs = static_cast<double>(indexClock.nsecsElapsed()) / 1e6;
    double buildMs = 0, tickMs = 0, scrollMs = 0, timelineMs = 0, searchMs = 0;
    qsizetype searchHits = 0;
    int announced = 0;
    qint64 second = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        tab.model()->reload();
        buildMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        QSignalSpy rows(tab.model(), &QAbstractItemModel::dataChanged);
        second += 3;
        clock.restart();
        logic.setCurrentPlaySeconds(second);
        tickMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        announced = static_cast<int>(rows.count());

        clock.restart();
        tab.scrollToRow(4900);
        tab.list()->viewport()->repaint();
        scrollMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        if (tab.timeline()) {
            // A new width each turn: the bar's row is drawn afresh, not taken from its cache.
            tab.timeline()->resize(600 + (second % 2), 10);
            clock.restart();
            (void)tab.timeline()->grab();
            timelineMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }

        clock.restart();
        const auto hits = searchText.find(QStringLiteral("beta"));
        searchMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        searchHits = hits.size();
        benchmark::DoNotOptimize(hits.size());
        tab.scrollToRow(1);
    }
    state.counters["model_build_ms"] = buildMs;
    state.counters["tick_ms"] = tickMs;
    state.counters["tick_rows"] = announced;
    state.counters["far_scroll_ms"] = scrollMs;
    state.counters["timeline_paint_ms"] = timelineMs;
    state.counters["search_ms"] = searchMs;
    state.counters["search_hits"] = static_cast<double>(searchHits);
    state.counters["search_fold_once_ms"] = indexMs;
}
BENCHMARK(BM_TranscriptTab)->Unit(benchmark::kMillisecond)->Iterations(5);

// A template note streamed into the shown template tab: a 20 KB answer in 20-character pieces
// from the local service. Counts how often the text went on screen against the frames the
// stream lasted, and the longest turn of the UI thread while it streamed.
void BM_TemplateStream(benchmark::State& state) {
    const QString answer = paragraphs(20 * 1024);
    local::SseScript script;
    script.chunkDelayMs = 1;
    script.chunks.clear();
    for (qsizetype at = 0; at < answer.size(); at += 20) {
        const QJsonObject piece{{"code", 200}, {"msg", answer.mid(at, 20)}};
        script.chunks.append("data: " + QJsonDocument(piece).toJson(QJsonDocument::Compact) + "\n\n");
    }
    const auto pieces = static_cast<double>(script.chunks.size());
    ServiceThread server([&](local::LocalService& service) {
        service.state<local::SseState>().byPath[QStringLiteral("/v1/block/generate-rewrite")] = script;
    });
    DetailClient on(server.service());
    detail::NoteDetailDeps& d = on.deps;
    DioManager& client = on.client;
    detail::NoteDetailLogic logic(d, recording(QStringLiteral("摘要")), std::nullopt, QStringLiteral("n1"));
    logic.onInit();
    detail::RightTabDeps right;
    right.api = &client;
    detail::RightTabViewController controller(right, &logic);
    detail::ui::RightTabView view(&controller);
    view.resize(600, 800);
    view.show();
    controller.setCurrentTab(1);
    QCoreApplication::processEvents();
    double renders = 0, frames = 0, worstMs = 0, streamMs = 0;
    for (auto _ : state) {
        const int rendersBefore = view.templateTab()->renders();
        const auto before = static_cast<int>(controller.templateNotes().size());
        QElapsedTimer clock;
        clock.start();
        auto* timed = static_cast<TimedApplication*>(QCoreApplication::instance());
        timed->sinceTurn.clear();
        timed->watching = true;
        LongestTurn turns;
        (void)controller.generateTemplateNote(71);
        const auto finished = [&] {
            const auto notes = controller.templateNotes();
            return static_cast<int>(notes.size()) > before &&
                   notes.back().cardSummaryStatus != CardSummaryStatus::GENERATING;
        };
        while (!finished() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        worstMs = std::max(worstMs, turns.longestMs());
        timed->watching = false;
        fprintf(stderr, "longest turn %.1f ms: %s\n", turns.longestMs(),
                qPrintable(turns.longestEvents().join(QStringLiteral(", "))));
        streamMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        renders = view.templateTab()->renders() - rendersBefore;
        frames = streamMs / 16.0;
    }
    state.counters["pieces"] = pieces;
    state.counters["stream_ms"] = streamMs;
    state.counters["renders"] = renders;
    state.counters["frames"] = frames;
    state.counters["worst_frame_ms"] = worstMs;
}
BENCHMARK(BM_TemplateStream)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
