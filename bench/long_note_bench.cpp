// Long-note figures on a 100,000-character note with 50 media embeds: building its draft from
// the window's document, encoding and decoding the window-channel frame that carries it, and the
// main window's upsert of it into the note store. Each reports its median and p99 in ms (targets:
// under 20 and 50).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

#include "controls/media/note_draft_store.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "long_note/long_note_controller.h"
#include "long_note/long_note_protocol.h"
#include "shell/window_hub.h"

using namespace vorlen;

namespace {

// Global so that the directory outlives main()'s locals and the closing of the database;
// destroying it removes the files.
std::unique_ptr<QTemporaryDir> gHome;

// 50 paragraphs of 2,000 characters, each followed by an uploaded image embed.
QJsonArray longNote() {
    QJsonArray ops;
    // 1,999 characters plus the newline make 2,000, and 50 such paragraphs give the 100,000
    // characters.
    const QString paragraph = QString(1999, QChar(u'长')) + QLatin1Char('\n');
    for (int i = 0; i < 50; ++i) {
        // Bold alternates between paragraphs, so the document carries changing attributes and not
        // one uniform run.
        ops.append(QJsonObject{{"insert", paragraph}, {"attributes", QJsonObject{{"bold", i % 2 == 0}}}});
        const QJsonObject data{{"file_id", QStringLiteral("f%1").arg(i)},
                               {"path", QStringLiteral("u1/image/f%1.png").arg(i)},
                               {"size", 123456},
                               {"action", 1},
                               {"width", 800},
                               {"height", 600}};
        // The embed's data is itself JSON text inside the insert object, so its quotes are escaped
        // again whenever the note is serialised.
        ops.append(
            QJsonObject{{"insert", QJsonObject{{"styled-image", QString::fromUtf8(QJsonDocument(data).toJson(
                                                                    QJsonDocument::Compact))}}}});
        ops.append(QJsonObject{{"insert", "\n"}});
    }
    return ops;
}

// Takes the samples by value, so sorting leaves the caller's order alone. The list must not be
// empty, since the index is bounded by size minus one. For 50 samples, 0.5 picks index 25, and
// 0.99 gives 49.5, cut to 49, which is the slowest sample.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// Times each call of step on its own, because the library's own figure is a mean over the
// iterations and cannot give a median or p99. Set-up belongs before the call, outside the timed
// part.
template <typename Step>
void measure(benchmark::State& state, Step step) {
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        step();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}

class NullSender final : public editor::WindowCallSender {
public:
    // Drops the call and adds up the text length only, so no window transport enters the timing.
    // The sum counts UTF-16 units, as QString::size does.
    void send(int, const QString&, const QString& text) override { bytes += text.size(); }
    qint64 bytes = 0;
};

void BM_DraftBuild(benchmark::State& state) {
    NullSender sender;
    long_note::LongNoteControllerDeps deps;
    // The controller gets a plain pointer, so sender is declared first and outlives it.
    deps.calls = &sender;
    deps.userId = [] { return QStringLiteral("u1"); };
    long_note::LongNoteController controller(deps);
    controls::NoteDraftModel draft;
    draft.noteId = "u1";
    draft.content = longNote();
    long_note::LongNoteWindowArgs args;
    args.draftModel = draft;
    // The document is handed over once, before timing; the measured step is saveNoteDraft alone.
    controller.init(args);
    measure(state, [&] { controller.saveNoteDraft(); });
}
BENCHMARK(BM_DraftBuild)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_FrameEncodeDecode(benchmark::State& state) {
    controls::NoteDraftModel draft;
    draft.noteId = "u1";
    draft.content = longNote();
    // The draft is turned into text once, outside the timing. It then travels as a string inside
    // the frame's JSON, so encoding the frame escapes the whole text a second time.
    const QString argument = long_note::jsonText(QJsonObject{{"requestId", "r"}, {"draft", draft.toJson()}});
    measure(state, [&] {
        const QByteArray frame = WindowFrameReader::encode(QJsonObject{
            {"op", "call"}, {"to", 0}, {"method", long_note::method::kUpdateDraft}, {"argument", argument}});
        // A fresh reader for each pass starts without bytes left from an earlier frame.
        WindowFrameReader reader;
        const auto frames = reader.append(frame);
        const QJsonObject call = frames.value().first();
        // Undoes both layers: the frame gives the argument string, which is parsed again to reach
        // the draft object and then the model.
        const auto back = controls::NoteDraftModel::fromJson(
            QJsonDocument::fromJson(call.value("argument").toString().toUtf8())
                .object()
                .value("draft")
                .toObject());
        benchmark::DoNotOptimize(back.ok());
    });
}
BENCHMARK(BM_FrameEncodeDecode)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_MainWindowUpsert(benchmark::State& state) {
    controls::NoteDraftStore store(db::DBManager::instance());
    controls::NoteDraftModel draft;
    draft.noteId = "u1";
    draft.content = longNote();
    qint64 at = 1;
    measure(state, [&] {
        // The note id stays the same while the time rises by one on each pass, starting at 2, so
        // every write is a newer version of one draft.
        draft.updatedAt = ++at;
        benchmark::DoNotOptimize(store.update(draft).ok());
    });
}
// The fixed 50 iterations also set the sample count that the percentiles are taken from.
BENCHMARK(BM_MainWindowUpsert)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    db::DBManager::instance().setEnvironment("test");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the database while its directory still exists, as gHome is destroyed only after
    // main() returns.
    db::DBManager::instance().close();
    return 0;
}
