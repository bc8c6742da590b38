// Local pages of the shown list, read from the store as the program opens it.
#include <QCoreApplication>

#include "db/note_search_grams.h"
#include "db/note_store_reader.h"
#include "notes_fixture.h"

using namespace vorlen;
using notes::ContentController;

using PagingTest = test::NotesTest;

TEST_F(PagingTest, SixtyOneNotesLoadAsSixtyThenOneThenNoMore) {
    for (int i = 0; i < 61; ++i) {
        storeNote(QStringLiteral("n%1").arg(i), 1700000000 + i);
    }
    controller->refreshPage();
    ASSERT_EQ(controller->contentList().size(), 60);
    EXPECT_EQ(controller->totalCount(), 61);
    EXPECT_EQ(controller->contentList().first().unique_id, "n60") << "newest first";
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::success);
    ASSERT_EQ(controller->contentList().size(), 61);
    EXPECT_EQ(controller->contentList().last().unique_id, "n0");
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::noMore);
    EXPECT_EQ(controller->contentList().size(), 61);
}

TEST_F(PagingTest, EmptyStoreAnswersNoMoreAtOnce) {
    controller->refreshPage();
    EXPECT_TRUE(controller->contentList().isEmpty());
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::noMore);
}

TEST_F(PagingTest, SearchWordsMatchLiterallyAndOrderByFirstMatchingWord) {
    storeNote("pct", 1700000001, {{"searchStr", "50%_off sale"}});
    storeNote("pctlike", 1700000002, {{"searchStr", "500 offers"}});
    storeNote("quote", 1700000003, {{"searchStr", "say '; DROP TABLE x"}});
    storeNote("second", 1700000009, {{"searchStr", "only beta"}});
    storeNote("first", 1700000004, {{"searchStr", "alpha here"}});
    auto ids = [this] {
        QStringList out;
        for (const auto& n : controller->contentList()) {
            out.append(*n.unique_id);
        }
        return out;
    };
    isOnline = false;  // the local store only
    controller->setSearchBoxText("50%_off");
    controller->refreshPage();
    EXPECT_EQ(ids(), QStringList{"pct"});
    controller->setSearchBoxText("'; DROP TABLE");
    controller->refreshPage();
    EXPECT_EQ(ids(), QStringList{"quote"});
    EXPECT_EQ(noteCount(), 5);
    controller->setSearchBoxText("alpha beta");
    controller->refreshPage();
    EXPECT_EQ(ids(), (QStringList{"first", "second"})) << "first word's matches first, though older";
}

// A search's total is counted on the store's reader (for a text the in-memory index does not take:
// longer than the strings it keeps and no word of letters; a word's total is there once the index
// is built in the background, at a moment no test can pin): the page knows at once whether another
// page exists, the exact total follows, and a total counted for a load that a reset replaced is
// dropped.
TEST_F(PagingTest, ASearchsTotalFollowsFromTheReaderAndALateOneIsDropped) {
    for (int i = 0; i < 130; ++i) {
        storeNote(QStringLiteral("n%1").arg(i), 1700000000 + i,
                  {{"searchStr", i < 100 ? QStringLiteral("会议 \"alphabetagammadelta\" %1").arg(i)
                                         : QStringLiteral("其他")}});
    }
    db::NoteStoreReader reader(store());
    makeController(&reader);
    isOnline = false;
    controller->setSearchBoxText("\"alphabetagammadelta\"");
    controller->refreshPage();
    ASSERT_EQ(controller->contentList().size(), 60);
    EXPECT_EQ(controller->totalCount(), 61) << "counted only far enough to know another page exists";
    ASSERT_TRUE(test::waitUntil([&] { return controller->totalCount() == 100; }, 30000));
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::success);
    EXPECT_EQ(controller->contentList().size(), 100);
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::noMore);

    controller->setSearchBoxText("\"alphabetagammadelta\"");
    controller->refreshPage();
    EXPECT_EQ(controller->totalCount(), 61);
    controller->resetPage(false);
    // The reader runs its statements in turn: once a later one is done, the search's is too.
    reader.total({QStringLiteral("SELECT 1 AS total"), {}}).waitForFinished();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(controller->totalCount(), 0) << "the reset's total stays";
}

// Listing and scrolling a large store never counts all of it on the UI thread: a page counts only
// far enough to know whether another exists, the exact total follows from the reader, and paging
// still ends at the last note with every note listed once.
TEST_F(PagingTest, APageCountsAsFarAsTheNextOneAndTheExactTotalFollows) {
    for (int i = 0; i < 130; ++i) {
        storeNote(QStringLiteral("n%1").arg(i), 1700000000 + i);
    }
    db::NoteStoreReader reader(store());
    makeController(&reader);
    controller->refreshPage();
    ASSERT_EQ(controller->contentList().size(), 60);
    EXPECT_EQ(controller->totalCount(), 61) << "the first page counts as far as the next one";
    ASSERT_TRUE(test::waitUntil([&] { return controller->totalCount() == 130; }, 30000));
    storeNote(QStringLiteral("older"), 1600000000);
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::success);
    ASSERT_EQ(controller->contentList().size(), 120);
    EXPECT_EQ(controller->totalCount(), 121) << "counted only far enough to know another page exists";
    ASSERT_TRUE(test::waitUntil([&] { return controller->totalCount() == 131; }, 30000));
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::success);
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::noMore);
    QStringList ids;
    for (const ContentBean& n : controller->contentList()) {
        ids.append(*n.unique_id);
    }
    QStringList expected;
    for (int i = 129; i >= 0; --i) {
        expected.append(QStringLiteral("n%1").arg(i));
    }
    expected.append(QStringLiteral("older"));
    EXPECT_EQ(ids, expected) << "newest first, each once";
}

// Once the store holds its in-memory index of short words, a short word's exact total is there with
// the page (nothing waits for the reader), and a note stored after it is counted in the next load.
TEST_F(PagingTest, AShortWordsTotalIsExactWithItsPageOnceTheStoreHoldsItsIndex) {
    for (int i = 0; i < 130; ++i) {
        storeNote(QStringLiteral("n%1").arg(i), 1700000000 + i,
                  {{"searchStr", i < 100 ? QStringLiteral("会议 alpha %1").arg(i) : QStringLiteral("其他")}});
    }
    db::NoteStoreReader reader(store());
    makeController(&reader);
    isOnline = false;
    db::searchGramsOf(store())->waitUntilBuilt(*store().myDB());
    controller->setSearchBoxText("会议");
    controller->refreshPage();
    ASSERT_EQ(controller->contentList().size(), 60);
    EXPECT_EQ(controller->totalCount(), 100);
    storeNote(QStringLiteral("late"), 1700000500, {{"searchStr", QStringLiteral("后来的会议")}});
    controller->refreshPage();
    EXPECT_EQ(controller->contentList().first().unique_id, "late");
    EXPECT_EQ(controller->totalCount(), 101);
}

TEST_F(PagingTest, RefreshDuringInlineEditChangesNothing) {
    storeNote("n1", 1700000001);
    controller->refreshPage();
    storeNote("n2", 1700000002);
    controller->setGlobalEditing(true);
    controller->refreshPage();
    EXPECT_EQ(controller->contentList().size(), 1);
}

TEST_F(PagingTest, FavouritesViewShowsOnlyFavourites) {
    storeNote("plain", 1700000001);
    storeNote("fav", 1700000002, {{"is_collect", 1}});
    controller->itemCallBack(notes::ElementEvent::needBtn);
    ASSERT_TRUE(test::waitUntil([&] { return controller->contentList().size() == 1; }));
    EXPECT_EQ(controller->contentList().first().unique_id, "fav");
}
