// The notes page as the list host its cards act through.
#include "notes_fixture.h"

using namespace vorlen;

using ListHostTest = test::NotesTest;

TEST_F(ListHostTest, CardOperationsReachThePage) {
    storeNote("a", 1700000001, {{"type", "5"}});
    storeNote("b", 1700000002);
    // The calls go through the interface the cards use, not through the controller's own methods.
    notes::NoteListHost& host = *controller;
    host.hostRefreshPage();
    ASSERT_EQ(host.hostContentList().size(), 2);

    // Index 1 is note "a": the list runs from newest to oldest and "a" was created a second before
    // "b".
    ContentBean changed = host.hostContentList()[1];
    changed.content = ContentList{ContentItem{QStringLiteral("edited\n"), Attributes{}}};
    // One call has to change both the shown list and the search text of the stored row. The row's
    // text is trimmed before the comparison because the content ends in a line break.
    host.hostUpdateContentListItem(changed);
    EXPECT_EQ(host.hostContentList()[1].content, changed.content);
    EXPECT_EQ(store()
                  .select("SELECT searchStr FROM TABLE_NOTE_LIST WHERE unique_id = 'a'")
                  ->first()
                  .value("searchStr")
                  .toString()
                  .trimmed(),
              "edited")
        << "the row is written too";

    host.onCardFileDownloadProgress(host.hostContentList()[1], -1);
    EXPECT_EQ(host.hostContentList()[1].isDownloadSuccess, -1);

    host.onCardTagTap(TagList{.name = QStringLiteral("t")});
    EXPECT_EQ(host.hostSelectMenu(), notes::ElementEvent::tagListBtn);
    EXPECT_EQ(controller->headerTitle(), "标签 - t");
}
