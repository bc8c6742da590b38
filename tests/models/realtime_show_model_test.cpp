/*
 * Checks the object that shows one piece of live speech recognition: which words it marks as
 * tentative, which speaker it names and how it is stored or sent to the service. A recognised
 * message enters through upRealtimeSpeechModel, which replaces the model and leaves the index and
 * the start offset alone. The service form and the stored form are different: one uses
 * milliseconds and falls back to other fields, the other keeps whole seconds and must read back.
 */
#include "models/realtime_show_model.h"

#include "model_test_util.h"

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// Builds a message through the real reader, with words "1", "2" and so on. The words carry no
// isTentative key, so a flag seen later was set by the update.
RealtimeSpeechModel message(const char* name, int words, const char* speaker = "") {
    QJsonArray list;
    for (int i = 0; i < words; ++i) {
        list.append(QJsonObject{{"text", QString::number(i + 1)}});
    }
    QJsonObject payload{{"words", list}, {"speaker_id", speaker}};
    auto m = RealtimeSpeechModel::fromJson(
        QJsonObject{{"header", QJsonObject{{"name", name}}}, {"payload", payload}});
    EXPECT_TRUE(m.ok());
    return m.value();
}

QList<bool> flags(const RealtimeShowModel& s) {
    QList<bool> out;
    // The word list is optional and is dereferenced without a check, so the model must have one.
    // message() sends a list even for zero words.
    for (const auto& w : *s.model.payload.words) {
        out << w.isTentative;
    }
    return out;
}

struct TentativeCase {
    const char* name;
    const char* event;
    int words;
    QList<bool> expected;
};

TEST(RealtimeShowModelTest, IntermediateResultsMarkTheLastFourWordsTentative) {
    // Only an intermediate result marks words, and only the last four: with six words the first
    // two stay clear, and with three all are marked. A finished sentence is left as it was read.
    const TentativeCase cases[] = {
        {"six words", speech_event::transcriptionResultChanged, 6, {false, false, true, true, true, true}},
        {"three words", speech_event::transcriptionResultChanged, 3, {true, true, true}},
        {"four words", speech_event::transcriptionResultChanged, 4, {true, true, true, true}},
        {"sentence end unchanged", speech_event::sentenceEnd, 6, {false, false, false, false, false, false}},
        {"no words", speech_event::transcriptionResultChanged, 0, {}},
    };
    for (const auto& c : cases) {
        RealtimeShowModel s;
        s.index = 2;
        s.startTime = 1500ms;
        RealtimeShowModel& same = s.upRealtimeSpeechModel(message(c.event, c.words));
        // The update returns the object itself and not a copy, so calls can be chained.
        EXPECT_EQ(&same, &s) << c.name;
        EXPECT_EQ(flags(s), c.expected) << c.name;
        EXPECT_EQ(s.index, 2) << c.name;
        EXPECT_EQ(s.startTime, 1500ms) << c.name;
    }
}

TEST(RealtimeShowModelTest, EarlierWordsKeepTheFlagTheyWereReadWith) {
    auto m = RealtimeSpeechModel::fromJson(test::obj(
        R"({"header":{"name":"TranscriptionResultChanged"},"payload":{"words":[{"isTentative":true},{},{},{},{},{}]}})"));
    ASSERT_TRUE(m.ok());
    RealtimeShowModel s;
    s.upRealtimeSpeechModel(m.value());
    // The update sets flags but does not clear them. With six words it touches indexes 2 to 5, so
    // the first keeps the true it was read with and the second stays false.
    EXPECT_EQ(flags(s), (QList<bool>{true, false, true, true, true, true}));
}

struct SpeakerCase {
    const char* name;
    const char* payload;
    const char* speaker;
};

TEST(RealtimeShowModelTest, SpeakerFallsBackToFirstWordThenOne) {
    // An empty speaker counts as missing. Only the first word is asked, so the "4" of a second
    // word is not used and the result falls to "1".
    const SpeakerCase cases[] = {
        {"payload speaker", R"({"speaker_id":"3","words":[{"speakerId":"2"}]})", "3"},
        {"first word", R"({"speaker_id":"","words":[{"speakerId":"2"},{"speakerId":"4"}]})", "2"},
        {"first word without speaker", R"({"words":[{},{"speakerId":"4"}]})", "1"},
        {"first word empty speaker", R"({"words":[{"speakerId":""}]})", "1"},
        {"nobody", R"({})", "1"},
    };
    for (const auto& c : cases) {
        auto p = RealtimePayload::fromJson(test::obj(c.payload));
        ASSERT_TRUE(p.ok()) << c.name;
        RealtimeShowModel s;
        s.model.payload = p.value();
        EXPECT_EQ(s.speakerId(), QString(c.speaker)) << c.name;
        const QJsonObject service = s.toServiceJson();
        // The service form has to use the same fallback as speakerId(), and the shown name is
        // built from that id.
        EXPECT_EQ(service.value("user_id").toString(), QString(c.speaker)) << c.name;
        EXPECT_EQ(service.value("user_name").toString(), QStringLiteral("发言人 ") + c.speaker) << c.name;
    }
}

struct BeginCase {
    qint64 payloadBegin;
    std::chrono::milliseconds start;
    qint64 expected;
};

TEST(RealtimeShowModelTest, ServiceBeginTimeFallsBackToStartOffset) {
    // The payload's begin time is used when it is above zero, so even 1 beats the offset of 12500.
    // Zero and negative values give way to the start offset in milliseconds.
    const BeginCase cases[] = {{0, 12500ms, 12500}, {1, 12500ms, 1}, {800, 0ms, 800}, {-5, 300ms, 300}};
    for (const auto& c : cases) {
        RealtimeShowModel s;
        s.index = 4;
        s.startTime = c.start;
        s.model.payload.beginTime = c.payloadBegin;
        s.model.payload.time = 20000;
        s.model.payload.result = "text";
        const QJsonObject j = s.toServiceJson();
        EXPECT_EQ(j.value("begin_time").toInteger(), c.expected) << c.payloadBegin;
        EXPECT_EQ(j.value("end_time").toInteger(), 20000);
        // The service counts from one, so index 4 is sent as id 5.
        EXPECT_EQ(j.value("id").toInteger(), 5);
        EXPECT_EQ(j.value("text").toString(), "text");
        EXPECT_EQ(j.value("words").toArray(), QJsonArray());
    }
}

TEST(RealtimeShowModelTest, JsonKeepsWholeSecondsOfTheStartOffset) {
    RealtimeShowModel s;
    s.index = 1;
    s.startTime = 12999ms;
    s.model = message(speech_event::sentenceEnd, 2, "5");
    const QJsonObject j = s.toJson();
    // The offset is cut to whole seconds, not rounded: 12999 ms is stored as 12 and comes back as
    // 12000 ms, so the last 999 ms are lost.
    EXPECT_EQ(j.value("startTime").toInteger(), 12);

    auto back = RealtimeShowModel::fromJson(j);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().startTime, 12000ms);
    EXPECT_EQ(back.value().index, 1);
    EXPECT_EQ(back.value().model, s.model);

    // Both numbers may arrive as text, and the start time is taken as seconds, so "3" gives 3000
    // ms.
    auto text = RealtimeShowModel::fromJson(test::obj(R"({"index":"7","startTime":"3","model":{}})"));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().index, 7);
    EXPECT_EQ(text.value().startTime, 3000ms);

    // The model is required and must be an object, so text in its place and a missing key both
    // fail.
    EXPECT_FALSE(RealtimeShowModel::fromJson(test::obj(R"({"index":1,"model":"x"})")).ok());
    EXPECT_FALSE(RealtimeShowModel::fromJson(test::obj(R"({"index":1})")).ok());
}

}  // namespace
