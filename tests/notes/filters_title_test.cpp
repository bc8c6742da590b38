// The list title and filter queries as the left panel and the type tabs change them.
#include <QSignalSpy>

#include "notes/content_preview_notes.h"
#include "notes_fixture.h"

using namespace vorlen;
using notes::ElementEvent;

using FiltersTitleTest = test::NotesTest;

TEST_F(FiltersTitleTest, TitleFollowsEveryFilter) {
    // The title shows this path for id 7, not the folder name "b" that the cases pass along.
    folders.paths.insert(7, "a/b");
    struct Case {
        const char* name;
        std::function<void(notes::ContentController&)> act;
        QString title;
    };
    const QList<Case> cases = {
        {"nothing", [](auto&) {}, "最近记录"},
        {"favourites with image",
         [](auto& c) {
             c.itemCallBack(ElementEvent::needBtn);
             c.subMenuCallBack(ElementEvent::image);
         },
         "收藏 / 图片"},
        {"image chosen twice",
         [](auto& c) {
             // Choosing the same type a second time takes the type filter off again, while
             // favourites stays on.
             c.itemCallBack(ElementEvent::needBtn);
             c.subMenuCallBack(ElementEvent::image);
             c.subMenuCallBack(ElementEvent::image);
         },
         "收藏"},
        {"folder with image",
         [](auto& c) {
             c.filterByFolder({"7", "b"});
             c.subMenuCallBack(ElementEvent::image);
         },
         "文件夹 - a/b / 图片"},
        {"folder id 0",
         [](auto& c) {
             // Id 0 still gives the folder title, but without a path after it. An id that is not a
             // number ends the same way.
             c.filterByFolder({"0", "z"});
         },
         "文件夹"},
        {"folder id not a number",
         [](auto& c) {
             c.filterByFolder({"x7", "z"});
         },
         "文件夹"},
        {"tag", [](auto& c) { c.tagSelect(TagList{.name = QStringLiteral("work")}); }, "标签 - work"},
        {"search on a day",
         [](auto& c) {
             // Search and calendar day are added to the title with a bare slash, unlike the type,
             // which is joined with spaces around it.
             c.setSearchBoxText("q");
             c.setCalendarDay(QDate(2026, 3, 1));
         },
         "最近记录/搜索/日历视图"},
        {"no-tag condition", [](auto& c) { c.setSearchCondition(0, 0, true, false); }, "最近记录/搜索"},
    };
    for (const Case& c : cases) {
        // Each case gets a new controller, since filters would otherwise carry over from one case
        // to the next.
        makeController();
        c.act(*controller);
        EXPECT_EQ(controller->headerTitle(), c.title) << c.name;
    }
}

TEST_F(FiltersTitleTest, FolderIdThatDoesNotParseIsNoFolderFilter) {
    // The whole string has to be a number: "12abc" is not read as 12 but leaves the folder id at 0
    // and the filter off.
    controller->filterByFolder({"12abc", "z"});
    EXPECT_FALSE(controller->shouldFilterByFolder());
    EXPECT_EQ(controller->getCurrentFolderId(), 0);
    controller->filterByFolder({"12", "z"});
    EXPECT_EQ(controller->getCurrentFolderId(), 12);
}

TEST_F(FiltersTitleTest, CalendarDayCoversTheWholeLocalDay) {
    const QDate day(2026, 3, 1);
    controller->setCalendarDay(day);
    // Both ends are epoch seconds in local time, and the end is the last second of the day,
    // 23:59:59, not midnight of the next one.
    EXPECT_EQ(controller->searchStartTime(), QDateTime(day, QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_EQ(controller->searchEndTime(), QDateTime(day, QTime(23, 59, 59)).toSecsSinceEpoch());
    ASSERT_TRUE(controller->selectCreateTime().has_value());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(*controller->selectCreateTime()).date(), day);
}

TEST_F(FiltersTitleTest, ConditionFlagsOnlyClearedByClear) {
    // Passing true switches a condition on, but passing false does not switch it off. A caller
    // that wants to drop a condition has to call clearSearchCondition.
    controller->setSearchCondition(0, 0, true, false);
    controller->setSearchCondition(0, 0, false, false);
    EXPECT_TRUE(controller->isSearchModel()) << "a false flag leaves the no-tag condition";
    controller->clearSearchCondition();
    EXPECT_FALSE(controller->isSearchModel());
}

TEST_F(FiltersTitleTest, BlanksInTheSearchBoxStillCount) {
    // The box text is not trimmed before it is tested, so three blanks start a search just as a
    // word would.
    controller->setSearchBoxText("   ");
    EXPECT_TRUE(controller->isOnlineSearch());
    EXPECT_TRUE(controller->isSearching());
}

TEST_F(FiltersTitleTest, BlockTypesFromSubTypeElseTopFilter) {
    // The top filter decides the block types only while no sub type is chosen. After video is
    // picked the voice types no longer count, and moving to favourites leaves neither, so the list
    // of types is empty.
    controller->itemCallBack(ElementEvent::voiceBtn);
    EXPECT_EQ(controller->getCurrentBlockTypes(), (QStringList{"audio", "voice"}));
    controller->subMenuCallBack(ElementEvent::video);
    EXPECT_EQ(controller->getCurrentBlockTypes(), (QStringList{"video", "textAndVideo"}));
    controller->itemCallBack(ElementEvent::needBtn);
    EXPECT_TRUE(controller->getCurrentBlockTypes().isEmpty());
}

TEST_F(FiltersTitleTest, FilterAndSearchChangesAreAnnounced) {
    // The heatmap, the folder section and the search views follow these signals.
    struct Case {
        const char* name;
        std::function<void(notes::ContentController&)> act;
        QStringList expected;  // in the order of the spies below
    };
    // These names are matched to the spies by index, so both lists must keep the same order and
    // length.
    const QStringList all{"list", "folder", "folderId", "tag", "box", "conditions", "day"};
    // A folder change fires three signals and a tag change two, because the list filter is
    // announced along with the specific one. Setting the box to the empty text it already holds
    // fires nothing. A time range of 10 to 20 announces the day as well as the conditions, while
    // the no-tag flag with 0 and 0 announces the conditions alone.
    const QList<Case> cases = {
        {"type tab", [](auto& c) { c.subMenuCallBack(ElementEvent::image); }, {"list"}},
        {"favourites", [](auto& c) { c.itemCallBack(ElementEvent::needBtn); }, {"list"}},
        {"folder",
         [](auto& c) {
             c.filterByFolder({"7", "b"});
         },
         {"list", "folder", "folderId"}},
        {"tag", [](auto& c) { c.tagSelect(TagList{.name = QStringLiteral("work")}); }, {"list", "tag"}},
        {"box text", [](auto& c) { c.setSearchBoxText("q"); }, {"box"}},
        {"same box text again", [](auto& c) { c.setSearchBoxText(""); }, {}},
        {"no-tag condition", [](auto& c) { c.setSearchCondition(0, 0, true, false); }, {"conditions"}},
        {"range", [](auto& c) { c.setSearchCondition(10, 20, false, false); }, {"conditions", "day"}},
        {"calendar day", [](auto& c) { c.setCalendarDay(QDate(2026, 3, 1)); }, {"day"}},
    };
    for (const Case& c : cases) {
        makeController();
        notes::ContentController* p = controller.get();
        // The spies are attached after the controller is built and before the action, so they
        // record only what the action emits.
        QList<QSignalSpy*> spies{new QSignalSpy(p, &notes::ContentController::listFilterChanged),
                                 new QSignalSpy(p, &notes::ContentController::folderFilterChanged),
                                 new QSignalSpy(p, &notes::ContentController::selectFolderIdChanged),
                                 new QSignalSpy(p, &notes::ContentController::tagFilterChanged),
                                 new QSignalSpy(p, &notes::ContentController::searchBoxTextChanged),
                                 new QSignalSpy(p, &notes::ContentController::searchConditionChanged),
                                 new QSignalSpy(p, &notes::ContentController::calendarDayAnnounced)};
        c.act(*controller);
        QStringList fired;
        for (int i = 0; i < spies.size(); ++i) {
            // Only whether a signal fired is compared, not how often.
            if (!spies[i]->isEmpty()) {
                fired << all[i];
            }
        }
        // The spies are deleted by hand because the list holds plain pointers, and this happens
        // before the next round replaces the controller they watch.
        qDeleteAll(spies);
        EXPECT_EQ(fired, c.expected) << c.name;
    }
    // Leaving the folder announces the folder filter off and the id 0.
    makeController();
    // The folder is entered before the two spies exist, so the counts of 1 below belong to leaving
    // it alone.
    controller->filterByFolder({"7", "b"});
    QSignalSpy folder(controller.get(), &notes::ContentController::folderFilterChanged);
    QSignalSpy id(controller.get(), &notes::ContentController::selectFolderIdChanged);
    controller->itemCallBack(ElementEvent::mainBtn);
    ASSERT_EQ(folder.count(), 1);
    // The outer first() is the first emission and the inner one its first argument, here the new
    // state of the folder filter.
    EXPECT_FALSE(folder.first().first().toBool());
    ASSERT_EQ(id.count(), 1);
    EXPECT_EQ(id.first().first().toLongLong(), 0);
}

// The cards' picture gallery reads where the page stands: only the all-notes entry without any
// narrowing takes every image note; otherwise the notes the page lists.
TEST_F(FiltersTitleTest, ThePreviewGalleryIsUnfilteredOnlyOnTheBareAllNotesEntry) {
    struct Case {
        const char* name;
        std::function<void(notes::ContentController&)> act;
        bool unfiltered;
    };
    // Every kind of narrowing has its own case, as one that went unnoticed would let the gallery
    // show pictures from notes the page does not list.
    const QList<Case> cases = {
        {"nothing", [](auto&) {}, true},
        {"favourites", [](auto& c) { c.itemCallBack(ElementEvent::needBtn); }, false},
        {"image tab", [](auto& c) { c.subMenuCallBack(ElementEvent::image); }, false},
        {"tag", [](auto& c) { c.tagSelect(TagList{.name = QStringLiteral("work")}); }, false},
        {"search", [](auto& c) { c.setSearchBoxText("q"); }, false},
        {"folder",
         [](auto& c) {
             c.filterByFolder({"7", "b"});
         },
         false},
        {"no-folder condition", [](auto& c) { c.setSearchCondition(0, 0, false, true); }, false},
    };
    for (const Case& c : cases) {
        makeController();
        c.act(*controller);
        const notes::ContentPreviewNotes page(controller.get());
        EXPECT_EQ(page.showsAllNotesUnfiltered(), c.unfiltered) << c.name;
        // Whatever the filter, the gallery's visible notes match the page's own list in number.
        EXPECT_EQ(page.visibleNotes().size(), controller->contentList().size()) << c.name;
    }
    // Without its page it narrows nothing and holds nothing.
    const notes::ContentPreviewNotes gone(nullptr);
    EXPECT_TRUE(gone.showsAllNotesUnfiltered());
    EXPECT_TRUE(gone.visibleNotes().isEmpty());
}
