// A library kept from before the search index opens with its index being filled between the
// window's turns: the notes page says how far the fill is, a search typed meanwhile is answered
// from the rows themselves, and the same search after the fill gives the same notes and total.

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "../../bench/bench_corpus.h"
#include "app/notes_page_fixture.h"
#include "db/db_manager.h"
#include "db/search_index_fill.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"

using namespace vorlen;

namespace {

// Enough rows that the fill takes many slices, so the window is up before it ends.
constexpr int kNotes = 4000;

}  // namespace

class SearchDuringIndexFillTest : public NotesPageWiringTest {
protected:
    /// The signed-in user's store written as one kept from before the search index, then closed:
    /// the window's open finds the index missing and fills it.
    void writeStoreFromBeforeTheIndex() {
        auto& store = db::DBManager::instance();
        SQLite::Database* db = store.myDB();
        ASSERT_NE(db, nullptr);
        bench::fillCorpus(*db, "u1", kNotes, 20261219, bench::WordSpread::Even);
        for (const char* drop :
             {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
              "DROP TRIGGER note_search_bi", "DROP TABLE note_search_terms", "DROP TABLE note_search_index",
              "DROP TABLE note_search_fill"}) {
            ASSERT_TRUE(store.execute(QString::fromLatin1(drop)).ok()) << drop;
        }
        store.close();
    }
    QLineEdit* searchField() {
        auto* box = parts().page->leftPanel()->findChild<notes::SearchInputView*>();
        return box ? box->field() : nullptr;
    }
    QLabel* fillLine() { return parts().page->findChild<QLabel*>(QStringLiteral("searchIndexFillLine")); }
    void search(const QString& text) {
        QLineEdit* field = searchField();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    /// The listed notes once the list answers a search for `word`: its page is in and its total
    /// is not the whole library's.
    QStringList listedFor(const QString& word) {
        notes::ContentController* c = parts().controller;
        const bool answered = test::waitUntil(
            [&] {
                return c->searchText() == word && !c->contentList().isEmpty() && c->totalCount() > 0 &&
                       c->totalCount() < kNotes;
            },
            30000);
        EXPECT_TRUE(answered) << "the list answers the search for " << word.toStdString() << ": "
                              << c->totalCount() << " of " << kNotes;
        EXPECT_TRUE(settled());
        return listed();
    }
};

TEST_F(SearchDuringIndexFillTest, ASearchWhileTheIndexFillsAnswersWhatTheFilledIndexAnswers) {
    signIn();
    writeStoreFromBeforeTheIndex();
    start();
    notes::ContentController* c = parts().controller;
    ASSERT_TRUE(test::waitUntil([&] { return fillLine() && fillLine()->isVisible(); }, 30000))
        << "the notes page says the index is being filled";
    EXPECT_TRUE(fillLine()->text().startsWith(QStringLiteral("正在建立搜索索引")))
        << fillLine()->text().toStdString();
    // Held between two slices, the fill stays where it is while the reader searches.
    db::SearchIndexFill* fill = db::DBManager::instance().searchIndexFill();
    ASSERT_NE(fill, nullptr);
    fill->stop();
    ASSERT_TRUE(db::SearchIndexFill::pending(*db::DBManager::instance().myDB()));
    network.setUp(false);

    const QString word = QStringLiteral("budget");
    search(word);
    const QStringList during = listedFor(word);
    ASSERT_EQ(during.size(), 60) << "a word in many notes fills the first page";
    EXPECT_TRUE(fillLine()->isVisible());
    EXPECT_TRUE(db::SearchIndexFill::pending(*db::DBManager::instance().myDB()))
        << "the answer came while rows still waited for the index";

    // The fill goes on to its end; the line goes.
    ASSERT_TRUE(fill->start());
    ASSERT_TRUE(test::waitUntil([&] { return !fillLine()->isVisible(); }, 120000))
        << "the line goes once every row is indexed";
    ASSERT_FALSE(db::SearchIndexFill::pending(*db::DBManager::instance().myDB()));

    search(QString());
    ASSERT_TRUE(test::waitUntil([&] { return c->searchText().isEmpty(); }, 30000));
    search(word);
    const QStringList after = listedFor(word);
    EXPECT_EQ(after, during) << "the first page is the same notes in the same order";
}
