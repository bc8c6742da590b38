// The plans of the list's and the search's statements hold whatever statistics the store keeps:
// on a store where no note has append records, ANALYZE writes statistics that say every row shares
// one parent value, and a look-up of a note's records taken at their word reads the whole table for
// each note tested. Every statement the helper runs is traced and its plan read back.
#include <sqlite3.h>

#include <QSet>

#include <cctype>
#include <functional>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../bench/bench_corpus.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::NoteListActionHelper;
using vorlen::db::NoteListFilter;
using vorlen::test::StoreTest;

namespace {

constexpr int kNotes = 3000;

struct PlanRow {
    int id = 0;
    int parent = 0;
    std::string detail;
};

class SearchPlanTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        bench::fillCorpus(*store().myDB(), "u1", kNotes, 20261218, bench::WordSpread::Even);
        // The in-memory index answers most totals; the statements are what the test reads.
        db::searchGramsOf(store())->waitUntilBuilt(*store().myDB());
    }

    // The distinct statements the store's connection prepares and runs in `fn`.
    std::set<std::string> statementsOf(const std::function<void()>& fn) {
        std::set<std::string> seen;
        sqlite3* handle = store().myDB()->getHandle();
        sqlite3_trace_v2(
            handle, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* p, void*) {
                const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
                if (text) {
                    static_cast<std::set<std::string>*>(ctx)->insert(text);
                }
                return 0;
            },
            &seen);
        fn();
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        return seen;
    }

    std::vector<PlanRow> planOf(const std::string& sql) {
        std::vector<PlanRow> rows;
        SQLite::Statement st(*store().myDB(), "EXPLAIN QUERY PLAN " + sql);
        while (st.executeStep()) {
            rows.push_back({st.getColumn(0).getInt(), st.getColumn(1).getInt(), st.getColumn(3).getString()});
        }
        return rows;
    }

    // A scan inside a correlated subquery (run once per row of the outer statement), a scan of the
    // notes' table with no index at all, or a page of few candidates read through every note of the
    // user: what the failure looks like, empty if none.
    std::string scanPerRow(const std::string& sql) {
        const std::vector<PlanRow> plan = planOf(sql);
        std::map<int, const PlanRow*> byId;
        for (const PlanRow& r : plan) {
            byId[r.id] = &r;
        }
        for (const PlanRow& r : plan) {
            if (r.detail.rfind("SCAN ", 0) != 0 && r.detail.rfind("SEARCH n1 ", 0) != 0) {
                continue;
            }
            // The notes' and tags' tables under the names the statements give them.
            static const std::set<std::string> kStoreTables = {
                "TABLE_NOTE_LIST", "TABLE_BLOCK_TAG", "n", "n1", "n2", "a", "p", "t0", "t1", "t2"};
            const size_t from = r.detail.find(' ') + 1;
            const std::string table = r.detail.substr(from, r.detail.find(' ', from) - from);
            if (!kStoreTables.count(table)) {
                continue;
            }
            const bool bare = r.detail.find(" USING ") == std::string::npos;
            // A page of few candidates reads them by row id, never every note of the user.
            const size_t ids = sql.find("AND n1.auto_id IN (");
            const bool named = ids != std::string::npos &&
                               (sql.compare(ids + 19, 6, "WITH c") == 0 || std::isdigit(sql[ids + 19]));
            const bool candidatesWalked = sql.rfind("SELECT n1.* ", 0) == 0 && named &&
                                          r.detail.rfind("SEARCH n1 USING", 0) == 0 &&
                                          r.detail.find("INTEGER PRIMARY KEY") == std::string::npos;
            bool correlated = false;
            for (int at = r.parent; at != 0 && byId.count(at); at = byId[at]->parent) {
                correlated = correlated || byId[at]->detail.rfind("CORRELATED", 0) == 0;
            }
            const bool scan = r.detail.rfind("SCAN ", 0) == 0;
            if ((scan && (correlated || bare)) || candidatesWalked) {
                std::string shown;
                for (const PlanRow& p : plan) {
                    shown += "\n  " + std::to_string(p.id) + "<" + std::to_string(p.parent) + " " + p.detail;
                }
                return r.detail + " in:" + shown;
            }
        }
        return {};
    }

    NoteListFilter search(const QString& text) {
        NoteListFilter f;
        f.page = 1;
        f.pageSize = 60;
        f.is_archive = true;
        f.searchText = text;
        return f;
    }

    // What the notes page runs for a filter: its first page, whether another page exists, the
    // exact total and the left panel's counts.
    void runPage(const NoteListFilter& f) {
        auto& helper = NoteListActionHelper::instance();
        (void)helper.queryNoteList(f);
        (void)helper.countNoteList(f, 61);
        (void)helper.countNoteList(f);
        (void)helper.countNoteAllType(f, QStringLiteral("u1"));
    }
};

// Common Latin words (about a third of the notes each), common Chinese words, two words, a word the
// trigram index narrows to a few notes, one no note holds, and a tag: before and after ANALYZE, no
// statement reads the table once per note.
TEST_F(SearchPlanTest, NoStatementScansPerRowWithOrWithoutStatistics) {
    std::vector<NoteListFilter> filters;
    for (const char* text : {"sync", "merge", "not", "笔记", "会议", "merge sync", "team plan", "budget 报告",
                             "deadline", "zq", "s", "记"}) {
        filters.push_back(search(QString::fromUtf8(text)));
    }
    NoteListFilter tagged = search(QString());
    tagged.tagName = QStringLiteral("读书");
    filters.push_back(tagged);
    NoteListFilter taggedSearch = search(QStringLiteral("sync"));
    taggedSearch.tagNames = QStringList{QStringLiteral("工作"), QStringLiteral("读书")};
    filters.push_back(taggedSearch);

    std::vector<std::vector<qint64>> pagesBefore;
    for (const bool analyzed : {false, true}) {
        if (analyzed) {
            ASSERT_TRUE(store().execute(QStringLiteral("ANALYZE")).ok());
            const auto stats = store().select(
                QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_note_parent_id'"));
            ASSERT_TRUE(stats && !stats->isEmpty()) << "ANALYZE wrote no statistics for the parent index";
        }
        for (size_t i = 0; i < filters.size(); ++i) {
            const NoteListFilter& f = filters[i];
            const auto statements = statementsOf([&] { runPage(f); });
            ASSERT_FALSE(statements.empty());
            for (const std::string& sql : statements) {
                if (sql.rfind("SELECT", 0) != 0 && sql.rfind("WITH", 0) != 0) {
                    continue;  // pragmas and writes of the in-memory index's bookkeeping
                }
                EXPECT_EQ(scanPerRow(sql), "") << (analyzed ? "with" : "without") << " statistics, \""
                                               << f.searchText.toStdString() << "\": " << sql;
            }
            // The same page either way.
            std::vector<qint64> ids;
            for (const auto& item : NoteListActionHelper::instance().queryNoteList(f)) {
                ids.push_back(item.row.value(QStringLiteral("auto_id")).toLongLong());
            }
            if (analyzed) {
                EXPECT_EQ(ids, pagesBefore[i]) << f.searchText.toStdString();
            } else {
                pagesBefore.push_back(ids);
            }
        }
    }
    // The common words fill their page: the plans above were read on real work.
    EXPECT_EQ(pagesBefore[0].size(), 60u);
    EXPECT_EQ(pagesBefore[3].size(), 60u);
}

}  // namespace
