// A store from before the search index, opened by the composed window: the index is filled while the
// window answers, the notes page says so in a line above the list, and a search made meanwhile
// lists every note holding the word, as it does once the fill is done.
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "../../bench/bench_corpus.h"
#include "app/notes_page_fixture.h"
#include "db/db_manager.h"
#include "db/search_index_fill.h"
#include "notes/search/ui/search_input_view.h"

namespace {

constexpr int kNotes = 15000;

class SearchIndexFillPageTest : public NotesPageWiringTest {
protected:
    // The program's store file with generated notes of "u1", laid out as before the search index;
    // every 300th top-level note holds a rare word.
    void writeOldStore() {
        db::DBManager seed(home->path() + QStringLiteral("/tavo"));
        seed.setNewStoreHook({});
        seed.setChangeListener({});
        ASSERT_NE(seed.myDB(), nullptr) << seed.lastOpenError().toStdString();
        for (const char* drop :
             {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
              "DROP TRIGGER note_search_bi", "DROP TABLE note_search_terms", "DROP TABLE note_search_index",
              "DROP TABLE note_search_fill"}) {
            ASSERT_TRUE(seed.execute(QString::fromLatin1(drop)).ok()) << drop;
        }
        bench::fillCorpus(*seed.myDB(), "u1", kNotes, 20261219, bench::WordSpread::Even);
        ASSERT_TRUE(
            seed.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = searchStr || ' zzrare' WHERE "
                                        "auto_id % 300 = 7 AND (parent_id IS NULL OR parent_id = '') AND "
                                        "is_archive = 0 AND is_vault = 0"))
                .ok());
        // What a search of the word must list, read from the rows themselves.
        const auto rows = seed.selectSql(QStringLiteral(
            "SELECT unique_id FROM TABLE_NOTE_LIST WHERE searchStr LIKE '%zzrare%' AND (parent_id IS NULL "
            "OR parent_id = '') AND status = 1 AND is_archive = 0 AND is_vault = 0"));
        for (const auto& r : rows) {
            rare.append(r.value("unique_id").toString());
        }
        rare.sort();
        seed.close();
    }
    QLabel* fillLine() { return parts().page->findChild<QLabel*>(QStringLiteral("searchIndexFillLine")); }
    bool filling() {
        db::SearchIndexFill* f = db::DBManager::instance().searchIndexFill();
        return f && f->running();
    }
    QStringList listedSorted() const {
        QStringList ids = listed();
        ids.sort();
        return ids;
    }
    void search(const QString& text) {
        auto* box = parts().page->leftPanel()->findChild<notes::SearchInputView*>();
        ASSERT_NE(box, nullptr);
        QLineEdit* field = box->field();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    QStringList rare;
};

TEST_F(SearchIndexFillPageTest, ASearchDuringTheFillListsEveryNoteAndTheLineGoesWhenItEnds) {
    writeOldStore();
    ASSERT_GT(rare.size(), 20);
    ASSERT_LT(rare.size(), 60) << "the notes of the word fit on the first page";
    signIn();
    start();
    ASSERT_NE(fillLine(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return fillLine()->isVisible(); }, 15000))
        << "the page shows the fill while it runs";
    EXPECT_TRUE(fillLine()->text().startsWith(QStringLiteral("正在建立搜索索引")))
        << fillLine()->text().toStdString();
    ASSERT_TRUE(filling());

    // Offline, the search box searches the store.
    network.setUp(false);
    search(QStringLiteral("zzrare"));
    ASSERT_TRUE(test::waitUntil([&] { return listedSorted() == rare; }, 30000))
        << listed().size() << " listed of " << rare.size();
    EXPECT_TRUE(filling()) << "the search was answered before the index held every note";
    EXPECT_TRUE(fillLine()->isVisible());

    ASSERT_TRUE(test::waitUntil([&] { return !filling(); }, 180000)) << "the fill ends";
    EXPECT_TRUE(test::waitUntil([&] { return !fillLine()->isVisible(); }, 5000)) << "the line goes with it";
    // The same search through the finished index, after one that finds nothing.
    search(QStringLiteral("zzrarezz"));
    ASSERT_TRUE(test::waitUntil([&] { return listed().isEmpty(); }, 30000)) << listed().size();
    search(QStringLiteral("zzrare"));
    EXPECT_TRUE(test::waitUntil([&] { return listedSorted() == rare; }, 30000)) << listed().size();
}

}  // namespace
