/*
 * Checks how search words are pulled out of marked-up fragments, how highlights compare and hash,
 * and what they write. Words reach a highlight either through fromJson, which scans block_content,
 * or directly through withSearchWords. Lists that are unset and lists that are empty are kept
 * apart throughout.
 */
#include "models/highlight.h"

#include "model_test_util.h"

using vorlen::Highlight;

namespace {

struct HighlightCase {
    const char* name;
    const char* json;
    QStringList words;
};

TEST(HighlightTest, FindsSearchWordsInFragments) {
    // A match ignores the letter case of tag, attribute and class, needs at least one character
    // and stays within one line. Each match adds its own entry in order of appearance, so x is
    // expected twice.
    const HighlightCase cases[] = {
        {"capitals", R"({"block_content":["a <EM CLASS=\"HIGHLIGHT\">Note</EM> b"]})", {"Note"}},
        {"empty element", R"({"block_content":["<em class=\"highlight\"></em>"]})", {}},
        {"shortest runs, duplicates kept",
         R"({"block_content":["<em class=\"highlight\">x</em> and <em class=\"highlight\">x</em>","<em class=\"highlight\">y</em>"]})",
         {"x", "x", "y"}},
        {"no crossing of line breaks", R"({"block_content":["<em class=\"highlight\">a\nb</em>"]})", {}},
        {"other class ignored", R"({"block_content":["<em class=\"plain\">z</em>"]})", {}},
        {"absent lists", R"({})", {}},
    };
    for (const auto& c : cases) {
        auto h = Highlight::fromJson(test::obj(c.json));
        ASSERT_TRUE(h.ok()) << c.name;
        EXPECT_EQ(h.value().searchBlockTags, c.words) << c.name;
        // None of these inputs has block_tags, yet the field must hold a list and not stay unset.
        EXPECT_TRUE(h.value().blockTags.has_value()) << c.name;
    }
}

TEST(HighlightTest, ListEntriesTakeTheirTextFormAndNonListsFail) {
    auto h = Highlight::fromJson(test::obj(R"({"block_tags":[1, "t", null]})"));
    ASSERT_TRUE(h.ok());
    // Entries that are not text are converted, not skipped, so the number 1 becomes "1" and null
    // becomes "null".
    EXPECT_EQ(*h.value().blockTags, (QStringList{"1", "t", "null"}));

    auto bad = Highlight::fromJson(test::obj(R"({"block_content":"x"})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().key, "block_content");
}

TEST(HighlightTest, EqualityIsOrderedButHashIsNot) {
    const Highlight a = Highlight::withSearchWords({"a", "b"});
    const Highlight b = Highlight::withSearchWords({"b", "a"});
    EXPECT_NE(a, b);
    // Equal objects must have equal hashes, but unequal ones may share one, so ignoring the order
    // here does not conflict with ==.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a, Highlight::withSearchWords({"a", "b"}));

    Highlight missing;
    Highlight empty;
    empty.blockContent = QStringList();
    EXPECT_NE(missing, empty);
    EXPECT_EQ(missing, Highlight());
}

TEST(HighlightTest, WritesAllThreeKeys) {
    const QJsonObject o = Highlight::withSearchWords({"w"}).toJson();
    // Unset lists are written as null and not left out.
    EXPECT_EQ(vorlen::json::compact(o),
              R"({"block_content":null,"block_tags":null,"search_block_tags":["w"]})");
}

}  // namespace
