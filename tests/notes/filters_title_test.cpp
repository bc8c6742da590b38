// The list title and filter queries as the left panel and the type tabs change them.
#include "notes_fixture.h"

using namespace vorlen;
using notes::ElementEvent;

using FiltersTitleTest = test::NotesTest;

TEST_F(FiltersTitleTest, TitleFollowsEveryFilter) {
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
             c.setSearchBoxText("q");
             c.setCalendarDay(QDate(2026, 3, 1));
         },
         "最近记录/搜索/日历视图"},
        {"no-tag condition", [](auto& c) { c.setSearchCondition(0, 0, true, false); }, "最近记录/搜索"},
    };
    for (const Case& c : cases) {
        makeController();
        c.act(*controller);
        EXPECT_EQ(controller->headerTitle(), c.title) << c.name;
    }
}

TEST_F(FiltersTitleTest, FolderIdThatDoesNotParseIsNoFolderFilter) {
    controller->filterByFolder({"12abc", "z"});
    EXPECT_FALSE(controller->shouldFilterByFolder());
    EXPECT_EQ(controller->getCurrentFolderId(), 0);
    controller->filterByFolder({"12", "z"});
    EXPECT_EQ(controller->getCurrentFolderId(), 12);
}

TEST_F(FiltersTitleTest, CalendarDayCoversTheWholeLocalDay) {
    const QDate day(2026, 3, 1);
    controller->setCalendarDay(day);
    EXPECT_EQ(controller->searchStartTime(), QDateTime(day, QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_EQ(controller->searchEndTime(), QDateTime(day, QTime(23, 59, 59)).toSecsSinceEpoch());
    ASSERT_TRUE(controller->selectCreateTime().has_value());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(*controller->selectCreateTime()).date(), day);
}

TEST_F(FiltersTitleTest, ConditionFlagsOnlyClearedByClear) {
    controller->setSearchCondition(0, 0, true, false);
    controller->setSearchCondition(0, 0, false, false);
    EXPECT_TRUE(controller->isSearchModel()) << "a false flag leaves the no-tag condition";
    controller->clearSearchCondition();
    EXPECT_FALSE(controller->isSearchModel());
}

TEST_F(FiltersTitleTest, BlanksInTheSearchBoxStillCount) {
    controller->setSearchBoxText("   ");
    EXPECT_TRUE(controller->isOnlineSearch());
    EXPECT_TRUE(controller->isSearching());
}

TEST_F(FiltersTitleTest, BlockTypesFromSubTypeElseTopFilter) {
    controller->itemCallBack(ElementEvent::voiceBtn);
    EXPECT_EQ(controller->getCurrentBlockTypes(), (QStringList{"audio", "voice"}));
    controller->subMenuCallBack(ElementEvent::video);
    EXPECT_EQ(controller->getCurrentBlockTypes(), (QStringList{"video", "textAndVideo"}));
    controller->itemCallBack(ElementEvent::needBtn);
    EXPECT_TRUE(controller->getCurrentBlockTypes().isEmpty());
}
