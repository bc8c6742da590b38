// The recycle bin as a user meets it: 9,999 bin notes with append records read and listed, the
// purge of 5,000 expired ids from the note, attachment and tag tables in one transaction, and
// the hashing of a 256 MB file on the pool (the import's check of its zip).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include <qcoro/qcorotask.h>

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

void insertNote(const QString& uid, qint64 status, qint64 updated, const QVariant& parent) {
    auto& m = DBManager::instance();
    (void)m.insert(QStringLiteral("TABLE_NOTE_LIST"),
                   RowMap{{"id", uid},
                          {"unique_id", uid},
                          {"userId", "u1"},
                          {"type", "text"},
                          {"content", QStringLiteral(R"([{"insert":"回收站里的笔记 %1\n"}])").arg(uid)},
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

// 9,999 bin notes within the window, every third with an append record.
void fillBin() {
    openFresh();
    (void)DBManager::instance().transaction([] {
        for (int i = 0; i < RecycleBinQueries::kMaxRows; ++i) {
            const QString uid = QStringLiteral("bin%1").arg(i);
            insertNote(uid, 2, kNow - (i % 29) * kDay, {});
            if (i % 3 == 0) {
                insertNote(uid + "r", 1, kNow - (i % 29) * kDay, uid);
            }
        }
        return db::DbResult::success();
    });
    (void)DBManager::instance().execute(QStringLiteral("ANALYZE"));
}

void BM_BinQueryAndList(benchmark::State& state) {
    for (auto _ : state) {
        const QList<ContentBean> notes =
            RecycleBinQueries::queryRecycleBinData(RowMap{{"status", 2}}, kNow - 30 * kDay);
        // The list shows the first on top: a copy in the shown order.
        QList<ContentBean> shown(notes.rbegin(), notes.rend());
        benchmark::DoNotOptimize(shown);
        state.counters["notes"] = double(shown.size());
    }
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

BENCHMARK(BM_BinQueryAndList)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurgeFiveThousand)->Iterations(3)->Unit(benchmark::kMillisecond);
// The hash runs on the pool: its rate is by the wall clock, not by this thread's time.
BENCHMARK(BM_HashOnPool)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    fillBin();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBManager::instance().close();
    return 0;
}
