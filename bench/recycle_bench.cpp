// The recycle bin as a user meets it: 9,999 bin notes with append records read and listed (short
// texts, and texts of a user's lengths from bench_corpus.h), beside its floor (the same rows'
// columns stepped through by one bare statement, nothing made of them), the
// purge of 5,000 expired ids from the note, attachment and tag tables in one transaction, and
// the hashing of a 256 MB file on the pool (the import's check of its zip).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include <qcoro/qcorotask.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench_corpus.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/recycle_bin_queries.h"
#include "db/row_map.h"
#include "settings/import_controller.h"

using namespace vorlen;
using db::DBManager;
using db::RecycleBinQueries;
using db::RowMap;

namespace {

std::unique_ptr<QTemporaryDir> gHome;
const qint64 kNow = QDateTime::currentSecsSinceEpoch();
constexpr qint64 kDay = 24 * 3600;

void openFresh() {
    DBManager::instance().close();
    DBManager::instance().setEnvironment(QStringLiteral("dev"));
    DBManager::instance().setNewStoreHook({});
    DBManager::instance().setChangeListener({});
}

void insertNote(const QString& uid, qint64 status, qint64 updated, const QVariant& parent,
                const QString& text = {}) {
    auto& m = DBManager::instance();
    const QString content =
        text.isEmpty() ? QStringLiteral(R"([{"insert":"回收站里的笔记 %1\n"}])").arg(uid) : text;
    (void)m.insert(QStringLiteral("TABLE_NOTE_LIST"), RowMap{{"id", uid},
                                                             {"unique_id", uid},
                                                             {"userId", "u1"},
                                                             {"type", "text"},
                                                             {"content", content},
                                                             {"status", status},
                                                             {"is_archive", 0},
                                                             {"parent_id", parent},
                                                             {"update_time", updated},
                                                             {"create_time", updated}});
    (void)m.insert(QStringLiteral("TABLE_NOTE_FILE"),
                   RowMap{{"unique_id", uid}, {"userId", "u1"}, {"file_id", uid}});
    (void)m.insert(QStringLiteral("TABLE_BLOCK_TAG"),
                   RowMap{{"unique_id", uid}, {"userId", "u1"}, {"name", "t"}});
}

// 9,999 bin notes within the window, every third with an append record; short texts, or (`userLengths`)
// the corpus's texts of a user's lengths.
int gFilled = -1;
void fillBin(bool userLengths) {
    if (gFilled == int(userLengths)) {
        return;
    }
    gFilled = int(userLengths);
    openFresh();
    (void)DBManager::instance().execute(QStringLiteral("DELETE FROM TABLE_NOTE_LIST"));
    (void)DBManager::instance().execute(QStringLiteral("DELETE FROM TABLE_NOTE_FILE"));
    (void)DBManager::instance().execute(QStringLiteral("DELETE FROM TABLE_BLOCK_TAG"));
    bench::NoteCorpus corpus;
    (void)DBManager::instance().transaction([&] {
        for (int i = 0; i < RecycleBinQueries::kMaxRows; ++i) {
            const QString uid = QStringLiteral("bin%1").arg(i);
            const QString text = userLengths ? QString::fromStdString(corpus.note(i).content) : QString();
            insertNote(uid, 2, kNow - (i % 29) * kDay, {}, text);
            if (i % 3 == 0) {
                insertNote(uid + "r", 1, kNow - (i % 29) * kDay, uid);
            }
        }
        return db::DbResult::success();
    });
    (void)DBManager::instance().execute(QStringLiteral("ANALYZE"));
}

// The least work that gives the list's rows: every column of the same rows stepped through once.
double floorMs() {
    SQLite::Database& db = *DBManager::instance().myDB();
    QElapsedTimer t;
    t.start();
    SQLite::Statement st(db,
                         "SELECT n.* FROM TABLE_NOTE_LIST n WHERE n.userId = 'u1' AND (n.status = 2 OR "
                         "n.parent_id IN (SELECT unique_id FROM TABLE_NOTE_LIST WHERE userId = 'u1' AND "
                         "status = 2)) AND n.update_time >= ?");
    st.bind(1, static_cast<int64_t>(kNow - 30 * kDay));
    qint64 bytes = 0;
    while (st.executeStep()) {
        for (int c = 0; c < st.getColumnCount(); ++c) {
            bytes += st.getColumn(c).getBytes();
        }
    }
    benchmark::DoNotOptimize(bytes);
    return double(t.nsecsElapsed()) / 1e6;
}

// Argument: short texts (0) or a user's lengths (1).
void BM_BinQueryAndList(benchmark::State& state) {
    fillBin(state.range(0) == 1);
    double listMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QList<ContentBean> notes =
            RecycleBinQueries::queryRecycleBinData(RowMap{{"status", 2}}, kNow - 30 * kDay);
        // The list shows the first on top: a copy in the shown order.
        QList<ContentBean> shown(notes.rbegin(), notes.rend());
        benchmark::DoNotOptimize(shown);
        listMs = double(t.nsecsElapsed()) / 1e6;
        state.counters["notes"] = double(shown.size());
    }
    const double floor = floorMs();
    state.SetLabel(state.range(0) == 1 ? "user lengths" : "short texts");
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = floor > 0 ? listMs / floor : 0;
    state.counters["list_to_300ms"] = listMs / 300.0;
}

// The tab's count of the same bin, which the page reads before it lists anything.
void BM_BinCount(benchmark::State& state) {
    fillBin(state.range(0) == 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RecycleBinQueries::countRecycleBinData(RowMap{{"status", 2}}, kNow - 30 * kDay));
    }
    state.SetLabel(state.range(0) == 1 ? "user lengths" : "short texts");
}

void BM_PurgeFiveThousand(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        openFresh();
        QStringList ids;
        (void)DBManager::instance().transaction([&] {
            for (int i = 0; i < 5000; ++i) {
                const QString uid = QStringLiteral("old%1").arg(i);
                insertNote(uid, 2, kNow - 40 * kDay, {});
                ids << uid;
            }
            for (int i = 0; i < 5000; ++i) {
                insertNote(QStringLiteral("keep%1").arg(i), 2, kNow - kDay, {});
            }
            return db::DbResult::success();
        });
        state.ResumeTiming();
        const db::DbResult r = RecycleBinQueries::purgeRecycleBinData(ids);
        benchmark::DoNotOptimize(r);
    }
}

void BM_HashOnPool(benchmark::State& state) {
    const QString path = gHome->filePath("import.zip");
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, '\x5a');
        for (int i = 0; i < 256; ++i) {
            out.write(block);
        }
    }
    for (auto _ : state) {
        // The import page's own hash: chunks read on the pool while the event loop runs.
        const QString hash = QCoro::waitFor(ImportController::fileMd5(path));
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * (1 << 20));
}

BENCHMARK(BM_BinQueryAndList)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurgeFiveThousand)->Iterations(3)->Unit(benchmark::kMillisecond);
// The hash runs on the pool: its rate is by the wall clock, not by this thread's time.
BENCHMARK(BM_HashOnPool)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBManager::instance().close();
    return 0;
}
