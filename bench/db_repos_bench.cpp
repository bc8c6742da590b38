// Tag figures on the raw note store: a rename and a merge of a tag carried by 10,000 notes
// (each a single transaction with its prepared statements reused), and the tag list with
// note counts for 500 tags, 50,000 links and 20,000 notes.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/tag_action_helper.h"
#include "db/tag_operations.h"

using namespace vorlen;
using vorlen::db::DBManager;

namespace {

// Held until the process exits, since a QTemporaryDir deletes its folder when destroyed; main
// points HOME at it.
std::unique_ptr<QTemporaryDir> gHome;
QList<ContentBean> gTagged;

// Closes any open store first, then drops the new-store hook and the change listener, so neither
// runs while the benchmarks write.
void open(const QString& env) {
    DBManager::instance().close();
    DBManager::instance().setEnvironment(env);
    DBManager::instance().setNewStoreHook({});
    DBManager::instance().setChangeListener({});
}

ContentBean noteOf(int i) {
    ContentBean n;
    n.unique_id = QStringLiteral("n%1").arg(i);
    n.id = n.unique_id;
    n.userId = QStringLiteral("u1");
    // "dst" is the target of BM_TagMerge10k, so each note already shows its tags as they stand
    // after the merge. The timed renames are handed these same notes.
    n.tags = QStringList{QStringLiteral("dst")};
    return n;
}

// 20,000 notes; 500 tags; 50,000 links (the first 10,000 notes all carry "t0").
void buildStore() {
    open("dev");
    SQLite::Database& db = *DBManager::instance().myDB();
    // One transaction around all 70,500 inserts, so SQLite does not commit each row separately.
    DBManager::instance().transaction([&] {
        SQLite::Statement note(
            db,
            "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, is_archive, is_top, "
            "create_time) VALUES (?, ?, 'u1', 1, ?, 0, ?)");
        for (int i = 0; i < 20000; ++i) {
            const std::string uid = "n" + std::to_string(i);
            note.bind(1, uid);
            note.bind(2, uid);
            note.bind(3, i % 10 == 0 ? 1 : 0);
            note.bind(4, i);
            note.exec();
            // A stepped statement must be reset before it can be bound and run again; this is what
            // lets one prepared INSERT serve every row.
            note.reset();
        }
        SQLite::Statement tag(
            db, "INSERT INTO TABLE_TAG_LIST (name, userId, sort, is_deleted) VALUES (?, 'u1', ?, 0)");
        for (int i = 0; i < 500; ++i) {
            tag.bind(1, "t" + std::to_string(i));
            tag.bind(2, i % 17);
            tag.exec();
            tag.reset();
        }
        SQLite::Statement link(db,
                               "INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId) VALUES (?, ?, 'u1')");
        for (int i = 0; i < 50000; ++i) {
            // The first 10,000 links give n0 to n9999 the tag t0. The other 40,000 spread over all
            // notes: 7 shares no factor with 20,000, so each note is hit exactly twice, with two
            // different tags from t1 to t499. For i = 10000 the link is n10000 with t21.
            const int n = i < 10000 ? i : (i * 7) % 20000;
            link.bind(1, "n" + std::to_string(n));
            link.bind(2, i < 10000 ? std::string("t0") : "t" + std::to_string(1 + i % 499));
            link.exec();
            link.reset();
        }
        return db::DbResult::success();
    });
    // The same ids that got t0 above; the two must stay in step, as rename and merge take this
    // list as the tag's notes.
    for (int i = 0; i < 10000; ++i) {
        gTagged.append(noteOf(i));
    }
}

QList<BlockTagModel> linksNamed(const QString& name) {
    QList<BlockTagModel> out;
    for (int i = 0; i < 10000; ++i) {
        BlockTagModel l;
        l.unique_id = QStringLiteral("n%1").arg(i);
        l.name = name;
        l.userId = QStringLiteral("u1");
        out.append(l);
    }
    return out;
}

void BM_TagRename10k(benchmark::State& state) {
    bool forward = true;
    // Both link lists are built before the loop, so their cost stays out of the timing.
    const auto toB = linksNamed("t0b");
    const auto toA = linksNamed("t0");
    for (auto _ : state) {
        TagList t;
        t.name = forward ? QStringLiteral("t0b") : QStringLiteral("t0");
        t.userId = QStringLiteral("u1");
        const bool ok =
            db::TagOperations::tagRename(forward ? "t0" : "t0b", t, "u1", gTagged, forward ? toB : toA);
        if (!ok) {
            state.SkipWithError("rename failed");
        }
        // Swapping direction gives each pass 10,000 links to rename: t0 to t0b, then back.
        forward = !forward;
    }
    // True only after an odd number of passes; the registered six end on t0. BM_TagMerge10k looks
    // for links named t0 on its first pass.
    if (!forward) {  // leave the store as built
        TagList t;
        t.name = QStringLiteral("t0");
        db::TagOperations::tagRename("t0b", t, "u1", {}, toA);
    }
}

void BM_TagMerge10k(benchmark::State& state) {
    auto& m = DBManager::instance();
    m.execute("INSERT OR IGNORE INTO TABLE_TAG_LIST (name, userId, is_deleted) VALUES ('dst', 'u1', 0)");
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed reset: the first pass takes the links from t0, later ones from dst, where the
        // previous merge put them. Afterwards none are named t0, which the tag list benchmark then
        // reads.
        m.execute("UPDATE TABLE_BLOCK_TAG SET name = 'src' WHERE name IN ('dst', 't0')");
        m.execute("INSERT OR IGNORE INTO TABLE_TAG_LIST (name, userId, is_deleted) VALUES ('src', 'u1', 0)");
        TagList src;
        src.name = QStringLiteral("src");
        state.ResumeTiming();
        if (!db::TagOperations::tagMerge({src}, "dst", "u1", gTagged)) {
            state.SkipWithError("merge failed");
        }
    }
}

void BM_GetTagListWithCounts(benchmark::State& state) {
    for (auto _ : state) {
        auto list = db::TagActionHelper::instance().getTagList();
        benchmark::DoNotOptimize(list);
    }
}

}  // namespace

BENCHMARK(BM_TagRename10k)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_TagMerge10k)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_GetTagListWithCounts)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    // Must match the 'u1' written into the rows, because getTagList is called without a user.
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    buildStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed here, before gHome's destructor removes the folder at exit.
    DBManager::instance().close();
    return 0;
}
