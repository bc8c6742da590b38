// Note store figures: list queries and searches on a store of 100,000 generated notes (bench_corpus.h),
// words by frequency or, with VORLEN_BENCH_CORPUS=even, drawn evenly (no append records), and with
// SQLite's statistics written by ANALYZE or, with VORLEN_BENCH_ANALYZE=0, without; storing a pulled page of
// 299 notes against a plain prepared INSERT of the same rows, the answer to one note or to a tag operation
// over 50 notes written back guarded against the writes it replaced, and migrating a 50,000-note store.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "db/note_state_write_back.h"
#include "db/note_store_schema.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "db/search_index_fill.h"
#include "db/typed/note_helper.h"

#include "bench_corpus.h"
#include "bench_store_cache.h"

using namespace vorlen;
using vorlen::db::DBManager;
using vorlen::db::NoteListActionHelper;
using vorlen::db::NoteListFilter;

namespace {

// VORLEN_BENCH_NOTES sets a smaller store for trying a change quickly; the figures are at 100,000.
const int kNotes = [] {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VORLEN_BENCH_NOTES", &ok);
    return ok && n > 0 ? n : 100000;
}();
std::unique_ptr<QTemporaryDir> gHome;

// The case this run measures: the corpus's word spread and whether the store holds statistics.
bench::WordSpread gSpread = bench::WordSpread::ByFrequency;
bool gAnalyzed = true;

std::string caseName() {
    return std::string(bench::spreadName(gSpread)) + (gAnalyzed ? "+analyze" : "");
}

double p95(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, size_t(double(s.size()) * 0.95))];
}

void openFresh(const QString& env) {
    DBManager::instance().close();
    DBManager::instance().setEnvironment(env);
    DBManager::instance().setNewStoreHook({});
    DBManager::instance().setChangeListener({});
}

// 100,000 generated notes of user u1 as a user writes them (bench_corpus.h), written through the
// store's connection so that its triggers keep the search index and the counters.
// With VORLEN_BENCH_STORE_CACHE set to a folder, the case's filled store is kept there after its
// first run and copied back on the next (the fill takes minutes); the kept copy is never written.
void buildListStore() {
    openFresh("dev");
    auto& m = DBManager::instance();
    const QString kept = bench::keptStorePath(QString::fromStdString(caseName()) + ".db");
    if (bench::restoreKeptStore(m, kept)) {
        openFresh("dev");
        (void)m.myDB();
        return;
    }
    bench::fillCorpus(*m.myDB(), "u1", kNotes, 20261216, gSpread);
    if (gAnalyzed) {
        m.execute("ANALYZE");
    }
    bench::keepStore(m, kept);
}

void runQuery(benchmark::State& state, const NoteListFilter& f) {
    for (auto _ : state) {
        auto rows = NoteListActionHelper::instance().queryNoteList(f);
        benchmark::DoNotOptimize(rows);
    }
}

NoteListFilter page(int n) {
    NoteListFilter f;
    f.page = n;
    f.pageSize = 60;
    return f;
}

void BM_ListPage1(benchmark::State& s) {
    runQuery(s, page(1));
}
void BM_ListPage50(benchmark::State& s) {
    runQuery(s, page(50));
}
void BM_TypeFilter(benchmark::State& s) {
    NoteListFilter f = page(1);
    f.blockTypes = {"textAndImage", "image"};
    runQuery(s, f);
}
void BM_TagFilter(benchmark::State& s) {
    NoteListFilter f = page(1);
    f.tagName = QStringLiteral("读书");
    runQuery(s, f);
}

// --- search and counts: today's statements on a copy without the new indexes (before), the
// program's calls (after) and a bare statement reading the same rows (floor) ---

std::unique_ptr<SQLite::Database> gBefore;

// The search texts, one to six characters, Latin and Chinese, common and rare, and two words; the
// share of the generated notes each reaches is printed with its figures.
const std::vector<std::pair<std::string, std::string>> kSearches = {
    {"latin1_common", "t"},
    {"latin1_mid", "x"},
    {"latin2_common", "th"},
    {"latin2_mid", "zu"},
    {"latin3_common", "the"},
    {"latin3_mid", "xen"},
    {"latin4_common", "plan"},
    {"latin4_rare", "fogr"},
    {"latin5_rare", "belka"},
    {"latin6_common", "budget"},
    {"latin6_rare", "quisha"},
    {"number", "2024-05"},
    {"time", "15:3"},
    {"han1_common", "记"},
    {"han1_mid", "璃"},
    {"han2_common", "会议"},
    {"han2_mid", "预算"},
    {"han2_rare", "琥珀"},
    {"han3_mid", "图书馆"},
    {"han4_common", "会议记录"},
    {"han4_mid", "人工智能"},
    {"han4_none", "鲸鲨琥珀"},
    {"two_latin", "team plan"},
    {"two_han", "会议 预算"},
    {"two_mixed", "budget 报告"},
    {"none", "zq"},
    // The even corpus's words: each Latin word in about a third of its notes.
    {"even_latin_sync", "sync"},
    {"even_latin_merge", "merge"},
    {"even_latin_not", "not"},
    {"even_han_notes", "笔记"},
    {"even_han_reading", "读书"},
    {"even_two_latin", "merge sync"},
};

void bindAll(SQLite::Statement& st, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.typeId() == QMetaType::QString) {
            st.bind(i + 1, v.toString().toStdString());
        } else {
            st.bind(i + 1, int64_t(v.toLongLong()));
        }
    }
}

// Steps a statement and reads every column of every row, as the store's select does.
int64_t readAll(SQLite::Statement& st) {
    int64_t cells = 0;
    while (st.executeStep()) {
        for (int c = 0; c < st.getColumnCount(); ++c) {
            benchmark::DoNotOptimize(st.getColumn(c).getText());
            ++cells;
        }
    }
    return cells;
}

std::vector<int64_t> runPlainList(SQLite::Database& db, const NoteListFilter& f) {
    const auto q = NoteListActionHelper::makeUpNoteListSql(f, NoteListActionHelper::Mode::List, "u1");
    SQLite::Statement st(db, q.sql.toStdString());
    bindAll(st, q.values);
    std::vector<int64_t> ids;
    std::vector<std::string> uids;
    while (st.executeStep()) {
        for (int c = 0; c < st.getColumnCount(); ++c) {
            benchmark::DoNotOptimize(st.getColumn(c).getText());
        }
        ids.push_back(st.getColumn("auto_id").getInt64());
        uids.push_back(st.getColumn("unique_id").getString());
    }
    if (!uids.empty()) {
        std::string in;
        for (size_t i = 0; i < uids.size(); ++i) {
            in += i ? ",?" : "?";
        }
        SQLite::Statement a(
            db, "SELECT * FROM TABLE_NOTE_LIST WHERE userId = 'u1' AND status == 1 AND parent_id in (" + in +
                    ") ORDER BY create_time DESC");
        for (size_t i = 0; i < uids.size(); ++i) {
            a.bind(int(i + 1), uids[i]);
        }
        readAll(a);
    }
    return ids;
}

// The notes page's search: its first page of 60 and its total, archived notes left out.
NoteListFilter searchFilter(int which) {
    NoteListFilter f = page(1);
    f.is_archive = true;
    f.searchText = QString::fromStdString(kSearches[size_t(which)].second);
    return f;
}

int64_t plainCount(SQLite::Database& db, const NoteListFilter& f) {
    const auto q = NoteListActionHelper::makeUpNoteListSql(f, NoteListActionHelper::Mode::Count, "u1");
    SQLite::Statement st(db, q.sql.toStdString());
    bindAll(st, q.values);
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

// A bare count(*) with the same LIKE terms over the same rows (no append records, no DISTINCT): the
// floor the search's figures are shown against.
int64_t floorCount(const NoteListFilter& f) {
    std::string sql =
        "SELECT count(*) FROM TABLE_NOTE_LIST n1 WHERE n1.userId = 'u1' AND n1.status == 1 AND "
        "(n1.parent_id is NULL or n1.parent_id == '') AND n1.is_archive == 0 AND (n1.is_vault is NULL "
        "or n1.is_vault == 0) AND (0";
    std::vector<std::string> values;
    for (const QString& w : f.searchText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        sql += " OR n1.searchStr LIKE ? OR n1.attachment LIKE ?";
        values.push_back("%" + w.toStdString() + "%");
        values.push_back("%\"name\":\"%" + w.toStdString() + "%\"%");
    }
    sql += ")";
    SQLite::Statement st(*gBefore, sql);
    for (size_t i = 0; i < values.size(); ++i) {
        st.bind(int(i + 1), values[i]);
    }
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

using BenchClock = std::chrono::steady_clock;

double msSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// Reads the rows of `ids` and their append records by row id: what any page of those rows costs.
void readRowsById(const std::vector<int64_t>& ids) {
    SQLite::Database& db = *DBManager::instance().myDB();
    std::string in = "0";
    for (int64_t id : ids) {
        in += "," + std::to_string(id);
    }
    SQLite::Statement st(db, "SELECT * FROM TABLE_NOTE_LIST WHERE auto_id IN (" + in + ")");
    readAll(st);
    SQLite::Statement a(
        db,
        "SELECT a.* FROM TABLE_NOTE_LIST p CROSS JOIN TABLE_NOTE_LIST a INDEXED BY idx_note_parent_id "
        "ON a.parent_id = p.unique_id WHERE p.auto_id IN (" +
            in + ")");
    readAll(a);
}

// The rows of the first page of `f`, as the program lists them.
std::vector<int64_t> pageIds(const NoteListFilter& f) {
    std::vector<int64_t> ids;
    for (const auto& item : NoteListActionHelper::instance().queryNoteList(f)) {
        ids.push_back(item.row.value("auto_id").toLongLong());
    }
    return ids;
}

// The floor of a search's page: reading the page's own rows (and their append records) by row id,
// the median of five runs in milliseconds, measured once per search text (each of the repetitions
// of a figure is shown against the same floor).
double floorMs(const NoteListFilter& f) {
    static std::map<QString, double> measured;
    if (const auto found = measured.find(f.searchText); found != measured.end()) {
        return found->second;
    }
    const std::vector<int64_t> ids = pageIds(f);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = BenchClock::now();
        readRowsById(ids);
        runs.push_back(msSince(start));
    }
    std::sort(runs.begin(), runs.end());
    return measured[f.searchText] = runs[2];
}

// Runs `step` as the measured iteration and prints its time beside the floor's (the page's rows read
// by id: "floor_ms", "ratio_to_floor") and against the figure the notes page must meet
// ("ratio_to_target"); the p95 of a ratio is the ratio of the p95.
template <typename Step>
void againstFloor(benchmark::State& s, const NoteListFilter& f, double targetMs, Step step) {
    double total = 0;
    for (auto _ : s) {
        const auto start = BenchClock::now();
        step();
        total += msSince(start);
    }
    const double mean = total / double(std::max<benchmark::IterationCount>(1, s.iterations()));
    const double floor = floorMs(f);
    s.counters["floor_ms"] = floor;
    s.counters["ratio_to_floor"] = floor > 0 ? mean / floor : 0;
    s.counters["ratio_to_target"] = mean / targetMs;
}

// The virtual machine steps the store's connection runs in `fn`: where the time goes, free of load.
template <typename Fn>
int64_t vmSteps(Fn&& fn) {
    constexpr int kEvery = 100;
    int64_t ticks = 0;
    sqlite3* handle = DBManager::instance().myDB()->getHandle();
    sqlite3_progress_handler(
        handle, kEvery,
        [](void* p) {
            ++*static_cast<int64_t*>(p);
            return 0;
        },
        &ticks);
    fn();
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    return ticks * kEvery;
}

// Today's plain statement over every row (the page), for the figures before any index.
void BM_SearchBefore(benchmark::State& s) {
    const NoteListFilter f = searchFilter(int(s.range(0)));
    s.SetLabel(kSearches[size_t(s.range(0))].first);
    for (auto _ : s) {
        benchmark::DoNotOptimize(runPlainList(*gBefore, f));
    }
}

// The first page alone, after checking that its rows and the count are the plain statement's.
void BM_SearchPage(benchmark::State& s) {
    const NoteListFilter f = searchFilter(int(s.range(0)));
    auto& helper = NoteListActionHelper::instance();
    // Checked once per text, not on each of the 40 repetitions: the plain statement takes seconds.
    static std::map<QString, std::optional<int64_t>> checked;
    if (!checked.count(f.searchText)) {
        std::vector<int64_t> got;
        for (const auto& item : helper.queryNoteList(f)) {
            got.push_back(item.row.value("auto_id").toLongLong());
        }
        const int64_t total = plainCount(*gBefore, f);
        const bool same = got == runPlainList(*gBefore, f) && helper.countNoteList(f) == total &&
                          helper.countNoteList(f, 61) == std::min<int64_t>(total, 61);
        checked[f.searchText] = same ? std::optional<int64_t>(total) : std::nullopt;
    }
    if (!checked[f.searchText]) {
        s.SkipWithError("results differ from the plain statement");
        return;
    }
    const int64_t total = *checked[f.searchText];
    s.SetLabel(caseName() + " " + kSearches[size_t(s.range(0))].first + " " +
               std::to_string(total * 100 / kNotes) + "%");
    againstFloor(s, f, 16.0, [&] { benchmark::DoNotOptimize(helper.queryNoteList(f)); });
    s.counters["vm_steps_page"] = double(vmSteps([&] { benchmark::DoNotOptimize(helper.queryNoteList(f)); }));
    s.counters["vm_steps_count"] =
        double(vmSteps([&] { benchmark::DoNotOptimize(helper.countNoteList(f)); }));
    s.counters["vm_steps_bounded"] =
        double(vmSteps([&] { benchmark::DoNotOptimize(helper.countNoteList(f, 61)); }));
    s.counters["matches"] = double(total);
}

// The first page and a count of one search, against `targetMs`: the exact total (no `atMost`) or
// the count that stops once another page is known to exist.
void pageAndCount(benchmark::State& s, std::optional<qint64> atMost, double targetMs) {
    const NoteListFilter f = searchFilter(int(s.range(0)));
    s.SetLabel(caseName() + " " + kSearches[size_t(s.range(0))].first);
    auto& helper = NoteListActionHelper::instance();
    againstFloor(s, f, targetMs, [&] {
        benchmark::DoNotOptimize(helper.queryNoteList(f));
        benchmark::DoNotOptimize(helper.countNoteList(f, atMost));
    });
}

// What the notes page asks for one search: the first page and the total count.
void BM_SearchPageAndCount(benchmark::State& s) {
    pageAndCount(s, std::nullopt, 60.0);
}

// What the notes page's UI thread waits for when the store's reader counts the exact total: the
// first page and the count that stops once another page is known to exist.
void BM_SearchPageAndBoundedCount(benchmark::State& s) {
    pageAndCount(s, 61, 16.0);
}

void BM_SearchCountFloor(benchmark::State& s) {
    const NoteListFilter f = searchFilter(int(s.range(0)));
    s.SetLabel(kSearches[size_t(s.range(0))].first);
    for (auto _ : s) {
        benchmark::DoNotOptimize(floorCount(f));
    }
}

// Reading the page's rows and their append records by row id: the cost of the answer alone.
void BM_SearchFloor(benchmark::State& s) {
    const NoteListFilter f = searchFilter(int(s.range(0)));
    s.SetLabel(caseName() + " " + kSearches[size_t(s.range(0))].first);
    const std::vector<int64_t> ids = pageIds(f);
    for (auto _ : s) {
        readRowsById(ids);
    }
}

int64_t countsBefore(SQLite::Database& db) {
    using M = NoteListActionHelper::Mode;
    NoteListFilter f;
    int64_t sum = 0;
    auto run = [&](const vorlen::db::NoteListSql& q) {
        SQLite::Statement st(db, q.sql.toStdString());
        bindAll(st, q.values);
        while (st.executeStep()) {
            sum += st.getColumn("total").getInt64();
        }
    };
    run(NoteListActionHelper::makeUpNoteListSql(f, M::CountAllType, "u1"));
    f.blockTypes = QStringList{"video", "textAndVideo"};
    run(NoteListActionHelper::makeUpNoteListSql(f, M::Count, "u1"));
    f.blockTypes = QStringList{"voice", "audio"};
    run(NoteListActionHelper::makeUpNoteListSql(f, M::Count, "u1"));
    return sum;
}

void BM_CountNoteAllTypeBefore(benchmark::State& s) {
    for (auto _ : s) {
        benchmark::DoNotOptimize(countsBefore(*gBefore));
    }
}

void BM_CountNoteAllType(benchmark::State& s) {
    for (auto _ : s) {
        auto c = NoteListActionHelper::instance().countNoteAllType({}, "u1");
        benchmark::DoNotOptimize(c);
    }
}

// One grouped count over the user's rows.
void BM_CountFloor(benchmark::State& s) {
    SQLite::Database& db = *DBManager::instance().myDB();
    for (auto _ : s) {
        SQLite::Statement st(db,
                             "SELECT type, count(*) FROM TABLE_NOTE_LIST WHERE userId = 'u1' AND status = 1 "
                             "GROUP BY type");
        readAll(st);
    }
}

// The total the notes page asks for with its first page: the live, not archived notes.
void BM_CountNoteListStartUp(benchmark::State& s) {
    NoteListFilter f;
    f.is_archive = true;
    for (auto _ : s) {
        benchmark::DoNotOptimize(NoteListActionHelper::instance().countNoteList(f));
    }
}

// The notes waiting for their upload, read after every sync connection: 40 of 100,000 rows.
// A note's text written, then the next short word's total, which first reads that row again into the
// in-memory index: "write_ms" the write alone, "count_ms" the total after it, "clean_count_ms" the
// total with nothing written (the index's added cost of a write is their difference).
void BM_NoteWriteThenShortWordTotal(benchmark::State& s) {
    auto& m = DBManager::instance();
    auto& helper = NoteListActionHelper::instance();
    bench::NoteCorpus corpus(99);
    NoteListFilter f = searchFilter(13);
    double write = 0;
    double count = 0;
    double clean = 0;
    int i = 0;
    for (auto _ : s) {
        const QString text = QString::fromStdString(bench::toUtf8(corpus.text(corpus.noteLength() % 2000)));
        auto start = BenchClock::now();
        (void)m.execute("UPDATE TABLE_NOTE_LIST SET searchStr = ? WHERE auto_id = ?",
                        {text, qint64(1 + (i++ * 7919) % kNotes)});
        write += msSince(start);
        start = BenchClock::now();
        benchmark::DoNotOptimize(helper.countNoteList(f));
        count += msSince(start);
        start = BenchClock::now();
        benchmark::DoNotOptimize(helper.countNoteList(f));
        clean += msSince(start);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, s.iterations()));
    s.counters["write_ms"] = write / n;
    s.counters["count_ms"] = count / n;
    s.counters["clean_count_ms"] = clean / n;
    s.counters["in_memory"] = db::countNoteListInMemory(f) ? 1 : 0;
}

void BM_FindOfflineNotes(benchmark::State& s) {
    static const bool marked = [] {
        (void)DBManager::instance().execute(
            "UPDATE TABLE_NOTE_LIST SET isUploadSuccess = '0', noteStatus = 1 WHERE auto_id % 2500 = 7");
        return true;
    }();
    benchmark::DoNotOptimize(marked);
    for (auto _ : s) {
        benchmark::DoNotOptimize(vorlen::db::OfflineData::findNoteData(false));
    }
}

// Makes the store one from before the search index (its rows only) and closes it.
void dropSearchIndex() {
    SQLite::Database& db = *DBManager::instance().myDB();
    for (const char* drop :
         {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
          "DROP TRIGGER note_search_bi", "DROP TABLE note_search_terms", "DROP TABLE note_search_index",
          "DROP TABLE note_search_fill"}) {
        db.exec(drop);
    }
    DBManager::instance().close();
}

// The index built for an existing store on its first open after the upgrade, as the program does
// it: the open, then the fill in slices between the event loop's turns. "longest_turn_ms" is the
// longest the UI thread went without answering (the open's own turn included), "fill_ms" the time
// until every row is indexed (searches ask the index from then), "done_ms" until its merges are
// over too, and its floor one statement indexing every row at once.
void BM_BuildSearchIndexOnUpgrade(benchmark::State& s) {
    double longest = 0;
    double overFrame = 0;
    double longestSave = 0;
    double saves = 0;
    double openMs = 0;
    double fillMs = 0;
    double doneMs = 0;
    double floorMs = 0;
    for (auto _ : s) {
        s.PauseTiming();
        dropSearchIndex();
        {
            // The floor: the same rows indexed by one statement, with nothing else between.
            SQLite::Database& db = *DBManager::instance().myDB();
            db.exec("DELETE FROM note_search_fill");
            const auto floorStart = BenchClock::now();
            db.exec("INSERT INTO note_search_index(rowid, body) SELECT auto_id, " +
                    vorlen::db::NoteStoreSchema::searchBodyOf("TABLE_NOTE_LIST").toStdString() +
                    " FROM TABLE_NOTE_LIST");
            floorMs += msSince(floorStart);
        }
        dropSearchIndex();
        s.ResumeTiming();
        const auto start = BenchClock::now();
        (void)DBManager::instance().myDB();
        const double open = msSince(start);
        openMs += open;
        longest = std::max(longest, open);
        overFrame += open > 16 ? 1 : 0;
        db::SearchIndexFill* fill = DBManager::instance().searchIndexFill();
        if (!fill || !fill->running()) {
            s.SkipWithError("the open left no fill running");
            return;
        }
        bool done = false;
        std::optional<double> indexedAt;
        QObject::connect(fill, &db::SearchIndexFill::finished, [&] { done = true; });
        QObject::connect(fill, &db::SearchIndexFill::indexed, [&] { indexedAt = msSince(start); });
        // A timer of the same loop: the gap between its turns is the longest the window waits.
        QTimer ticker;
        ticker.setInterval(0);
        auto last = BenchClock::now();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = msSince(last);
            longest = std::max(longest, gap);
            overFrame += gap > 16 ? 1 : 0;
            last = BenchClock::now();
        });
        // A note saved every 100 ms meanwhile through the store's connection, as the program saves
        // one: its wait for the file's write lock is part of its turn.
        QTimer saver;
        saver.setInterval(100);
        int saved = 0;
        QObject::connect(&saver, &QTimer::timeout, [&] {
            // Once every row is in, the saves come in runs of 5 s with a pause of 1 s between (the
            // merges left wait for such a pause when a step of theirs is longer than the gaps).
            if (indexedAt && std::fmod(msSince(start) - *indexedAt, 6000.0) >= 5000.0) {
                return;
            }
            const auto at = BenchClock::now();
            (void)DBManager::instance().execute(
                "UPDATE TABLE_NOTE_LIST SET update_time = update_time + 1 WHERE auto_id = ?",
                {qint64(1 + (saved++ * 7919) % kNotes)});
            longestSave = std::max(longestSave, msSince(at));
        });
        ticker.start();
        saver.start();
        last = BenchClock::now();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        doneMs += msSince(start);
        fillMs += indexedAt.value_or(msSince(start));
        ticker.stop();
        saver.stop();
        saves += saved;
        // The index holds every row once.
        const auto n = DBManager::instance().selectSql(
            "SELECT (SELECT count(*) FROM note_search_index) AS i, (SELECT count(*) FROM TABLE_NOTE_LIST) AS "
            "r");
        if (n.isEmpty() || n.first().value("i") != n.first().value("r")) {
            s.SkipWithError("the index does not hold every row");
            return;
        }
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, s.iterations()));
    s.counters["longest_turn_ms"] = longest;
    s.counters["turns_over_16ms"] = overFrame / runs;
    s.counters["longest_save_ms"] = longestSave;
    s.counters["saves"] = saves / runs;
    s.counters["open_ms"] = openMs / runs;
    s.counters["fill_ms"] = fillMs / runs;
    s.counters["done_ms"] = doneMs / runs;
    s.counters["floor_ms"] = floorMs / runs;
    s.counters["ratio_to_floor"] = floorMs > 0 ? fillMs / floorMs : 0;
}

// --- pulled page ---

db::NoteBatch pulledPage(int round) {
    db::NoteBatch b;
    for (int i = 0; i < 299; ++i) {
        const QString uid = QStringLiteral("pull%1_%2").arg(round).arg(i);
        b.insetList.append(QJsonObject{{"id", uid},
                                       {"unique_id", uid},
                                       {"userId", "u1"},
                                       {"status", 1},
                                       {"type", 1},
                                       {"create_time", 1700000000 + i},
                                       {"update_time", 1700000000 + i},
                                       {"content", "[{\"insert\":\"pulled note text\\n\"}]"},
                                       {"searchStr", "pulled note text"},
                                       {"isUploadSuccess", 2},
                                       {"noteStatus", 0},
                                       {"is_archive", 0},
                                       {"is_top", 0}});
        for (int t = 0; t < 3; ++t) {
            b.tagRelationList.append(QJsonObject{{"unique_id", uid},
                                                 {"name", QStringLiteral("t%1").arg(t)},
                                                 {"userId", "u1"},
                                                 {"action", 0},
                                                 {"status", 1}});
        }
        for (int a = 0; a < 2; ++a) {
            b.fileRelationList.append(QJsonObject{{"unique_id", uid},
                                                  {"type", 1},
                                                  {"userId", "u1"},
                                                  {"name", "f.png"},
                                                  {"path", ""},
                                                  {"url", "http://x/f.png"},
                                                  {"file_id", QStringLiteral("f%1").arg(a)},
                                                  {"size", 100},
                                                  {"duration", 0},
                                                  {"action", 0},
                                                  {"sort", a}});
        }
        b.quoteRelationList.append(QJsonObject{{"unique_id", uid},
                                               {"title", "q"},
                                               {"quote_unique_id", "other"},
                                               {"userId", "u1"},
                                               {"action", 0}});
    }
    return b;
}

void BM_PulledPageNoteHelper(benchmark::State& state) {
    static int round = 0;  // each repetition writes new notes
    for (auto _ : state) {
        state.PauseTiming();
        const db::NoteBatch b = pulledPage(round++);
        state.ResumeTiming();
        if (!db::NoteHelper::instance().batchDisposeNote(b)) {
            state.SkipWithError("batch failed");
        }
    }
    state.counters["notes_per_s"] =
        benchmark::Counter(299.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PulledPagePlainInsertFloor(benchmark::State& state) {
    SQLite::Database& db = *DBManager::instance().myDB();
    static int round = 1000000;  // each repetition writes new notes
    for (auto _ : state) {
        state.PauseTiming();
        const db::NoteBatch b = pulledPage(round++);
        state.ResumeTiming();
        db.exec("BEGIN");
        SQLite::Statement n(db,
                            "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, type, create_time, "
                            "update_time, content, searchStr, isUploadSuccess, noteStatus, is_archive, "
                            "is_top) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        SQLite::Statement t(
            db, "INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId, action, status) VALUES (?,?,?,?,?)");
        SQLite::Statement f(db,
                            "INSERT INTO TABLE_NOTE_FILE (unique_id, type, userId, name, path, url, file_id, "
                            "size, duration, action, sort) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        SQLite::Statement q(db,
                            "INSERT INTO TABLE_NOTE_QUOTE (unique_id, title, quote_unique_id, userId, "
                            "action) VALUES (?,?,?,?,?)");
        for (const QJsonObject& o : b.insetList) {
            n.reset();
            n.bind(1, o["id"].toString().toStdString());
            n.bind(2, o["unique_id"].toString().toStdString());
            n.bind(3, "u1");
            n.bind(4, 1);
            n.bind(5, "1");
            n.bind(6, std::to_string(o["create_time"].toInteger()));
            n.bind(7, int64_t(o["update_time"].toInteger()));
            n.bind(8, o["content"].toString().toStdString());
            n.bind(9, o["searchStr"].toString().toStdString());
            n.bind(10, "2");
            n.bind(11, 0);
            n.bind(12, 0);
            n.bind(13, 0);
            n.exec();
        }
        for (const QJsonObject& o : b.tagRelationList) {
            t.reset();
            t.bind(1, o["unique_id"].toString().toStdString());
            t.bind(2, o["name"].toString().toStdString());
            t.bind(3, "u1");
            t.bind(4, 0);
            t.bind(5, "1");
            t.exec();
        }
        for (const QJsonObject& o : b.fileRelationList) {
            f.reset();
            f.bind(1, o["unique_id"].toString().toStdString());
            f.bind(2, "1");
            f.bind(3, "u1");
            f.bind(4, "f.png");
            f.bind(5, "");
            f.bind(6, "http://x/f.png");
            f.bind(7, o["file_id"].toString().toStdString());
            f.bind(8, 100);
            f.bind(9, 0);
            f.bind(10, 0);
            f.bind(11, int(o["sort"].toInteger()));
            f.exec();
        }
        for (const QJsonObject& o : b.quoteRelationList) {
            q.reset();
            q.bind(1, o["unique_id"].toString().toStdString());
            q.bind(2, "q");
            q.bind(3, "other");
            q.bind(4, "u1");
            q.bind(5, 0);
            q.exec();
        }
        db.exec("COMMIT");
    }
    state.counters["notes_per_s"] =
        benchmark::Counter(299.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// --- answers after an await: a tag operation over 50 notes answered ---

// The 50 notes one tag rename rewrote, waiting for its answer, as the program reads them.
const QList<ContentBean>& answeredNotes() {
    static const QList<ContentBean> notes = [] {
        QList<ContentBean> out;
        for (int i = 0; i < 50; ++i) {
            const QString uid = QStringLiteral("note%1").arg(i * 1999 + 11);
            (void)DBManager::instance().execute(
                "UPDATE TABLE_NOTE_LIST SET isUploadSuccess = '0', noteStatus = 2 WHERE unique_id = ?",
                {uid});
            const auto item = NoteListActionHelper::instance().findNoteByUniqueId(uid, false);
            if (const auto note = item ? NoteListActionHelper::toNote(*item) : std::nullopt) {
                out.append(*note);
            }
        }
        return out;
    }();
    return notes;
}

// The answer's write-back (state columns only, over rows that still hold what was sent) against
// the writes it replaced, all in each iteration, for one answered note (a pin, an inline edit) and
// for the 50 notes of a tag operation: the whole rows most roads wrote ("ratio_to_row_write") and
// the same state columns written unguarded, as the append dialog did ("ratio_to_state_write").
void BM_AnswerWriteBackAgainstRowWrite(benchmark::State& state) {
    const QList<ContentBean> sent = answeredNotes().mid(0, int(state.range(0)));
    QList<ContentBean> accepted = sent;
    for (ContentBean& note : accepted) {
        note.noteStatus = BlockActiveType::unthing;
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
    }
    double guardedMs = 0;
    double rowMs = 0;
    bool guardedFirst = true;
    const auto guarded = [&] {
        const auto start = BenchClock::now();
        const auto written = db::NoteStateWriteBack::settleRewritten(sent, true, false);
        guardedMs += msSince(start);
        if (!written || written->size() != sent.size()) {
            state.SkipWithError("not every row written");
        }
    };
    const auto whole = [&] {
        const auto start = BenchClock::now();
        const bool written = db::RawStoreAccess::updateBlockList(QStringLiteral("u1"), accepted);
        rowMs += msSince(start);
        if (!written) {
            state.SkipWithError("rows not written");
        }
    };
    double stateMs = 0;
    const auto unguarded = [&] {
        const auto start = BenchClock::now();
        const db::DbResult r = DBManager::instance().transaction([&]() -> db::DbResult {
            for (const ContentBean& note : accepted) {
                const db::DbResult u = DBManager::instance().updateByFields(
                    QStringLiteral("TABLE_NOTE_LIST"),
                    db::RowMap{{"unique_id", note.unique_id.value_or(QString())}, {"userId", "u1"}},
                    db::RowMap{{"isUploadSuccess", int(UploadStatusType::uploadSuccess)},
                               {"noteStatus", int(BlockActiveType::unthing)}});
                if (!u.ok()) {
                    return u;
                }
            }
            return db::DbResult::success();
        });
        stateMs += msSince(start);
        if (!r.ok()) {
            state.SkipWithError("state columns not written");
        }
    };
    for (auto _ : state) {
        // Alternating, so that none always finds the pages another just read.
        if (guardedFirst) {
            guarded();
            whole();
            unguarded();
        } else {
            unguarded();
            whole();
            guarded();
        }
        guardedFirst = !guardedFirst;
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["write_back_ms"] = guardedMs / n;
    state.counters["row_write_ms"] = rowMs / n;
    state.counters["state_write_ms"] = stateMs / n;
    state.counters["ratio_to_row_write"] = rowMs > 0 ? guardedMs / rowMs : 0;
    state.counters["ratio_to_state_write"] = stateMs > 0 ? guardedMs / stateMs : 0;
}

// --- migration ---

void BM_Migrate50kFromVersion29(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        openFresh("release");
        const QString path = QDir(DBManager::getDBHomePath()).filePath("vorLen_MsgWs.db");
        QFile::remove(path);
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        {
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            QFile fixture(QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../tests/data/db_v29.sql"));
            fixture.open(QIODevice::ReadOnly);
            raw.exec(fixture.readAll().toStdString());
            raw.exec("BEGIN");
            SQLite::Statement st(
                raw,
                "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, content, searchStr, status, "
                "create_time, update_time) VALUES (?, ?, 'u1', '1', '[]', 'text', 1, '1690000000', ?)");
            for (int i = 0; i < 50000; ++i) {
                st.reset();
                st.bind(1, "m" + std::to_string(i));
                st.bind(2, "m" + std::to_string(i));
                st.bind(3, int64_t(i % 2 ? 1700000000123LL : 1700000000LL));
                st.exec();
            }
            raw.exec("COMMIT");
        }
        state.ResumeTiming();
        if (!DBManager::instance().myDB()) {
            state.SkipWithError("migration failed");
        }
    }
    openFresh("dev");
}

// With VORLEN_BENCH_PLANS=1: each search text's page and total, the statements they ran that took
// over 2 ms with their times and query plans, to see which plan a case's statistics choose.
std::vector<std::pair<std::string, double>> gTraced;

int traceStatement(unsigned type, void*, void* statement, void* nanoseconds) {
    if (type == SQLITE_TRACE_PROFILE) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        gTraced.emplace_back(sql ? sql : "", double(*static_cast<sqlite3_int64*>(nanoseconds)) / 1e6);
        sqlite3_free(sql);
    }
    return 0;
}

void printPlans() {
    SQLite::Database& db = *DBManager::instance().myDB();
    auto& helper = NoteListActionHelper::instance();
    for (size_t i = 0; i < kSearches.size(); ++i) {
        const NoteListFilter f = searchFilter(int(i));
        for (const bool page : {true, false}) {
            gTraced.clear();
            sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_PROFILE, traceStatement, nullptr);
            const auto start = BenchClock::now();
            if (page) {
                benchmark::DoNotOptimize(helper.queryNoteList(f));
            } else {
                benchmark::DoNotOptimize(helper.countNoteList(f));
            }
            const double ms = msSince(start);
            sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr);
            const auto traced = gTraced;
            std::printf("%s %s %s: %.1f ms\n", caseName().c_str(), kSearches[i].first.c_str(),
                        page ? "page" : "count", ms);
            for (const auto& [sql, took] : traced) {
                if (took < 2.0) {
                    continue;
                }
                std::printf("  %.1f ms: %.400s\n", took, sql.c_str());
                try {
                    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + sql);
                    while (plan.executeStep()) {
                        std::printf("    %d %d %s\n", plan.getColumn(0).getInt(), plan.getColumn(1).getInt(),
                                    plan.getColumn(3).getText());
                    }
                } catch (const std::exception& e) {
                    std::printf("    (no plan: %s)\n", e.what());
                }
            }
        }
    }
}

void addStats(benchmark::internal::Benchmark* b) {
    b->Iterations(1)
        ->Repetitions(40)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("p95", p95);
}

BENCHMARK(BM_ListPage1)->Apply(addStats);
BENCHMARK(BM_ListPage50)->Apply(addStats);
BENCHMARK(BM_TypeFilter)->Apply(addStats);
BENCHMARK(BM_TagFilter)->Apply(addStats);
BENCHMARK(BM_SearchBefore)->DenseRange(0, int(kSearches.size()) - 1)->Apply(addStats)->Repetitions(3);
BENCHMARK(BM_SearchPage)->DenseRange(0, int(kSearches.size()) - 1)->Apply(addStats);
BENCHMARK(BM_SearchPageAndCount)->DenseRange(0, int(kSearches.size()) - 1)->Apply(addStats)->Repetitions(10);
BENCHMARK(BM_SearchPageAndBoundedCount)->DenseRange(0, int(kSearches.size()) - 1)->Apply(addStats);
BENCHMARK(BM_SearchFloor)->DenseRange(0, int(kSearches.size()) - 1)->Apply(addStats);
BENCHMARK(BM_SearchCountFloor)->DenseRange(0, int(kSearches.size()) - 1)->Apply(addStats)->Repetitions(3);
BENCHMARK(BM_CountNoteAllTypeBefore)->Apply(addStats)->Repetitions(10);
BENCHMARK(BM_CountNoteAllType)->Apply(addStats);
BENCHMARK(BM_CountFloor)->Apply(addStats);
BENCHMARK(BM_CountNoteListStartUp)->Apply(addStats);
BENCHMARK(BM_FindOfflineNotes)->Apply(addStats);
BENCHMARK(BM_NoteWriteThenShortWordTotal)->Apply(addStats);
BENCHMARK(BM_BuildSearchIndexOnUpgrade)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PulledPagePlainInsertFloor)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulledPageNoteHelper)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerWriteBackAgainstRowWrite)
    ->Arg(1)
    ->Arg(50)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Migrate50kFromVersion29)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gSpread =
        qgetenv("VORLEN_BENCH_CORPUS") == "even" ? bench::WordSpread::Even : bench::WordSpread::ByFrequency;
    gAnalyzed = qgetenv("VORLEN_BENCH_ANALYZE") != "0";
    std::printf("case: %s corpus, %s\n", bench::spreadName(gSpread),
                gAnalyzed ? "statistics written by ANALYZE" : "no statistics");
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    buildListStore();
    {
        // The in-memory index of short words is built off the UI thread when first asked for; the
        // figures are those of a store whose index is ready.
        const auto start = BenchClock::now();
        db::searchGramsOf(DBManager::instance())->waitUntilBuilt(*DBManager::instance().myDB());
        std::printf("search grams: built in %.0f ms, %.2f MB\n", msSince(start),
                    double(db::searchGramsOf(DBManager::instance())->memoryBytes()) / 1e6);
    }
    {
        // The same rows without the indexes added for search and counts.
        const QString path = DBManager::instance().filePath();
        const QString before = gHome->filePath("before.db");
        DBManager::instance().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        QFile::copy(path, before);
        gBefore = std::make_unique<SQLite::Database>(before.toStdString(), SQLite::OPEN_READWRITE);
        for (const char* drop :
             {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
              "DROP TRIGGER note_search_bi", "DROP TABLE note_search_terms", "DROP TABLE note_search_index",
              "DROP INDEX idx_note_user_time", "DROP INDEX idx_note_type_counts"}) {
            gBefore->exec(drop);
        }
        gBefore->exec("ANALYZE");
    }
    if (qgetenv("VORLEN_BENCH_PLANS") == "1") {
        printPlans();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gBefore.reset();
    DBManager::instance().close();
    return 0;
}
