/*
 * Sends searches through a SearchHelper to the fixture's local service and checks both ends: the
 * query the service received, and the notes, marks and counts the caller got back. A test first
 * fills searchState() and sets delays or envelope codes on the service, then runs the task to its
 * end with runTask, so the state has to be in place before the task starts. The last two tests put
 * OnlineSearch over the helper to check its local fallback and how it drops an overtaken load.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "db/note_list_action_helper.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "models/attributes.h"
#include "notes/search/search_helper.h"
#include "search_fixture.h"

using namespace vorlen;
using namespace vorlen::notes;
using vorlen::test::runTask;

namespace {

// Reads the undecoded text, so the order of the keys and a repeated key stay visible. A part
// without '=' is kept whole, because left(-1) returns the entire string: "a=1&b" gives a, b.
QStringList keysOf(const QString& rawQuery) {
    QStringList keys;
    for (const QString& part : rawQuery.split(QLatin1Char('&'))) {
        keys << part.left(part.indexOf(QLatin1Char('=')));
    }
    return keys;
}

/// The marked runs of a note's text operations.
QStringList marked(const ContentBean& note) {
    // One entry per operation with the hit background, so a hit split over two operations would
    // show as two entries.
    QStringList out;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        if (item.attributes.background == QString::fromLatin1(kSearchHitBackground)) {
            out << item.insert.value_or(QString());
        }
    }
    return out;
}

// The tracking address is set through a static call and would outlive the test. It is pointed at
// the local service after the base SetUp, so error records can be read back there, and replaced
// before the base fixture is taken down.
class ServerSearchTest : public test::SearchTest {
protected:
    void SetUp() override {
        test::SearchTest::SetUp();
        AliLogManager::setTrackingBase(service->baseUrl());
    }
    void TearDown() override {
        AliLogManager::setTrackingBase(QString());
        test::SearchTest::TearDown();
    }
    SearchHelper helper(int timeoutMs = 5000) {
        return SearchHelper(
            SearchHelperDeps{&DioManager::getInstance(), &AliLogManager::instance(), timeoutMs});
    }
    QString lastRawQuery() {
        const auto sent = service->requestsTo("/v1/search");
        return sent.empty() ? QString() : sent.back().rawQuery;
    }
    // Unlike lastRawQuery this gives the decoded value. It reads the most recent request, so a
    // check must follow the search it belongs to.
    QString lastValue(const QString& key) {
        const auto sent = service->requestsTo("/v1/search");
        return sent.empty() ? QString() : sent.back().queryValue(key);
    }
};

TEST_F(ServerSearchTest, RequestCarriesTheListedKeysInAscendingOrder) {
    // The filter keys sort between these two groups (enable_, filter_, page), so an expected list
    // is always + filters + tail.
    const QStringList always{"enable_highlight", "enable_type_stats"};
    const QStringList tail{"page", "query", "search_type", "size", "sort_order"};
    // 2024-05-01 00:00:00 and 2024-05-07 23:59:59 in UTC+8.
    const qint64 start = 1714492800;
    // Seven whole days less one second: 1714492800 + 7 * 86400 - 1 = 1715097599.
    const qint64 end = 1715097599;
    struct Case {
        const char* name;
        SearchQuery q;
        QStringList keys;
    };
    // The time keys need both bounds: with a start or an end alone neither is sent, while the
    // no-tags filter of the same query still is. Folder 0 is a real filter value; an unset folder
    // leaves the key out.
    const QList<Case> cases{
        {"every filter", SearchQuery{"a", 2, 60, 1, 7, QStringLiteral("工作"), start, end, false},
         always +
             QStringList{"filter_create_time_end", "filter_create_time_start", "filter_folder_id",
                         "filter_has_no_tags", "filter_tags", "filter_type"} +
             tail},
        {"start without end", SearchQuery{"a", 1, 60, {}, {}, {}, start, 0, true},
         always + QStringList{"filter_has_no_tags"} + tail},
        {"end without start", SearchQuery{"a", 1, 60, {}, {}, {}, 0, end, true},
         always + QStringList{"filter_has_no_tags"} + tail},
        {"folder 0", SearchQuery{"a", 1, 60, {}, 0, {}, {}, {}, {}},
         always + QStringList{"filter_folder_id"} + tail},
        {"no filter", SearchQuery{"a", 1, 60}, always + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchHelper h = helper();
        runTask(h.getSearchResult(c.q));
        EXPECT_EQ(keysOf(lastRawQuery()), c.keys);
    }
    // The first case's values as the server reads them.
    SearchHelper h = helper();
    // Sent again because lastValue reads the latest request, which after the loop belongs to the
    // case without filters.
    runTask(h.getSearchResult(cases[0].q));
    EXPECT_EQ(lastValue("filter_create_time_start"), "2024-05-01 00:00:00");
    EXPECT_EQ(lastValue("filter_create_time_end"), "2024-05-07 23:59:59");
    EXPECT_EQ(lastValue("filter_folder_id"), "7");
    EXPECT_EQ(lastValue("filter_has_no_tags"), "false");
    EXPECT_EQ(lastValue("filter_tags"), "工作");
    EXPECT_EQ(lastValue("page"), "2");
    EXPECT_EQ(lastValue("size"), "60");
    EXPECT_EQ(lastValue("search_type"), "custom");
    EXPECT_EQ(lastValue("sort_order"), "desc");
    EXPECT_EQ(lastValue("enable_highlight"), "true");
    runTask(h.getSearchResult(cases[3].q));
    EXPECT_EQ(lastValue("filter_folder_id"), "0");
}

// These characters mean something in a query string: a bare + may be read as a space, & and =
// separate parts, # starts the fragment and % an escape. The helper has to encode them and must
// not trim or join spaces.
TEST_F(ServerSearchTest, QueryTextArrivesUnchanged) {
    for (const QString& text : {QStringLiteral("C++"), QStringLiteral("a&b=c"), QStringLiteral("#标签 x"),
                                QStringLiteral("  两个  空格 "), QStringLiteral("100%+1")}) {
        SearchHelper h = helper();
        runTask(h.getSearchResult(SearchQuery{text}));
        EXPECT_EQ(lastValue("query"), text) << text.toStdString();
    }
}

// The search text picks n1 and n2 and leaves out n3. The record r1 comes back inside n1 and is
// marked like its note, but adds nothing to the counts: total 2, one text and one image.
TEST_F(ServerSearchTest, ResultGivesNotesWithAppendRecordsCountsAndMarks) {
    searchState().notes = QJsonArray{
        test::serverNote("n1", "plan the trip", 1, QJsonArray{test::serverNote("r1", "trip record")}),
        test::serverNote("n2", "trip photos", 2), test::serverNote("n3", "other")};
    QList<TypeStats> counts;
    SearchHelper h = helper();
    const auto notes =
        runTask(h.getSearchResult(SearchQuery{"trip"}, [&](const TypeStats& s) { counts << s; }));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].unique_id, "n1");
    EXPECT_EQ(marked(notes[0]), QStringList{"trip"});
    ASSERT_EQ(notes[0].appendRecords.size(), 1);
    EXPECT_EQ(marked(notes[0].appendRecords[0]), QStringList{"trip"});
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts[0].totalCount, 2);
    EXPECT_EQ(counts[0].textCount, 1);
    EXPECT_EQ(counts[0].imageCount, 1);

    // Without "type_stats" every type counts 0 and the total still comes from "total"; without
    // "keywords" nothing is marked.
    searchState().withoutTypeStats = true;
    searchState().keywords = QJsonArray{};
    counts.clear();
    const auto plain =
        runTask(h.getSearchResult(SearchQuery{"trip"}, [&](const TypeStats& s) { counts << s; }));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_TRUE(marked(plain[0]).isEmpty());
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts[0], (TypeStats{2, 0, 0, 0, 0, 0, 0, 0}));
}

// The service holds a matching note, so the empty list comes from the bad answer and not from a
// lack of hits.
TEST_F(ServerSearchTest, MalformedAnswersGiveAnEmptyListWithoutCounts) {
    searchState().notes = QJsonArray{test::serverNote("n1", "trip")};
    struct Case {
        const char* name;
        local::SearchState::Shape shape;
        std::optional<int> envelopeCode;
    };
    for (const Case& c : {Case{"no data", local::SearchState::Shape::noData, {}},
                          Case{"not an object", local::SearchState::Shape::notObject, {}},
                          Case{"a malformed note", local::SearchState::Shape::badNote, {}},
                          Case{"envelope failure", local::SearchState::Shape::result, 500}}) {
        SCOPED_TRACE(c.name);
        searchState().shape = c.shape;
        // A behaviour stays on the service until it is cleared, so an envelope code must not carry
        // over to the next case.
        service->clearBehaviours();
        if (c.envelopeCode) {
            local::Behaviour b;
            b.envelopeCode = c.envelopeCode;
            service->setBehaviour("/v1/search", b);
        }
        int called = 0;
        SearchHelper h = helper();
        const auto notes =
            runTask(h.getSearchResult(SearchQuery{"trip"}, [&](const TypeStats&) { ++called; }));
        EXPECT_TRUE(notes.isEmpty());
        EXPECT_EQ(called, 0);
    }
}

// Read as regular expressions these keywords would go wrong: "c++" would match the run "cccc", "("
// is not a valid pattern and ".*" would take the whole text. One exact mark per keyword shows that
// they are taken as plain text.
TEST_F(ServerSearchTest, KeywordsAreMarkedLiterally) {
    searchState().notes = QJsonArray{test::serverNote("n1", "cccc c++ (x) a.*b")};
    struct Case {
        QString keyword;
        QStringList marks;
    };
    for (const Case& c : {Case{"c++", {"c++"}}, Case{"(", {"("}}, Case{".*", {".*"}}}) {
        searchState().keywords = QJsonArray{c.keyword};
        SearchHelper h = helper();
        const auto notes = runTask(h.getSearchResult(SearchQuery{""}));
        ASSERT_EQ(notes.size(), 1) << c.keyword.toStdString();
        EXPECT_EQ(marked(notes[0]), c.marks) << c.keyword.toStdString();
    }
}

// The 700 ms delay outlasts the helper's 250 ms timeout. The ids tell the sources apart: "n1"
// could come from the service alone, "local1" from the store alone.
TEST_F(ServerSearchTest, SlowAnswerGivesEmptyListRemoteRecordAndLocalFallback) {
    storeNote("local1", 1714500000, db::RowMap{{"searchStr", "trip offline"}});
    searchState().notes = QJsonArray{test::serverNote("n1", "trip")};
    local::Behaviour slow;
    slow.delayMs = 700;
    service->setBehaviour("/v1/search", slow);
    SearchHelper h = helper(250);
    int called = 0;
    const auto notes = runTask(h.getSearchResult(SearchQuery{"trip"}, [&](const TypeStats&) { ++called; }));
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_EQ(called, 0);
    // The record may reach the service after the search has returned, and last() needs a non-empty
    // list, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return !serverState().errorTrackQueries.isEmpty(); }));
    const QUrlQuery record(QString::fromUtf8(serverState().errorTrackQueries.last()));
    EXPECT_EQ(record.queryItemValue("kindName"), "APIServe");
    EXPECT_EQ(record.queryItemValue("methodName"), "getSearchResult");
    EXPECT_EQ(record.queryItemValue("title", QUrl::FullyDecoded), "网络错误");
    EXPECT_EQ(record.queryItemValue("content", QUrl::FullyDecoded), "搜索接口超时,urlPath:getSearchResult");

    // The page's load falls back to the local query on page 1 only.
    auto localFirstPage = [] {
        db::NoteListFilter f;
        f.searchText = QStringLiteral("trip");
        QList<ContentBean> out;
        for (const auto& item : db::NoteListActionHelper::instance().queryNoteList(f)) {
            if (auto n = db::NoteListActionHelper::toNote(item)) {
                out << *n;
            }
        }
        return out;
    };
    OnlineSearch online(h, localFirstPage);
    const auto first = runTask(online.load(SearchQuery{"trip", 1}));
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1);
    EXPECT_EQ(first->at(0).unique_id, "local1");
    // The local query takes no page number, so a fallback on page 2 would give the first page's
    // notes a second time.
    const auto second = runTask(online.load(SearchQuery{"trip", 2}));
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->isEmpty());
}

// The first load is held without waiting and takes the single 400 ms delay, so the second load
// overtakes it. The older callback multiplies its count by 10: had it run, the list would hold a
// 10 beside the newer load's 1.
TEST_F(ServerSearchTest, SlowOlderAnswerNeverReplacesANewerOne) {
    searchState().notes = QJsonArray{test::serverNote("old", "alpha"), test::serverNote("new", "beta")};
    local::Behaviour slowOnce;
    slowOnce.delayMs = 400;
    slowOnce.times = 1;
    service->setBehaviour("/v1/search", slowOnce);
    SearchHelper h = helper();
    OnlineSearch online(h, {});
    QList<qint64> counts;
    auto older = online.load(SearchQuery{"alpha"}, [&](const TypeStats& s) { counts << s.totalCount * 10; });
    const auto newer =
        runTask(online.load(SearchQuery{"beta"}, [&](const TypeStats& s) { counts << s.totalCount; }));
    ASSERT_TRUE(newer.has_value());
    ASSERT_EQ(newer->size(), 1);
    EXPECT_EQ(newer->at(0).unique_id, "new");
    // Waiting for the older load to finish lets its late answer arrive before the counts are
    // checked. An overtaken load gives no value, which differs from an empty list.
    EXPECT_FALSE(runTask(std::move(older)).has_value());
    EXPECT_EQ(counts, QList<qint64>{1});
}

}  // namespace
