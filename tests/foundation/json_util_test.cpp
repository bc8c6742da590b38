/*
 * Pins down how the JSON helpers read values: whole numbers, text forms, emptiness, typed reads
 * through a Reader and compact output. Cases are written as JSON text and go through the real
 * parser, so they see numbers as Qt stores them. The boundaries matter most here, such as text
 * against number, real against integer, and null against absent.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "foundation/json_util.h"

using namespace vorlen;

namespace {
// Text that does not parse comes back as Undefined, the value Qt also gives for an absent object
// member.
QJsonValue parsed(const char* text) {
    return json::parse(text).value_or(QJsonValue(QJsonValue::Undefined));
}
}  // namespace

TEST(JsonUtil, WholeNumberReadsTextAndIntegersButNotRealsOrWords) {
    struct Case {
        const char* json;
        std::optional<qint64> expected;
    } cases[] = {
        {"2", 2},
        {"\"2\"", 2},
        {"\" 7 \"", 7},
        {"-3", -3},
        {"\"2.0\"", {}},
        {"\"1.5\"", {}},
        {"\"abc\"", {}},
        {"null", {}},
        {"true", {}},
        {"\"\"", {}},
        {"[1]", {}},
        {"1700000000123", 1700000000123},
        {"\"9007199254740993\"", 9007199254740993LL},
    };
    // The last case, 9007199254740993, is 2^53 + 1, which a double cannot hold. Text digits must
    // therefore be converted as integers, as a detour through double would give ...992.
    for (const Case& c : cases) {
        EXPECT_EQ(json::wholeNumber(parsed(c.json)), c.expected) << c.json;
    }
    EXPECT_EQ(json::wholeNumber(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(JsonUtil, TextFormKeepsTheKindOfNumbers) {
    EXPECT_EQ(json::textForm(parsed("1280")), "1280");
    EXPECT_EQ(json::realText(1280.0), "1280.0");
    EXPECT_EQ(json::realText(0.1), "0.1");
    EXPECT_EQ(json::textForm(parsed("\"2.0\"")), "2.0");
    EXPECT_EQ(json::textForm(parsed("1.5")), "1.5");
    EXPECT_EQ(json::textForm(parsed("null")), "null");
    EXPECT_EQ(json::textForm(parsed("[]")), "[]");
    // Strings inside an array lose their quotes here, so this form is for display and cannot be
    // parsed back.
    EXPECT_EQ(json::textForm(parsed("[1, \"a\"]")), "[1, a]");
    EXPECT_EQ(json::textForm(parsed("true")), "true");
    EXPECT_TRUE(json::isInteger(parsed("3")));
    // Qt's JSON keeps no distinction between 3 and 3.0: a whole-valued real is a whole number.
    EXPECT_TRUE(json::isInteger(parsed("3.0")));
    EXPECT_FALSE(json::isInteger(parsed("3.5")));
}

TEST(JsonUtil, NonEmptyTest) {
    EXPECT_FALSE(json::isNotEmpty(QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(json::isNotEmpty(parsed("null")));
    EXPECT_FALSE(json::isNotEmpty(parsed("\"\"")));
    EXPECT_FALSE(json::isNotEmpty(parsed("\" \"")));
    EXPECT_FALSE(json::isNotEmpty(parsed("\"null\"")));
    EXPECT_FALSE(json::isNotEmpty(parsed("[]")));
    EXPECT_FALSE(json::isNotEmpty(parsed("\"[]\"")));
    // One space counts as empty but two do not, so the check must not trim its input first.
    EXPECT_TRUE(json::isNotEmpty(parsed("\"  \"")));
    EXPECT_TRUE(json::isNotEmpty(parsed("0")));
    EXPECT_TRUE(json::isNotEmpty(parsed("{}")));
}

TEST(JsonUtil, StrictReaderFailsOnAnotherKindAndRemembersTheFirstFailure) {
    const QJsonObject o = QJsonDocument::fromJson(R"({"a":2,"b":2.5,"c":"x","d":null,"e":true})").object();
    json::Reader r(o);
    EXPECT_EQ(r.strictInt("a"), 2);
    // Null and missing keys give no value but are no failure, so ok() stays true until a value of
    // another kind is met.
    EXPECT_EQ(r.strictInt("d"), std::nullopt);
    EXPECT_EQ(r.strictInt("missing"), std::nullopt);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.strictNum("b"), 2.5);
    EXPECT_EQ(r.strictString("e"), std::nullopt);
    EXPECT_FALSE(r.ok());
    // 2.5 is no integer, so this read fails as well, yet the error below must still describe "e".
    EXPECT_EQ(r.strictInt("b"), std::nullopt);
    ASSERT_TRUE(r.error().has_value());
    EXPECT_EQ(r.error()->key, "e");
    EXPECT_EQ(r.error()->expected, "string");
    EXPECT_EQ(r.error()->found, "bool");
    EXPECT_EQ(r.lenientInt("c", -1), -1);
}

TEST(JsonUtil, CompactWritesSortedKeysAndKeepsReals) {
    const QJsonObject o{{"b", 1}, {"a", 12.5}, {"c", QJsonArray{"x\"y", QJsonValue()}}, {"d", "中"}};
    EXPECT_EQ(json::compact(o), R"({"a":12.5,"b":1,"c":["x\"y",null],"d":"中"})");
    EXPECT_EQ(json::compact(o), json::compact(o));
    // Only the null member goes; 0 is a value and stays.
    EXPECT_EQ(json::filterNulls(QJsonObject{{"a", QJsonValue()}, {"b", 0}}), (QJsonObject{{"b", 0}}));
}
