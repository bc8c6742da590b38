// A burst of 5,000 note-insert pushes applied to a store of 50,000 notes: pushes per second
// and the longest single push (each push runs on the UI thread, so that is the worst stall).
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;
using vorlen::db::DBManager;

namespace {

std::unique_ptr<QTemporaryDir> gHome;

// Reopens the store with its hook and listener emptied, then seeds notes seed0 to seed49999 for
// user u1. HOME must already point at the temporary folder.
void buildStore() {
    DBManager::instance().close();
    DBManager::instance().setEnvironment("dev");
    DBManager::instance().setNewStoreHook({});
    DBManager::instance().setChangeListener({});
    SQLite::Database& db = *DBManager::instance().myDB();
    // One transaction for all the rows; otherwise SQLite would commit each insert on its own,
    // which is far slower.
    DBManager::instance().transaction([&] {
        SQLite::Statement note(
            db,
            "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, is_archive, is_top, "
            "type, content, create_time, update_time) VALUES (?, ?, 'u1', 1, 0, 0, 'text', "
            "'[{\"insert\":\"seed\\n\"}]', ?, ?)");
        for (int i = 0; i < 50000; ++i) {
            const std::string uid = "seed" + std::to_string(i);
            note.bind(1, uid);
            note.bind(2, uid);
            note.bind(3, i);
            note.bind(4, i);
            note.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next row depends on this.
            note.reset();
        }
        return db::DbResult::success();
    });
}

void BM_NoteInsertPushBurst5000(benchmark::State& state) {
    SocketManagerUtil socket;
    WebSocketData data(socket);
    NoteSyncServices services;
    NotePushHandler handler(data, services);
    int round = 0;
    double worstMs = 0;
    for (auto _ : state) {
        // The round number goes into the new notes' ids, so r1n1 and r2n1 differ and the second
        // burst brings new notes again instead of rewriting those of the first.
        ++round;
        for (int i = 0; i < 5000; ++i) {
            // Every fifth push rewrites a stored note; the rest are new notes.
            const QString uid =
                i % 5 == 0 ? QStringLiteral("seed%1").arg(i * 7) : QStringLiteral("r%1n%2").arg(round).arg(i);
            // For the rewrites i * 7 stays within the seeded range: i = 5 gives seed35 and the
            // last, i = 4995, gives seed34965. A burst is therefore 1,000 rewrites and 4,000 new
            // ids.
            const QJsonObject payload{
                {"unique_id", uid},
                {"type", 1},
                {"content", QJsonArray{QJsonObject{{"insert", QStringLiteral("pushed note %1\n").arg(i)}}}},
                {"block_tags", QJsonArray{QJsonObject{{"name", "bench"}, {"action", 1}}}},
                {"create_time", 1700000000 + i}};
            QElapsedTimer t;
            t.start();
            // A QCoro task starts running when it is called, so the timer covers the handler up to
            // its first suspension or its end.
            auto task = handler.handle(SyncEventType::syncInsertBlock, payload, 1700000000, QString());
            worstMs = std::max(worstMs, double(t.nsecsElapsed()) / 1e6);
            benchmark::DoNotOptimize(task);
        }
        // Runs once per burst, outside the single-push timer but inside the benchmark's own time,
        // so it counts in the rate and not in the worst push.
        QCoreApplication::processEvents();  // deliver the published items
    }
    state.SetItemsProcessed(state.iterations() * 5000);
    // Without UseRealTime the library divides a rate by CPU time, while worst_push_ms is wall
    // time.
    state.counters["pushes_per_s"] =
        benchmark::Counter(double(state.iterations()) * 5000, benchmark::Counter::kIsRate);
    state.counters["worst_push_ms"] = worstMs;
}
// Two fixed bursts keep the store near its seeded size; a free iteration count would let new notes
// pile up.
BENCHMARK(BM_NoteInsertPushBurst5000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The order matters: HOME is redirected before the store is opened, and the installed user is the
// same u1 that owns the seeded rows.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    buildStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
