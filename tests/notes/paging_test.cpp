// Local pages of the shown list, read from the store as the program opens it.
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
