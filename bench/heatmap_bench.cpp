// Heatmap figures: the per-day counts of 100,000 notes spread over one year, read in one
// grouped query by local day without building a note, against loading the notes themselves.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_day_stats.h"
#include "db/note_list_action_helper.h"

using namespace vorlen;

namespace {

// Compares two ways to learn how many notes each day has: a grouped query, with and without its
// last option, and loading the notes themselves. All three use the same one-year filter over a
// store that main() fills once before they run. The installed user must match the user id in the
// rows.
constexpr int kNotes = 100000;
// This is midnight in UTC+8. In UTC it is 16:00 on the day before, so there the notes touch 367
// local days instead of 366.
constexpr qint64 kYearStart = 1704038400;  // 2024-01-01
constexpr qint64 kYear = 366LL * 24 * 3600;
std::unique_ptr<QTemporaryDir> gHome;

void buildStore() {
    auto& m = db::DBManager::instance();
    // Any open database is closed before the environment changes, and only then is the new one
    // opened.
    m.close();
    m.setEnvironment("dev");
    SQLite::Database& db = *m.myDB();
    (void)m.transaction([&] {
        SQLite::Statement note(
            db,
            "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, status, create_time, "
            "update_time, searchStr, is_archive, is_top) VALUES (?, ?, 'u1', '1', 1, ?, ?, "
            "'stored text of a note', 0, 0)");
        for (int i = 0; i < kNotes; ++i) {
            const std::string id = "h" + std::to_string(i);
            // The whole-number step is 316 seconds, about 273 notes a day; the last note falls
            // some six hours before the end of the range.
            const qint64 t = kYearStart + (kYear / kNotes) * i;
            note.bind(1, id);
            note.bind(2, id);
            note.bind(3, std::to_string(t));
            // The creation time is bound as text but the update time as an integer. The cast
            // selects the 64-bit overload, since qint64 and int64_t can be different types.
            note.bind(4, static_cast<int64_t>(t));
            note.exec();
            note.reset();
        }
        return db::DbResult{};
    });
}

db::NoteListFilter yearFilter() {
    db::NoteListFilter f;
    f.startTime = kYearStart;
    f.endTime = kYearStart + kYear;
    return f;
}

void BM_DayCountsGrouped(benchmark::State& state) {
    qint64 days = 0;
    for (auto _ : state) {
        const auto counts = db::countNotesByLocalDay(db::DBManager::instance(), yearFilter(), "u1");
        // The number of entries returned shows how many days the query found.
        days = counts.size();
        benchmark::DoNotOptimize(counts);
    }
    state.counters["days"] = double(days);
}

void BM_DayCountsWithoutWords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            db::countNotesByLocalDay(db::DBManager::instance(), yearFilter(), "u1", false));
    }
}

void BM_DayCountsByLoadingNotes(benchmark::State& state) {
    for (auto _ : state) {
        const auto notes = db::NoteListActionHelper::instance().queryNoteList(yearFilter());
        benchmark::DoNotOptimize(notes);
    }
}

}  // namespace

BENCHMARK(BM_DayCountsGrouped)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DayCountsWithoutWords)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DayCountsByLoadingNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    // HOME must point at the temporary directory before the store is built.
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    buildStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The database is closed before the global directory object is destroyed and deletes the
    // files.
    db::DBManager::instance().close();
    return 0;
}
