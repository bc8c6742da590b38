/*
 * Checks how realtime speech messages are read from JSON, written back and compared. Tables of
 * small JSON texts go through fromJson, and ok() is asserted before value() or error() is taken.
 * The cases separate three outcomes for odd input: a default value, an unset optional, or a
 * failure that names the path of the offending key. Word entries are tested both inside a payload
 * and on their own.
 */
#include "models/realtime_speech_model.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

TEST(RealtimeSpeechModelTest, MissingHeaderAndPayloadReadAsDefaults) {
    auto m = RealtimeSpeechModel::fromJson(test::obj("{}"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value().header, RealtimeHeader());
    EXPECT_EQ(m.value().payload, RealtimePayload());
    EXPECT_FALSE(m.value().payload.words);
    EXPECT_FALSE(m.value().ossKey);
    // Null keys must give the same model as missing ones, so this read is compared with the first
    // result instead of listing the defaults again.
    auto nulls = RealtimeSpeechModel::fromJson(test::obj(R"({"header":null,"payload":null})"));
    ASSERT_TRUE(nulls.ok());
    EXPECT_EQ(nulls.value(), m.value());
}

struct NumberCase {
    const char* name;
    const char* payload;
    qint64 confidence;
    qint64 beginTime;
    // A value of -1 marks rows without a word to check; the loop looks at the first word only from
    // 0 upwards.
    qint64 firstWordStart;
};

TEST(RealtimeSpeechModelTest, WholeNumbersTruncateWhileWordTimesParseText) {
    // Payload numbers drop their fraction toward zero: 0.97 gives 0 and -2.7 gives -2, not -3.
    // Text such as "1200" gives 0 there, while a word's startTime parses it to 1200. In turn, a
    // real word time of 1200.5 gives 0, not 1200.
    const NumberCase cases[] = {
        {"real truncated", R"({"confidence":0.97,"begin_time":1200})", 0, 1200, -1},
        {"text is not parsed", R"({"confidence":"3","begin_time":"1200"})", 0, 0, -1},
        {"negative real toward zero", R"({"confidence":-2.7})", -2, 0, -1},
        {"word time text", R"({"words":[{"startTime":"1200"}]})", 0, 0, 1200},
        {"word time bad text", R"({"words":[{"startTime":"12a"}]})", 0, 0, 0},
        {"word time real", R"({"words":[{"startTime":1200.5}]})", 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto p = RealtimePayload::fromJson(test::obj(c.payload));
        ASSERT_TRUE(p.ok()) << c.name;
        EXPECT_EQ(p.value().confidence, c.confidence) << c.name;
        EXPECT_EQ(p.value().beginTime, c.beginTime) << c.name;
        if (c.firstWordStart >= 0) {
            // Both conditions must hold before first() is called, because reading an unset
            // optional or the first entry of an empty list is undefined.
            ASSERT_TRUE(p.value().words && !p.value().words->isEmpty()) << c.name;
            EXPECT_EQ(p.value().words->first().startTime, c.firstWordStart) << c.name;
        }
    }
}

struct WordsCase {
    const char* name;
    const char* payload;
    std::optional<QStringList> texts;  // nothing: the word list is unset
};

TEST(RealtimeSpeechModelTest, WordListForms) {
    // Only an absent or null key leaves the list unset; a number, a map or plain text gives a list
    // that is set but empty. Text in parentheses is read as a list, so the first row yields "a"
    // and "b". The j delimiter is needed where the JSON itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const WordsCase cases[] = {
        {"parenthesised text", R"j({"words":"({\"text\":\"a\"},{\"text\":\"b\"})"})j", QStringList{"a", "b"}},
        {"parenthesised garbage", R"j({"words":"(oops)"})j", QStringList{}},
        {"number", R"({"words":5})", QStringList{}},
        {"plain text", R"({"words":"a b"})", QStringList{}},
        {"map", R"({"words":{"text":"a"}})", QStringList{}},
        {"list", R"({"words":[{"text":"x"}]})", QStringList{"x"}},
        {"empty parentheses", R"j({"words":"()"})j", QStringList{}},
        {"absent", R"({})", std::nullopt},
        {"null", R"({"words":null})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = RealtimePayload::fromJson(test::obj(c.payload));
        ASSERT_TRUE(p.ok()) << c.name;
        // This has to stop the test on a mismatch, since the loop below dereferences the word list
        // whenever the row expects texts.
        ASSERT_EQ(p.value().words.has_value(), c.texts.has_value()) << c.name;
        if (c.texts) {
            QStringList got;
            for (const auto& w : *p.value().words) {
                got << w.text;
            }
            EXPECT_EQ(got, *c.texts) << c.name;
        }
    }
}

TEST(RealtimeSpeechModelTest, WrongKindsFailWithTheirPath) {
    // Paths join object keys with dots and add a zero-based index for list entries. In the fifth
    // row the number 1 is the second entry, hence payload.words[1]; when a field inside an entry
    // is wrong, its name follows the index.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"header":[]})", "header"},
        {R"({"payload":"x"})", "payload"},
        {R"({"header":{"name":1}})", "header.name"},
        {R"({"payload":{"result":true}})", "payload.result"},
        {R"({"payload":{"words":[{"text":"a"},1]}})", "payload.words[1]"},
        {R"({"payload":{"words":[{"text":2}]}})", "payload.words[0].text"},
    };
    for (const auto& [json, key] : cases) {
        auto m = RealtimeSpeechModel::fromJson(test::obj(json));
        ASSERT_FALSE(m.ok()) << json;
        EXPECT_EQ(m.error().key, key) << json;
    }
}

struct WordCase {
    const char* json;
    bool tentative;
    std::optional<QString> speaker;
};

TEST(RealtimeSpeechModelTest, WordFlagAndSpeakerTextForms) {
    // The flag is set by JSON true or the exact text "true"; "TRUE" and the number 1 leave it
    // false without failing the read. A numeric speakerId of 2 becomes the text "2", and null
    // counts as unset.
    const WordCase cases[] = {
        {R"({"isTentative":true,"speakerId":2})", true, QString("2")},
        {R"({"isTentative":"true","speakerId":"a"})", true, QString("a")},
        {R"({"isTentative":"TRUE"})", false, std::nullopt},
        {R"({"isTentative":1,"speakerId":null})", false, std::nullopt},
        {R"({"isTentative":"false"})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto w = RealTimeWords::fromJson(test::obj(c.json));
        ASSERT_TRUE(w.ok()) << c.json;
        EXPECT_EQ(w.value().isTentative, c.tentative) << c.json;
        EXPECT_EQ(w.value().speakerId, c.speaker) << c.json;
    }
}

TEST(RealtimeSpeechModelTest, JsonFormsRoundTripAndServiceFormDropsFlag) {
    const char* text =
        R"({"header":{"name":"SentenceEnd","status":20000000,"task_id":"t"},)"
        R"("payload":{"index":3,"begin_time":100,"time":900,"result":"hi","speaker_id":"2","stash_result":{"a":1},)"
        R"("words":[{"startTime":100,"endTime":300,"text":"hi","speakerId":"2","originalData":[1],"isTentative":true}]},)"
        R"("oss_key":"k"})";
    auto m = RealtimeSpeechModel::fromJson(test::obj(text));
    ASSERT_TRUE(m.ok());
    auto back = RealtimeSpeechModel::fromJson(m.value().toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), m.value());
    // Models that compare equal must also hash equally, or lookups in hashed containers would miss
    // them.
    EXPECT_EQ(back.value().payload.hash(), m.value().payload.hash());
    // The input sets seven payload keys and three header keys, yet 18 and 8 are written: unset
    // fields are kept as null, as translate_result shows.
    EXPECT_EQ(m.value().payload.toJson().size(), 18);
    EXPECT_EQ(m.value().header.toJson().size(), 8);
    EXPECT_TRUE(m.value().payload.toJson().value("translate_result").isNull());

    const QJsonObject service = m.value().payload.words->first().toServiceJson();
    EXPECT_FALSE(service.contains("isTentative"));
    // QJsonObject keeps its keys sorted, so the compact text can be compared exactly whatever
    // order the fields were inserted in.
    EXPECT_EQ(json::compact(service),
              R"({"endTime":300,"originalData":[1],"speakerId":"2","startTime":100,"text":"hi"})");
}

}  // namespace
