/*
 * Checks search requests, their results, history items and the sort choices. Results are read from
 * nested JSON, where hits, their children and the found keywords have to end up in step with each
 * other. Requests are only written, so their exact text and key set are compared. Sort options and
 * list types are looked up by number or name, and unknown ones come back unset.
 */
#include "models/search_result.h"
#include "models/search_note_item.h"
#include "models/search_param.h"
#include "models/search_sort_option.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

TEST(SearchResultTest, MissingPartsReadAsEmpty) {
    auto r = SearchResult::fromJson(::test::obj(R"({"total":3})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().total, 3);
    EXPECT_EQ(r.value().typeStats, TypeStats());
    EXPECT_TRUE(r.value().keywords.isEmpty());
    EXPECT_TRUE(r.value().data.isEmpty());

    auto stats =
        SearchResult::fromJson(::test::obj(R"({"type_stats":{"total_count":5,"rich_text_count":2}})"));
    ASSERT_TRUE(stats.ok());
    // The overall total is not filled from the statistics: total_count is 5 here, yet total stays
    // at 0.
    EXPECT_EQ(stats.value().total, 0);
    EXPECT_EQ(stats.value().typeStats.totalCount, 5);
    EXPECT_EQ(stats.value().typeStats.richTextCount, 2);
    EXPECT_EQ(stats.value().typeStats.voiceCount, 0);
}

TEST(SearchResultTest, ChildrenBecomeAppendRecordsWithTheSameWords) {
    // Children of a hit are available twice, as entries in its children list and as appendRecords
    // of its note, in the same order. The keywords are copied to the hit and to each child, and
    // the numeric keyword 2 is turned into the text "2".
    auto r = SearchResult::fromJson(::test::obj(
        R"({"keywords":["会议",2],"data":[{"unique_id":"p","children":[{"unique_id":"c1"},{"unique_id":"c2"}]}]})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().keywords, (QStringList{"会议", "2"}));
    ASSERT_EQ(r.value().data.size(), 1);
    const SearchContentBean& found = r.value().data.first();
    EXPECT_EQ(found.note.unique_id, "p");
    ASSERT_EQ(found.note.appendRecords.size(), 2);
    EXPECT_EQ(found.note.appendRecords.at(1).unique_id, "c2");
    ASSERT_EQ(found.children.size(), 2);
    for (const auto& child : found.children) {
        EXPECT_EQ(child.highlight.searchBlockTags, (QStringList{"会议", "2"}));
    }
    EXPECT_EQ(found.highlight.searchBlockTags, (QStringList{"会议", "2"}));
    // The note carries the words as well, as a JSON object in an optional that must be set before
    // it is read on the next line.
    ASSERT_TRUE(found.note.highlight);
    EXPECT_EQ(found.note.highlight->value("search_block_tags").toArray().size(), 2);
}

TEST(SearchResultTest, WrongKindsFail) {
    // A single wrong entry at any of these depths fails the whole result. The last row has one
    // good child followed by a text, so the path ends in children[1]; numbers given as text, such
    // as "3", are not parsed.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"total":"3"})", "total"},
        {R"({"type_stats":{"text_count":"1"}})", "type_stats.text_count"},
        {R"({"keywords":"a"})", "keywords"},
        {R"({"data":{}})", "data"},
        {R"({"data":[1]})", "data[0]"},
        {R"({"data":[{"children":[{"unique_id":"c"},"x"]}]})", "data[0].children[1]"},
    };
    for (const auto& [json, key] : cases) {
        auto r = SearchResult::fromJson(::test::obj(json));
        ASSERT_FALSE(r.ok()) << json;
        EXPECT_EQ(r.error().key, key) << json;
    }
}

TEST(SearchResultTest, QueryKeysAndOrder) {
    SearchParam p;
    p.page = 2;
    p.size = 20;
    p.query = "q";
    // Only page, size and query were set, so the other four keys show the defaults. Filters that
    // are not set are left out completely instead of being written as null.
    EXPECT_EQ(
        json::compact(p.toJson()),
        R"({"enable_highlight":true,"enable_type_stats":false,"page":2,"query":"q","search_type":"custom",)"
        R"("size":20,"sort_order":"desc"})");

    p.filterType = 1;
    p.filterTags = "t";
    p.filterCreateTimeStart = "2024-01-01 00:00:00";
    p.filterCreateTimeEnd = "2024-01-31 23:59:59";
    p.filterFolderId = "12";
    p.filterHasNoTags = true;
    const QByteArray once = json::compact(p.toJson());
    // Writing the same parameters twice must give identical bytes.
    EXPECT_EQ(once, json::compact(p.toJson()));
    // The six filters add six keys to the seven above. The expected list is alphabetical because
    // QJsonObject returns its keys sorted.
    EXPECT_EQ(
        p.toJson().keys(),
        (QStringList{"enable_highlight", "enable_type_stats", "filter_create_time_end",
                     "filter_create_time_start", "filter_folder_id", "filter_has_no_tags", "filter_tags",
                     "filter_type", "page", "query", "search_type", "size", "sort_order"}));
}

TEST(SearchResultTest, HistoryItemAndSortOptions) {
    auto item = SearchNoteItem::fromJson(
        ::test::obj(R"({"content":"c","userId":"u","create_time":"1700000000123"})"));
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(SearchNoteItem::fromJson(item.value().toJson()).value(), item.value());
    // The creation time is text in a history item, so the same value given as a number is an
    // error.
    EXPECT_FALSE(SearchNoteItem::fromJson(::test::obj(R"({"create_time":1700000000123})")).ok());

    // Lookup goes by an option's own number: there are five options, but 5 matches none of them
    // while 4 does.
    ASSERT_EQ(SearchSortOption::all().size(), 5);
    EXPECT_EQ(SearchSortOption::defaultOption().number, 1);
    EXPECT_EQ(SearchSortOption::defaultOption().listType, ListType::normalTimeDesc);
    // The order is optional, and the first option has none, so callers must test it before use.
    EXPECT_FALSE(SearchSortOption::all().first().order);
    EXPECT_EQ(SearchSortOption::byNumber(4)->order, SearchSortOrder::asc);
    EXPECT_EQ(SearchSortOption::byNumber(4)->sortBy, SearchSortBy::updateTime);
    EXPECT_FALSE(SearchSortOption::byNumber(5));
    EXPECT_EQ(list_type::fromName("updateReverseTimeDesc"), ListType::updateReverseTimeDesc);
    EXPECT_EQ(list_type::name(ListType::reverseTimeDesc), "reverseTimeDesc");
    EXPECT_FALSE(list_type::fromName("other"));
}

}  // namespace
