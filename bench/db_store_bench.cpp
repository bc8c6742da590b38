// Note store figures: list queries on a 100,000-note store, storing a pulled page of 299
// notes against a plain prepared INSERT of the same rows, and migrating a 50,000-note store.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/typed/note_helper.h"

using namespace vorlen;
using vorlen::db::DBManager;
using vorlen::db::NoteListActionHelper;
using vorlen::db::NoteListFilter;

namespace {

constexpr int kNotes = 100000;
std::unique_ptr<QTemporaryDir> gHome;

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

// 100,000 notes of user u1: 10% with two append records, 3 tags each, 5% in the safety box.
void buildListStore() {
    openFresh("dev");
    auto& m = DBManager::instance();
    SQLite::Database& db = *m.myDB();
    const char* types[] = {"1", "2", "30", "4", "3", "5", "1", "1"};
    m.transaction([&] {
        SQLite::Statement note(
            db,
            "INSERT INTO TABLE_NOTE_LIST (id, unique_id, parent_id, userId, type, status, "
            "create_time, update_time, searchStr, attachment, is_vault, is_archive, is_top, "
            "is_collect, is_todo, folder_id) VALUES (?, ?, ?, 'u1', ?, 1, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?)");
        SQLite::Statement tag(db,
                              "INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId, action, status) VALUES "
                              "(?, ?, 'u1', 0, '1')");
        auto addNote = [&](const std::string& uid, const std::string& parent, int i,
                           const std::string& text) {
            note.reset();
            note.bind(1, uid);
            note.bind(2, uid);
            if (parent.empty()) {
                note.bind(3);
            } else {
                note.bind(3, parent);
            }
            note.bind(4, types[i % 8]);
            note.bind(5, std::to_string(1600000000 + i));
            note.bind(6, int64_t(1600000000 + i));
            note.bind(7, text);
            note.bind(8, i % 8 == 1 ? std::string("[{\"name\":\"photo") + std::to_string(i) + ".png\"}]"
                                    : std::string("[]"));
            note.bind(9, i % 20 == 0 ? 1 : 0);
            note.bind(10, i % 9 == 0 ? 1 : 0);
            note.bind(11, i % 11 == 0 ? 1 : 0);
            note.bind(12, i % 50);
            note.exec();
        };
        for (int i = 0; i < kNotes; ++i) {
            const std::string uid = "note" + std::to_string(i);
            addNote(uid, "", i, "word" + std::to_string(i % 1000) + " common text body " + std::to_string(i));
            for (int t = 0; t < 3; ++t) {
                tag.reset();
                tag.bind(1, uid);
                tag.bind(2, "tag" + std::to_string((i + t * 7) % 200));
                tag.exec();
            }
            if (i % 10 == 0) {
                for (int a = 0; a < 2; ++a) {
                    addNote(uid + "_a" + std::to_string(a), uid, i, "appendix rare" + std::to_string(i));
                }
            }
        }
        return db::DbResult::success();
    });
    m.execute("ANALYZE");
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
void BM_SearchOneWord(benchmark::State& s) {
    NoteListFilter f = page(1);
    f.searchText = "word123";
    runQuery(s, f);
}
void BM_SearchTwoWords(benchmark::State& s) {
    NoteListFilter f = page(1);
    f.searchText = "word123 rare5000";
    runQuery(s, f);
}
void BM_TagFilter(benchmark::State& s) {
    NoteListFilter f = page(1);
    f.tagName = "tag17";
    runQuery(s, f);
}
void BM_CountNoteAllType(benchmark::State& s) {
    for (auto _ : s) {
        auto c = NoteListActionHelper::instance().countNoteAllType({}, "u1");
        benchmark::DoNotOptimize(c);
    }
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
    int round = 0;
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
    int round = 1000000;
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
BENCHMARK(BM_SearchOneWord)->Apply(addStats);
BENCHMARK(BM_SearchTwoWords)->Apply(addStats);
BENCHMARK(BM_TagFilter)->Apply(addStats);
BENCHMARK(BM_CountNoteAllType)->Apply(addStats);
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
BENCHMARK(BM_Migrate50kFromVersion29)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    buildListStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBManager::instance().close();
    return 0;
}
