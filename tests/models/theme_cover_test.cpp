/*
 * Checks how ThemeCover reads rows that name the same thing in different ways, and how it writes
 * and copies them. Ids, counts and tags each have alternative keys with an order of preference,
 * and the case tables pin which one wins. The later tests cover keys that must be text, the
 * mapping of operation numbers, and a full round trip.
 */
#include "models/theme_cover.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

struct IdCase {
    const char* json;
    const char* uniqueId;
    qint64 noteCount;
    qint64 status;
};

TEST(ThemeCoverTest, IdsCountsAndStatus) {
    // A key that is present wins even when it cannot be read: note_count "abc" gives 0 and does
    // not fall back to the block_count of 5, which counts when note_count is absent. A numeric id
    // is turned into text, 42 into "42".
    const IdCase cases[] = {
        {R"({"id":42})", "42", 0, 0},
        {R"({})", "", 0, 0},
        {R"({"theme_id":"t","id":"i"})", "t", 0, 0},
        {R"({"unique_id":"u","note_count":"12","status":1})", "u", 12, 1},
        {R"({"block_count":5})", "", 5, 0},
        {R"({"note_count":"abc","block_count":5})", "", 0, 0},
    };
    for (const auto& c : cases) {
        auto t = ThemeCover::fromJson(::test::obj(c.json));
        ASSERT_TRUE(t.ok()) << c.json;
        EXPECT_EQ(t.value().uniqueId, QString(c.uniqueId)) << c.json;
        EXPECT_EQ(t.value().noteCount, c.noteCount) << c.json;
        EXPECT_EQ(t.value().status, c.status) << c.json;
    }
}

struct TagCase {
    const char* name;
    const char* json;
    std::optional<QStringList> tags;
};

TEST(ThemeCoverTest, TagRule) {
    // Empty names are dropped, so "a,,b" gives two tags, but spaces stay, so "a, b" gives "a" and
    // " b". Text holding a JSON list is parsed and not split at commas. Empty text gives no value,
    // not an empty list.
    const TagCase cases[] = {
        {"maps and texts", R"({"theme_tags":[{"name":"a"},{"name":""},"b",{}]})", QStringList{"a", "b"}},
        {"comma text", R"({"tags":"a,,b"})", QStringList{"a", "b"}},
        {"no trimming", R"({"tags":"a, b"})", QStringList{"a", " b"}},
        {"JSON list text", R"({"theme_tags":"[\"x\"]"})", QStringList{"x"}},
        {"empty text", R"({"theme_tags":""})", std::nullopt},
        {"number", R"({"theme_tags":5})", std::nullopt},
        {"absent", R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = ThemeCover::fromJson(::test::obj(c.json));
        ASSERT_TRUE(t.ok()) << c.name;
        EXPECT_EQ(t.value().themeTags, c.tags) << c.name;
    }
}

TEST(ThemeCoverTest, BlocksOperationAndStrictTexts) {
    auto text = ThemeCover::fromJson(::test::obj(R"({"blocks":"a,b"})"));
    ASSERT_TRUE(text.ok());
    // Unlike tags, a comma text is not split for blocks; the field stays unset.
    EXPECT_FALSE(text.value().blocks);
    auto list = ThemeCover::fromJson(::test::obj(R"({"blocks":["a","",3],"operation_type":"1"})"));
    EXPECT_EQ(list.value().blocks, (QStringList{"a", "3"}));
    EXPECT_EQ(list.value().operationType, ThemeOperationType::create);
    // An unknown number falls back to initial and does not fail.
    EXPECT_EQ(theme_operation::fromValue(7), ThemeOperationType::initial);
    EXPECT_EQ(theme_operation::fromValue(3), ThemeOperationType::deleted);

    EXPECT_FALSE(ThemeCover::fromJson(::test::obj(R"({"theme_name":1})")).ok());
    EXPECT_FALSE(ThemeCover::fromJson(::test::obj(R"({"name":1})")).ok());
    EXPECT_FALSE(ThemeCover::fromJson(::test::obj(R"({"remarks":[]})")).ok());
    EXPECT_FALSE(ThemeCover::fromJson(::test::obj(R"({"symbol":true})")).ok());
}

TEST(ThemeCoverTest, FullFormRoundTripAndCopy) {
    auto t = ThemeCover::fromJson(::test::obj(
        R"({"unique_id":"u","cover":"c","name":"旅行","symbol":"🌍","tags":["a"],"remarks":"r","user_id":"9",)"
        R"("created_at":"2024-01-01T10:00:00","updated_at":"2024-01-02T10:00:00","is_local_data":1,"note_count":2,)"
        R"("localCoverPath":"/p","sync_state":3,"local_theme_id":"l","blocks":["n1","n2"],"operation_type":2,)"
        R"("cover_uploaded":1,"status":1})"));
    ASSERT_TRUE(t.ok());
    const QJsonObject full = t.value().toJson();
    // The 18 keys match the 18 in the input, though name is written as theme_name, so the second
    // read goes through different keys and must still give an equal value.
    EXPECT_EQ(full.size(), 18);
    EXPECT_EQ(full.value("theme_name").toString(), "旅行");
    EXPECT_EQ(full.value("operation_type").toInt(), 2);
    auto back = ThemeCover::fromJson(full);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), t.value());

    // Changes marks which fields to replace. Setting initial explicitly must replace the old
    // operation, while the untouched blocks keep their value.
    ThemeCover::Changes changes;
    changes.syncState = 2;
    changes.operationType = ThemeOperationType::initial;
    const ThemeCover copy = t.value().copyWith(changes);
    EXPECT_EQ(copy.syncState, 2);
    EXPECT_EQ(copy.operationType, ThemeOperationType::initial);
    EXPECT_EQ(copy.blocks, t.value().blocks);
    EXPECT_EQ(t.value().copyWith(), t.value());
}

}  // namespace
