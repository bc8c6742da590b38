// The notes page's own search: while a text is typed and the connection is up, each page of the
// list comes from the server search (the local service over 127.0.0.1), page 1 falling back to
// the store as the program opens it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "notes/left_panel/content_left_controller.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_helper.h"
#include "search_fixture.h"
#include "support/fake_clock.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using namespace vorlen::notes;

namespace {

// The controller holds a plain pointer to helper, so helper must outlive it, and TearDown
// therefore drops the controller first. Whether the page is online is read from isOnline through a
// callback, so a test can go offline after the controller is built.
class PageSearchTest : public test::SearchTest {
protected:
    void SetUp() override {
        test::SearchTest::SetUp();
        helper = std::make_unique<SearchHelper>(SearchHelperDeps{&DioManager::getInstance()});
        makeSearchController();
    }
    // Gives the test a controller without text or filters left from earlier use. The assignment
    // builds the new controller before the old one is destroyed, so a caller who must not have
    // both alive resets the old one first.
    void makeSearchController() {
        ContentControllerDeps deps;
        deps.api = &DioManager::getInstance();
        deps.folders = &folders;
        deps.overlay = &overlay;
        deps.online = [this] { return isOnline; };
        deps.search = helper.get();
        controller = std::make_unique<ContentController>(deps);
    }
    void TearDown() override {
        controller.reset();
        helper.reset();
        test::SearchTest::TearDown();
    }
    QStringList ids() const {
        QStringList out;
        for (const ContentBean& n : controller->contentList()) {
            out << n.unique_id.value_or(QString());
        }
        return out;
    }
    size_t searches() const { return service->requestsTo("/v1/search").size(); }
    // Reads the newest request. An empty result can also mean that no search was sent, so a test
    // that expects one must first know that a request went out.
    QString lastValue(const QString& key) const {
        const auto sent = service->requestsTo("/v1/search");
        return sent.empty() ? QString() : sent.back().queryValue(key);
    }
    /// Types the text and waits until the page is shown and no longer loading.
    void search(const QString& text, const QStringList& expected) {
        controller->setSearchBoxText(text);
        controller->refreshPage();
        // Both halves are needed: the ids alone could match a list left from before, and the flag
        // alone says nothing about which list is shown. A failure here ends this helper, not the
        // test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return !controller->isOnlineSearching() && ids() == expected; }))
            << ids().join(',').toStdString();
    }

    std::unique_ptr<SearchHelper> helper;
};

QStringList marked(const ContentBean& note) {
    QStringList out;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        if (item.attributes.background == QString::fromLatin1(kSearchHitBackground)) {
            out << item.insert.value_or(QString());
        }
    }
    return out;
}

}  // namespace

// The stored note also matches "trip", so its absence shows which source filled the list. n3 lacks
// the word and is left out, which makes two notes; n2 is the one of type 2, hence the image count
// of 1.
TEST_F(PageSearchTest, TypingWhileOnlineShowsTheServersNotesMarkedAndCounted) {
    storeNote("local1", 1714500000, db::RowMap{{"searchStr", "trip offline"}});
    searchState().notes =
        QJsonArray{test::serverNote("n1", "plan the trip"), test::serverNote("n2", "Trip photos", 2),
                   test::serverNote("n3", "other")};
    QSignalSpy loading(controller.get(), &ContentController::isOnlineSearchingChanged);
    controller->setSearchBoxText("trip");
    controller->refreshPage();
    EXPECT_TRUE(controller->isOnlineSearching()) << "the list shows its loading text meanwhile";
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isOnlineSearching(); }));
    EXPECT_EQ(loading.count(), 2);
    EXPECT_EQ(ids(), (QStringList{"n1", "n2"})) << "the server's notes, not the store's";
    // The query is lower case and the note says "Trip photos": the match ignores case, keeps the
    // note's spelling and colours the hit alone.
    EXPECT_EQ(marked(controller->contentList()[1]), QStringList{"Trip"});
    EXPECT_EQ(controller->totalCount(), 2);
    ASSERT_TRUE(controller->onlineSearchStats());
    EXPECT_EQ(controller->onlineSearchStats()->imageCount, 1);
    EXPECT_EQ(lastValue("query"), "trip");
    EXPECT_EQ(lastValue("page"), "1");
    EXPECT_EQ(lastValue("size"), "60");
}

// Neither "offline" nor "trip" is in the server's one note, so both lists come from the store. The
// request count tells the two cases apart: it is 1 after the online search with its empty answer
// and still 1 after the offline one.
TEST_F(PageSearchTest, NoServerNoteFallsBackToTheStoreAndOfflineAsksNoServer) {
    storeNote("local1", 1714500000, db::RowMap{{"searchStr", "trip offline"}});
    searchState().notes = QJsonArray{test::serverNote("n1", "plan")};
    search("offline", {"local1"});
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(controller->totalCount(), 1) << "the store's count";
    EXPECT_FALSE(controller->onlineSearchStats());

    isOnline = false;
    search("trip", {"local1"});
    EXPECT_EQ(searches(), 1u) << "offline: the store only";
}

// Each case applies one filter before the reload and names the query key it turns into. No folder
// is sent as the id 0, not by leaving the key out.
TEST_F(PageSearchTest, ThePagesFiltersGoWithTheSearch) {
    struct Case {
        const char* name;
        std::function<void(ContentController&)> filter;
        QString key;
        QString value;  // empty: the key is not sent
    };
    const QList<Case> cases{
        {"image type", [](ContentController& c) { c.subMenuCallBack(ElementEvent::image); }, "filter_type",
         "2"},
        {"voice type", [](ContentController& c) { c.subMenuCallBack(ElementEvent::voiceBtn); }, "filter_type",
         "3"},
        {"images and video: no single type",
         [](ContentController& c) { c.subMenuCallBack(ElementEvent::imageAndViodeBtn); }, "filter_type", ""},
        {"folder",
         [](ContentController& c) {
             c.filterByFolder({"7", "f"});
         },
         "filter_folder_id", "7"},
        {"no folder", [](ContentController& c) { c.setSearchCondition(0, 0, false, true); },
         "filter_folder_id", "0"},
        {"tag", [](ContentController& c) { c.tagSelect(TagList{.name = QStringLiteral("工作")}); },
         "filter_tags", "工作"},
        {"no tag", [](ContentController& c) { c.setSearchCondition(0, 0, true, false); },
         "filter_has_no_tags", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        makeSearchController();
        controller->setSearchBoxText("x");
        c.filter(*controller);
        // Requests of earlier cases stay counted, so the wait compares with this number; the
        // loading flag alone could be false because nothing has started yet.
        const size_t before = searches();
        controller->refreshPage();
        ASSERT_TRUE(test::waitUntil([&] { return searches() > before && !controller->isOnlineSearching(); }));
        const auto sent = service->requestsTo("/v1/search").back();
        EXPECT_EQ(sent.queryValue(c.key), c.value);
        // An empty value does not tell a missing key from one sent without a value, so the raw
        // query is checked for the key itself.
        EXPECT_EQ(sent.rawQuery.contains(c.key + "="), !c.value.isEmpty());
    }
}

// With 60 notes to a page, the 61 notes s0 to s60 give a full first page and a second one holding
// just s60. Success from the first onLoadMore means that page 2 was asked for, not that it
// arrived; with 61 of 61 loaded, the next call reports noMore.
TEST_F(PageSearchTest, ScrollingAppendsTheServersNextPageUntilTheTotal) {
    QJsonArray notes;
    for (int i = 0; i < 61; ++i) {
        notes.append(test::serverNote(QStringLiteral("s%1").arg(i), "trip"));
    }
    searchState().notes = notes;
    controller->setSearchBoxText("trip");
    controller->refreshPage();
    ASSERT_TRUE(test::waitUntil([&] { return controller->contentList().size() == 60; }));
    EXPECT_EQ(controller->totalCount(), 61);
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::success);
    EXPECT_TRUE(controller->isScrollLoadingMore()) << "until the server's page 2 arrives";
    ASSERT_TRUE(test::waitUntil([&] { return controller->contentList().size() == 61; }));
    EXPECT_FALSE(controller->isScrollLoadingMore());
    EXPECT_EQ(ids().last(), "s60");
    EXPECT_EQ(lastValue("page"), "2");
    EXPECT_EQ(controller->onLoadMore(), ContentController::LoadResult::noMore);
}

// The delay applies to one request, so the answer for "alpha" takes 400 ms and "beta" overtakes
// it. Without the settling step the checks could run before the late answer had its chance to
// overwrite the list.
TEST_F(PageSearchTest, ASlowEarlierSearchNeverReplacesTheNewerList) {
    searchState().notes = QJsonArray{test::serverNote("old", "alpha"), test::serverNote("new", "beta")};
    local::Behaviour slowOnce;
    slowOnce.delayMs = 400;
    slowOnce.times = 1;
    service->setBehaviour("/v1/search", slowOnce);
    controller->setSearchBoxText("alpha");
    controller->refreshPage();
    search("beta", {"new"});
    ASSERT_TRUE(test::settleWithService(*service));  // the first answer has come back by now
    EXPECT_EQ(ids(), QStringList{"new"});
    EXPECT_FALSE(controller->isOnlineSearching());
}

// Both server notes are of type 2 and the store holds one note, so the counts 2, 2 and 1 show
// where each comes from. The panel starts before the search so that it is listening when the list
// arrives, and moving the clock by the debounce time lets the waiting recount run.
TEST_F(PageSearchTest, TheLeftPanelKeepsTheServersTypeCountsAfterTheListArrives) {
    // The list's arrival asks for a recount too; it must not drop the search's counts.
    test::FakeClock clock;
    storeNote("local1", 1714500000, db::RowMap{{"searchStr", "trip local"}});
    searchState().notes = QJsonArray{test::serverNote("n1", "trip", 2), test::serverNote("n2", "trip", 2)};
    left_panel::ContentLeftController left(
        left_panel::ContentLeftDeps{*controller, eventBus(), clock, [] { return QStringLiteral("u1"); }});
    left.start();
    search("trip", {"n1", "n2"});
    clock.advance(left_panel::ContentLeftController::kDebounceMs);
    EXPECT_EQ(left.noteCounts().imageCount, 2);
    EXPECT_EQ(left.noteCounts().noteTotal, 2);
    EXPECT_EQ(left.noteCounts().totalCount, 1) << "the menu rows keep the store's counts";
}

// Setting a condition of several values announces once, and clearing it once more. The text and
// the calendar day then add one between them, which makes 3.
TEST_F(PageSearchTest, TheSearchViewsSeeThePagesOwnState) {
    // What changes the page by another way (the left panel, a clear) shows in the search views.
    isOnline = false;
    ContentSearchPage view(*controller);
    int announced = 0;
    view.setAnnounceListener([&] { ++announced; });
    controller->setSearchCondition(100, 200, true, false);
    EXPECT_EQ(view.conditionStart(), 100);
    EXPECT_EQ(view.conditionEnd(), 200);
    EXPECT_TRUE(view.noTagCondition());
    EXPECT_FALSE(view.noFolderCondition());
    EXPECT_EQ(announced, 1);
    controller->clearSearchCondition();
    EXPECT_FALSE(view.noTagCondition());
    EXPECT_EQ(view.conditionEnd(), 0);
    EXPECT_EQ(announced, 2);
    controller->setSearchBoxText("abc");
    EXPECT_EQ(view.searchText(), "abc");
    controller->setCalendarDay(QDate(2026, 3, 1));
    EXPECT_EQ(view.calendarDay(), QDate(2026, 3, 1));
    EXPECT_EQ(announced, 3);
}
