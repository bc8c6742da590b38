/*
 * Checks how the AI models read and write JSON. Most tests feed literal objects to fromJson(),
 * which gives either a value or an error, then inspect the fields or the result of toJson(). Wrong
 * types are refused without conversion, while absent keys are accepted. The hot word text is the
 * exception: bad content there is logged and the read still succeeds.
 */
#include "models/ai_model_config.h"
#include "models/ai_parse_task_model.h"
#include "models/hot_word_result.h"
#include "models/image_parse_model.h"
#include "models/sync_ai_chat_stream_model.h"
#include "models/sync_ai_parse_model.h"

#include "log_capture.h"
#include "model_test_util.h"

using namespace vorlen;

namespace {

TEST(AiModelsTest, ParseTaskRequestBody) {
    // A file id that is not set is left out of the body altogether, not written as null.
    EXPECT_EQ(json::compact(AiParseTaskModel{std::nullopt, "00:03"}.toSplayJson()),
              R"({"file_long":"00:03"})");
    EXPECT_EQ(json::compact(AiParseTaskModel{"f1", "00:03"}.toSplayJson()),
              R"({"file_id":"f1","file_long":"00:03"})");
}

TEST(AiModelsTest, ParseProgress) {
    auto m = SyncAiParseModel::fromJson(
        ::test::obj(R"({"block_id":"b","embedding_status":3,"schedule":42.5,"parse_failure_reason":""})"));
    ASSERT_TRUE(m.ok());
    // An empty reason counts as no reason: both "" and a missing key give the default toast, and
    // only real text is shown as it is.
    EXPECT_EQ(m.value().parseFailureReasonToast(), QStringLiteral("转写失败"));
    EXPECT_EQ(m.value().schedule, 42.5);

    auto unset = SyncAiParseModel::fromJson(::test::obj("{}"));
    ASSERT_TRUE(unset.ok());
    EXPECT_EQ(unset.value().parseFailureReasonToast(), QStringLiteral("转写失败"));

    auto reason = SyncAiParseModel::fromJson(::test::obj(R"({"parse_failure_reason":"文件损坏"})"));
    EXPECT_EQ(reason.value().parseFailureReasonToast(), QStringLiteral("文件损坏"));

    // Without arguments copyWith() keeps every value, here status 3. The first argument replaces
    // the status, and the block id is carried over.
    EXPECT_EQ(m.value().copyWith().embeddingStatus, 3);
    const SyncAiParseModel changed = m.value().copyWith(2);
    EXPECT_EQ(changed.embeddingStatus, 2);
    EXPECT_EQ(changed.blockId, "b");
    // Only four keys were read, yet ten are written: unset fields appear in the output too.
    EXPECT_EQ(m.value().toJson().size(), 10);

    EXPECT_FALSE(SyncAiParseModel::fromJson(::test::obj(R"({"schedule":"50"})")).ok());
    EXPECT_FALSE(SyncAiParseModel::fromJson(::test::obj(R"({"file_id":1})")).ok());
}

struct ChatCase {
    const char* json;
    // The path to the bad value: a dot steps into an object and an index, counted from 0, into a
    // list. In ["a",1] the number is at "recommend_questions[1]".
    const char* failingKey;  // nullptr: the read succeeds
};

TEST(AiModelsTest, ChatChunkStrictKeys) {
    const ChatCase cases[] = {
        {R"({"message":"hi","is_stop":false,"recommend_questions":["a","b"]})", nullptr},
        {R"({"recommend_questions":["a",1]})", "recommend_questions[1]"},
        {R"({"recommend_questions":"a"})", "recommend_questions"},
        {R"({"usage":{"total_tokens":"9"}})", "usage.total_tokens"},
        {R"({"usage":[]})", "usage"},
        {R"({"is_stop":1})", "is_stop"},
        {R"({"reasoning_time":1.5})", "reasoning_time"},
    };
    for (const auto& c : cases) {
        auto m = SyncAiChatStreamModel::fromJson(::test::obj(c.json));
        EXPECT_EQ(m.ok(), c.failingKey == nullptr) << c.json;
        // A successful read has no error to ask for, so the key is compared only in the failing
        // cases.
        if (c.failingKey) {
            EXPECT_EQ(m.error().key, c.failingKey) << c.json;
        }
    }
}

TEST(AiModelsTest, ChatChunkWritesUsageOnlyWhenSet) {
    auto plain = SyncAiChatStreamModel::fromJson(::test::obj(R"({"message":"m"})"));
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain.value().toJson().contains("usage"));
    // One key was read and seven are written; `usage` would be an additional one, present only
    // when set.
    EXPECT_EQ(plain.value().toJson().size(), 7);

    auto withUsage = SyncAiChatStreamModel::fromJson(::test::obj(
        R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"reasoning_tokens":0}})"));
    ASSERT_TRUE(withUsage.ok());
    // The keys come out in alphabetical order, not in the order of the input, because QJsonObject
    // sorts them.
    EXPECT_EQ(json::compact(withUsage.value().toJson().value("usage")),
              R"({"completion_tokens":2,"prompt_tokens":1,"reasoning_tokens":0,"total_tokens":3})");
}

TEST(AiModelsTest, ModelConfigHints) {
    auto absent = AiModelConfig::fromJson(::test::obj(R"({"llm_id":2,"name":"n"})"));
    ASSERT_TRUE(absent.ok());
    // An absent list and an empty one stay distinct: the first leaves the optional unset, the
    // second holds a list with no entries.
    EXPECT_FALSE(absent.value().aiHintList);

    auto empty = AiModelConfig::fromJson(::test::obj(R"({"aiHintList":[]})"));
    ASSERT_TRUE(empty.ok());
    ASSERT_TRUE(empty.value().aiHintList);
    EXPECT_TRUE(empty.value().aiHintList->isEmpty());

    auto hints = AiModelConfig::fromJson(::test::obj(R"({"aiHintList":[{"title":"问点什么"},{}]})"));
    ASSERT_TRUE(hints.ok());
    EXPECT_EQ(hints.value().aiHintList->at(0).title, QStringLiteral("问点什么"));
    EXPECT_FALSE(hints.value().aiHintList->at(1).title);
    // A hint without a title is kept in its place and written with an explicit null, so {} becomes
    // {"title":null}.
    EXPECT_EQ(json::compact(hints.value().toJson().value("aiHintList")),
              R"([{"title":"问点什么"},{"title":null}])");

    const char* bad[] = {R"({"aiHintList":"x"})", R"({"aiHintList":[{"title":1}]})", R"({"aiHintList":[1]})",
                         R"({"llm_id":"2"})", R"({"icon":false})"};
    // One wrong type is enough to refuse the whole model, even inside a list entry.
    for (const char* json : bad) {
        EXPECT_FALSE(AiModelConfig::fromJson(::test::obj(json)).ok()) << json;
    }
}

TEST(AiModelsTest, ImageParseResult) {
    auto m = ImageParseModel::fromJson(::test::obj(
        R"({"title":"t","content":[{"insert":"hello\n"}],"img_list":[{"file_id":"f","size":10}],"origin_url":"u"})"));
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m.value().content->size(), 1);
    EXPECT_EQ(m.value().content->first().insert, "hello\n");
    EXPECT_EQ(m.value().imgList->first().size, 10);
    // Writing and reading back must give an equal value, so toJson() may lose no field that
    // equality compares.
    auto back = ImageParseModel::fromJson(m.value().toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), m.value());
    // The key must be present with a null value: a missing key would give an undefined QJsonValue,
    // for which isNull() is false.
    EXPECT_TRUE(ImageParseModel::fromJson(::test::obj("{}")).value().toJson().value("img_list").isNull());

    EXPECT_FALSE(ImageParseModel::fromJson(::test::obj(R"({"img_list":[{"size":"10"}]})")).ok());
    EXPECT_FALSE(ImageParseModel::fromJson(::test::obj(R"({"content":"x"})")).ok());
}

struct HotWordCase {
    const char* name;
    const char* json;
    // No value means that no words could be read, either because of bad content or because there
    // was none; `logged` tells the two apart.
    std::optional<QStringList> words;
    bool logged;
};

TEST(AiModelsTest, HotWordParsing) {
    // The hot word field is a text that itself holds JSON, hence the doubled escapes. Only the
    // outer keys count, in written order: "zeta", "alpha", "mid", without the nested "x" and "y".
    // A parsed QJsonObject would give them sorted, with "alpha" first. Escapes inside a key are
    // resolved, so a\"b becomes a"b.
    const HotWordCase cases[] = {
        {"object text", R"({"hotword":"{\"alpha\":1,\"beta\":2}"})", QStringList{"alpha", "beta"}, false},
        {"written order kept",
         R"({"hotword":"{\"zeta\":1,\"alpha\":{\"x\":[1,{\"y\":2}]},\"mid\":\"a,b\"}"})",
         QStringList{"zeta", "alpha", "mid"}, false},
        {"escaped key", R"({"hotword":"{\"a\\\"b\":1, \"中文\":2}"})", QStringList{"a\"b", "中文"}, false},
        {"list text", R"({"hotword":"[1,2]"})", std::nullopt, true},
        {"not json", R"({"hotword":"not json"})", std::nullopt, true},
        {"not a text", R"({"hotword":{"a":1}})", std::nullopt, true},
        {"absent", R"({})", std::nullopt, false},
        {"null", R"({"hotword":null})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so lines logged by an earlier case don't count for this
        // one.
        vorlen::test::ModelLogCapture log;
        auto h = HotWordResult::fromJson(::test::obj(c.json));
        ASSERT_TRUE(h.ok()) << c.name;
        EXPECT_EQ(h.value().hotWords.has_value(), c.words.has_value()) << c.name;
        // Without words hotWordKeys() gives an empty list, so callers need not check the optional
        // first.
        EXPECT_EQ(h.value().hotWordKeys(), c.words.value_or(QStringList())) << c.name;
        EXPECT_EQ(!log.lines().isEmpty(), c.logged) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.lines().first().startsWith("Error parsing hotword: ")) << c.name;
        }
    }
}

TEST(AiModelsTest, HotWordRecordKeys) {
    auto h = HotWordResult::fromJson(::test::obj(
        R"({"hotword":"not json","id":1,"uid":2,"status":1,"official":0,"name":"n","type":3,"created_at":"c","updated_at":"u"})"));
    ASSERT_TRUE(h.ok());
    // The remaining fields are still read although the hot word text in the same record is not
    // JSON.
    EXPECT_EQ(h.value().type, 3);
    EXPECT_EQ(h.value().createdAt, "c");
    EXPECT_EQ(h.value().updatedAt, "u");
    // Unlike the hot word text, these fields fail the read on a wrong type; `official` is a
    // number, so even true is refused, and `uid` takes no fraction.
    const char* bad[] = {R"({"id":"1"})", R"({"uid":1.5})",  R"({"status":"1"})",  R"({"official":true})",
                         R"({"name":1})", R"({"type":"3"})", R"({"created_at":1})"};
    for (const char* json : bad) {
        EXPECT_FALSE(HotWordResult::fromJson(::test::obj(json)).ok()) << json;
    }
}

}  // namespace
