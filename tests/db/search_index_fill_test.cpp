// A store made before the search index gets it filled between the event loop's turns: searches
// and counts meanwhile answer what the plain statement over every row answers, writes made during
// the fill reach the index once, and a fill stopped or killed anywhere resumes on the next open
// with every row indexed exactly once.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <random>

#include "../../bench/bench_corpus.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "db/search_index_fill.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::NoteListActionHelper;
using vorlen::db::NoteListFilter;
using vorlen::test::StoreTest;

namespace {

constexpr int kNotes = 1500;

class SearchIndexFillTest : public StoreTest {
protected:
    // Generated notes of "u1" (with append records), then the store made as one from before the
    // search index, closed.
    void writeOldStore(int notes) {
        auto& m = store();
        bench::fillCorpus(*m.myDB(), "u1", notes, 20261219, bench::WordSpread::Even);
        makeOld(m);
    }
    static void makeOld(db::DBManager& m) {
        for (const char* drop :
             {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
              "DROP TRIGGER note_search_bi", "DROP TABLE note_search_terms", "DROP TABLE note_search_index",
              "DROP TABLE note_search_fill"}) {
            ASSERT_TRUE(m.execute(QString::fromLatin1(drop)).ok()) << drop;
        }
        m.close();
    }
    db::SearchIndexFill* fill() { return store().searchIndexFill(); }
    bool filling() {
        db::SearchIndexFill* f = fill();
        return f && f->running();
    }
    // The rows the store still has to fill: (filled_to, fill_to], or nothing.
    std::optional<std::pair<qint64, qint64>> waiting() {
        const auto rows =
            store().selectSql(QStringLiteral("SELECT filled_to, fill_to FROM note_search_fill"));
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return std::pair{rows.first().value("filled_to").toLongLong(),
                         rows.first().value("fill_to").toLongLong()};
    }

    // The index against one made at once from the rows it should hold (every row but those still
    // waiting): the same trigrams at the same places, none twice, none missing. The fill is held
    // meanwhile (its writer thread would go on between the two reads) and goes on after.
    // Once the fill is over, the index merges as it usually does (its defaults when not set).
    void expectUsualMergeSettings() {
        const auto options = store().selectSql(QStringLiteral(
            "SELECT k, v FROM note_search_index_config WHERE k IN ('automerge', 'crisismerge')"));
        QMap<QString, int> kept;
        for (const auto& row : options) {
            kept[row.value("k").toString()] = row.value("v").toInt();
        }
        EXPECT_EQ(kept.value("automerge", 4), 4);
        EXPECT_EQ(kept.value("crisismerge", 16), 16);
    }
    void expectIndexedOnce() {
        const bool held = filling();
        if (held) {
            fill()->stop();
        }
        checkIndexedOnce();
        if (held) {
            EXPECT_TRUE(fill()->start() || !waiting()) << "the fill goes on";
        }
    }
    void checkIndexedOnce() {
        const auto w = waiting();
        const qint64 from = w ? w->first : 0;
        const qint64 to = w ? w->second : 0;
        auto& m = store();
        for (const char* made :
             {"CREATE VIRTUAL TABLE temp.check_index USING fts5(body, tokenize='trigram', content='')",
              "CREATE VIRTUAL TABLE temp.check_terms USING fts5vocab(temp, check_index, instance)"}) {
            ASSERT_TRUE(m.execute(QString::fromLatin1(made)).ok()) << made;
        }
        ASSERT_TRUE(m.execute(QStringLiteral("INSERT INTO temp.check_index(rowid, body) SELECT auto_id, "
                                             "coalesce(searchStr, '') || char(1, 1) || coalesce(attachment, "
                                             "'') || char(1, 1) FROM TABLE_NOTE_LIST WHERE NOT (auto_id > ? "
                                             "AND auto_id <= ?)"),
                              {from, to})
                        .ok());
        const auto rows = m.selectSql(QStringLiteral(
            "SELECT (SELECT count(*) FROM note_search_terms) AS kept, (SELECT count(*) FROM "
            "temp.check_terms) AS wanted, (SELECT count(*) FROM (SELECT term, doc, offset FROM "
            "note_search_terms EXCEPT SELECT term, doc, offset FROM temp.check_terms)) AS extra, (SELECT "
            "count(*) FROM (SELECT term, doc, offset FROM temp.check_terms EXCEPT SELECT term, doc, offset "
            "FROM note_search_terms)) AS missing, (SELECT count(DISTINCT doc) FROM note_search_terms) AS "
            "docs"));
        ASSERT_EQ(rows.size(), 1);
        const db::RowMap& r = rows.first();
        EXPECT_GT(r.value("wanted").toLongLong(), 0);
        EXPECT_EQ(r.value("kept").toLongLong(), r.value("wanted").toLongLong()) << "a row is indexed twice";
        EXPECT_EQ(r.value("extra").toLongLong(), 0) << "the index holds text no row has";
        EXPECT_EQ(r.value("missing").toLongLong(), 0) << "a row's text is missing from the index";
        for (const char* drop : {"DROP TABLE temp.check_terms", "DROP TABLE temp.check_index"}) {
            ASSERT_TRUE(m.execute(QString::fromLatin1(drop)).ok()) << drop;
        }
    }

    // A page and the exact count of each text, as the notes page asks for them.
    QList<QPair<QList<qint64>, qint64>> answers(const QStringList& texts) {
        QList<QPair<QList<qint64>, qint64>> out;
        for (const QString& t : texts) {
            NoteListFilter f;
            f.page = 1;
            f.pageSize = 60;
            f.searchText = t;
            f.is_archive = true;
            QList<qint64> ids;
            for (const auto& item : NoteListActionHelper::instance().queryNoteList(f)) {
                ids.append(item.row.value("auto_id").toLongLong());
            }
            out.append({ids, NoteListActionHelper::instance().countNoteList(f)});
        }
        return out;
    }
    const QStringList kTexts = {"budget", "会议", "sync merge", "笔记", "a", "team plan", "zzfill"};
};

// The fill stopped midway (the store closed between two slices), reopened, and written to on both
// sides of where it stopped: every search meanwhile answers as the finished index does, and at the
// end every row is indexed once with its current text.
TEST_F(SearchIndexFillTest, AFillStoppedMidwayResumesAndIndexesEveryRowOnce) {
    writeOldStore(kNotes);
    ASSERT_TRUE(filling()) << "the open starts the fill of the rows stored before the index";
    const qint64 total = fill()->progress().total;
    EXPECT_GE(total, kNotes);
    ASSERT_TRUE(test::waitUntil([&] { return fill()->progress().filled >= total / 3; }, 60000));
    ASSERT_TRUE(filling()) << "the fill should still be under way";
    store().close();

    ASSERT_TRUE(filling()) << "the next open goes on with the fill";
    // Held while the rows on both sides of where it stands are written.
    fill()->stop();
    const auto stopped = waiting();
    ASSERT_TRUE(stopped);
    EXPECT_GT(stopped->first, 0) << "what was filled stays filled";
    EXPECT_GT(fill()->progress().filled, 0);
    expectIndexedOnce();

    // Writes on both sides of where the fill stands, while it goes on.
    auto& m = store();
    const qint64 at = stopped->first;
    for (const qint64 row : {at / 2, at, at + 1, (at + stopped->second) / 2, stopped->second}) {
        ASSERT_TRUE(m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = 'zzfill ' || searchStr "
                                             "WHERE auto_id = ?"),
                              {row})
                        .ok());
    }
    ASSERT_TRUE(m.execute(QStringLiteral("DELETE FROM TABLE_NOTE_LIST WHERE auto_id IN (?, ?)"),
                          {at / 3, (at + stopped->second) / 3 * 2})
                    .ok());
    // A row replaced under its own row id on each side, and a new note.
    for (const qint64 row : {at / 4, stopped->second - 1}) {
        ASSERT_TRUE(
            m.execute(QStringLiteral("INSERT OR REPLACE INTO TABLE_NOTE_LIST (auto_id, unique_id, userId, "
                                     "status, type, create_time, searchStr) SELECT auto_id, unique_id, "
                                     "userId, 1, type, create_time, 'zzfill replaced' FROM "
                                     "TABLE_NOTE_LIST WHERE auto_id = ?"),
                      {row})
                .ok());
    }
    ASSERT_TRUE(m.insertNote("TABLE_NOTE_LIST", db::RowMap{{"id", "late"},
                                                           {"unique_id", "late"},
                                                           {"userId", "u1"},
                                                           {"status", 1},
                                                           {"type", "1"},
                                                           {"create_time", "1999999999"},
                                                           {"searchStr", "zzfill late note"}})
                    .ok());
    ASSERT_TRUE(fill()->start());
    ASSERT_TRUE(filling());
    const auto during = answers(kTexts);
    EXPECT_GT(during[6].second, 0) << "the words written during the fill are found";
    expectIndexedOnce();

    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 120000));
    EXPECT_FALSE(waiting()) << "no row waits once the fill is done";
    EXPECT_EQ(fill()->progress().filled, fill()->progress().total);
    expectIndexedOnce();
    EXPECT_EQ(answers(kTexts), during) << "the finished index answers what the rows answered";

    // A second open finds nothing to fill and changes nothing.
    store().close();
    EXPECT_EQ(store().searchIndexFill(), nullptr);
    expectIndexedOnce();
}

// Notes saved one after another while the fill runs, on rows it has and has not reached: each save
// takes the file's write lock between the writer thread's slices, and the fill still ends with
// every row indexed once with its saved text.
TEST_F(SearchIndexFillTest, SavesWhileTheFillRunsGoThroughAndTheFillEnds) {
    writeOldStore(kNotes);
    ASSERT_TRUE(filling());
    const qint64 total = fill()->progress().total;
    auto& m = store();
    int saves = 0;
    for (; saves < 3000 && filling(); ++saves) {
        ASSERT_TRUE(m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = 'zzfill ' || searchStr "
                                             "WHERE auto_id = ?"),
                              {qint64(1 + (saves * 7919) % total)})
                        .ok())
            << "save " << saves;
        QCoreApplication::processEvents();
    }
    EXPECT_GT(saves, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 120000)) << "the fill ends";
    EXPECT_FALSE(waiting());
    expectIndexedOnce();
}

// A fill with every row in and merges left (as a kill or a close during its last steps leaves it):
// the next open runs the merges while searches already ask the index, and they end with the index
// merging as usual again and every row indexed once.
TEST_F(SearchIndexFillTest, MergesLeftAfterTheRowsRunWhileSearchesAskTheIndex) {
    writeOldStore(600);
    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 60000));
    const auto answered = answers(kTexts);
    auto& m = store();
    for (const char* held :
         {"INSERT INTO note_search_index(note_search_index, rank) VALUES ('automerge', 0)",
          "INSERT INTO note_search_index(note_search_index, rank) VALUES ('crisismerge', 1000)",
          "INSERT INTO note_search_fill (id, filled_to, fill_to) SELECT 1, max(auto_id), max(auto_id) FROM "
          "TABLE_NOTE_LIST"}) {
        ASSERT_TRUE(m.execute(QString::fromLatin1(held)).ok()) << held;
    }
    // Saves one by one, each a segment of its own for the merges to take in.
    for (qint64 row = 1; row <= 40; ++row) {
        ASSERT_TRUE(m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = searchStr || ' zzfill' "
                                             "WHERE auto_id = ?"),
                              {row * 7})
                        .ok());
    }
    const auto saved = answers(kTexts);
    EXPECT_GT(saved[6].second, 0);
    m.close();

    ASSERT_TRUE(filling()) << "the open goes on with the merges";
    EXPECT_FALSE(fill()->indexing()) << "no row waits";
    EXPECT_FALSE(db::SearchIndexFill::pending(*store().myDB())) << "searches ask the index";
    EXPECT_EQ(answers(kTexts), saved);
    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 60000)) << "the merges end";
    EXPECT_FALSE(waiting());
    expectUsualMergeSettings();
    expectIndexedOnce();
    EXPECT_EQ(answers(kTexts), saved);
    EXPECT_EQ(answered[6].second, 0) << "the saved word was in no note before";
}

// Counts of words looked up in the trigram index wait for the fill: until it is done the in-memory
// count answers nothing for them, and the statement counts every row.
TEST_F(SearchIndexFillTest, CountsDuringTheFillCountEveryRow) {
    writeOldStore(400);
    ASSERT_TRUE(filling());
    // Held while the in-memory index is built, so that rows still wait when it reads the file.
    fill()->stop();
    db::searchGramsOf(store())->waitUntilBuilt(*store().myDB());
    NoteListFilter f;
    // Two words written together now and then: too rare for the in-memory index to keep its bits.
    f.searchText = QStringLiteral("会议笔记");
    f.is_archive = true;
    ASSERT_FALSE(db::searchGramsOf(store())->rowsHolding(f.searchText.toUtf8()));
    EXPECT_FALSE(db::countNoteListInMemory(f)) << "the index lacks rows: the statement counts";
    const qint64 during = NoteListActionHelper::instance().countNoteList(f);
    EXPECT_GT(during, 0);
    ASSERT_TRUE(fill()->start());
    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 60000));
    // The fill's commits came through the writer thread's connection: the in-memory index is read
    // again from the file before it answers.
    std::optional<qint64> after;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            after = db::countNoteListInMemory(f);
            return after.has_value();
        },
        60000))
        << "once filled, the index answers";
    EXPECT_EQ(*after, during);
}

// A store of the landed layout: the index whole and its triggers without the fill's test. The open
// makes today's triggers, finds nothing to fill, and writes keep the index exact.
TEST_F(SearchIndexFillTest, AnIndexFromBeforeTheFillIsKeptWhole) {
    auto& m = store();
    bench::fillCorpus(*m.myDB(), "u1", 300, 7, bench::WordSpread::Even);
    for (const char* step :
         {"DROP TRIGGER note_search_ai", "DROP TABLE note_search_fill",
          "CREATE TRIGGER note_search_ai AFTER INSERT ON TABLE_NOTE_LIST BEGIN INSERT INTO "
          "note_search_index(rowid, body) VALUES (new.auto_id, coalesce(new.searchStr, '') || char(1, 1) || "
          "coalesce(new.attachment, '') || char(1, 1)); END"}) {
        ASSERT_TRUE(m.execute(QString::fromLatin1(step)).ok()) << step;
    }
    m.close();
    EXPECT_EQ(store().searchIndexFill(), nullptr);
    const auto trigger = store().selectSql(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'note_search_ai'"));
    ASSERT_EQ(trigger.size(), 1);
    EXPECT_TRUE(trigger.first().value("sql").toString().contains("note_search_fill"));
    ASSERT_TRUE(
        store()
            .execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = 'x' WHERE auto_id % 5 = 0"))
            .ok());
    expectIndexedOnce();
}

}  // namespace

// The process the kill test kills: opens the old store as the program does and runs its event loop.
TEST(SearchIndexFillCrashEntry, DISABLED_Run) {
    const QString folder = qEnvironmentVariable("VORLEN_FILL_FOLDER");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "run by the kill test only";
    }
    test::ServicesFixture program(AppEnvironment::test, folder);
    program.services.makeCurrent();
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    auto& m = db::DBManager::instance();
    ASSERT_NE(m.myDB(), nullptr);
    std::printf("ready %d\n", m.searchIndexFill() && m.searchIndexFill()->running() ? 1 : 0);
    std::fflush(stdout);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// SIGKILL at random moments of the fill, then reopened as the program opens it: the file is whole,
// the rows filled so far are each indexed once, and the fill ends with every row indexed once.
TEST_F(SearchIndexFillTest, AFillKilledAnywhereResumesWithEveryRowIndexedOnce) {
    writeOldStore(kNotes);
    store().close();
    const QString folder = home->path() + QStringLiteral("/tavo");
    std::mt19937 rng(20261219);
    int killedMidway = 0;
    for (int run = 0; run < 6; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("VORLEN_FILL_FOLDER"), folder);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray out;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, &child,
                         [&] { out += child.readAllStandardOutput(); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SearchIndexFillCrashEntry.DISABLED_Run"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(test::waitUntil([&] { return out.contains("ready"); }, 30000)) << "run " << run;
        QTest::qWait(std::uniform_int_distribution<int>(0, 150)(rng));
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        killedMidway += out.contains("ready 1") ? 1 : 0;

        const auto check = store().select(QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(check.has_value()) << "run " << run;
        ASSERT_EQ(check->value(0).value(QStringLiteral("integrity_check")).toString(), "ok") << "run " << run;
        expectIndexedOnce();
        store().close();
    }
    EXPECT_GT(killedMidway, 0) << "no kill landed while the fill ran";
    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 120000));
    expectIndexedOnce();
    // The fill merges in steps of its own; once over, the index merges as usual again.
    expectUsualMergeSettings();
    EXPECT_FALSE(waiting()) << "nothing is left to fill";
}
