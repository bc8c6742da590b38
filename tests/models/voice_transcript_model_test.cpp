/*
 * Checks how a voice transcript is read, turned into plain text, written and copied, and how the
 * detail of a remote audio file is converted into one. A central point is the difference between a
 * list that is unset and one that is empty, which must survive reading, writing and conversion.
 * Failed reads are checked by the path of the offending key, so nested errors must name their
 * position.
 */
#include "models/voice_transcript_model.h"
#include "models/remote_audio_detail_model.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

struct PlainTextCase {
    const char* name;
    const char* json;
    bool segmentsSet;
    const char* plain;
};

TEST(VoiceTranscriptModelTest, PlainText) {
    // A non-empty result wins over the segments; an empty one counts as absent. Segment texts are
    // joined with no separator, so "Hello", "" and "world" give "Helloworld", and a segment
    // without text adds nothing.
    const PlainTextCase cases[] = {
        {"no segments, result", R"({"result":"all"})", false, "all"},
        {"nothing", R"({})", false, ""},
        {"segments joined", R"({"original_text":[{"text":"Hello"},{"text":""},{"text":"world"}]})", true,
         "Helloworld"},
        {"empty result falls back", R"({"result":"","original_text":[{"text":"a"},{}]})", true, "a"},
        {"result wins", R"({"result":"r","original_text":[{"text":"a"}]})", true, "r"},
    };
    for (const auto& c : cases) {
        auto m = VoiceTranscriptModel::fromJson(test::obj(c.json));
        ASSERT_TRUE(m.ok()) << c.name;
        EXPECT_EQ(m.value().segments.has_value(), c.segmentsSet) << c.name;
        EXPECT_EQ(m.value().plainText(), QString(c.plain)) << c.name;
    }
}

TEST(VoiceTranscriptModelTest, StrictKeysFailTheWholeRead) {
    // The second value is the path in the error. It grows with the nesting: a number inside the
    // words of the first segment gives original_text[0].words[0].
    const std::pair<const char*, const char*> cases[] = {
        {R"({"status":"2"})", "status"},
        {R"({"task_id":5})", "task_id"},
        {R"({"original_text":{}})", "original_text"},
        {R"({"original_text":["x"]})", "original_text[0]"},
        {R"({"original_text":[{"begin_time":"1"}]})", "original_text[0].begin_time"},
        {R"({"original_text":[{"user_name":1}]})", "original_text[0].user_name"},
        {R"({"original_text":[{"words":[3]}]})", "original_text[0].words[0]"},
    };
    for (const auto& [json, key] : cases) {
        auto m = VoiceTranscriptModel::fromJson(test::obj(json));
        ASSERT_FALSE(m.ok()) << json;
        EXPECT_EQ(m.error().key, key) << json;
    }
}

TEST(VoiceTranscriptModelTest, WritesSegmentsKeyAndCopiesWithNewSegments) {
    // words is text and not a list here. That is tolerated, unlike a list with a wrong element,
    // which fails the read in the table above.
    auto m = VoiceTranscriptModel::fromJson(test::obj(
        R"({"task_id":"t","status":2,"create_time":5,"original_text":[{"id":1,"text":"a","words":"no","user_id":"1"}]})"));
    ASSERT_TRUE(m.ok());
    const QJsonObject j = m.value().toJson();
    // The list is read from original_text but written under segments.
    EXPECT_FALSE(j.contains("original_text"));
    EXPECT_EQ(j.keys(),
              (QStringList{"create_time", "result", "segments", "status", "task_id", "update_time"}));
    const QJsonObject seg = j.value("segments").toArray().at(0).toObject();
    // The unreadable words were taken as an empty list, so they are written as [] and not as null.
    EXPECT_EQ(seg.value("words").toArray(), QJsonArray());
    EXPECT_TRUE(seg.value("begin_time").isNull());

    // This is a copy, so the new name must reach the transcript through copyWith, and the last
    // check shows that the source keeps its unnamed segment.
    TranscriptSegment renamed = m.value().segments->first();
    renamed.userName = "王";
    const VoiceTranscriptModel copy = m.value().copyWith(QList<TranscriptSegment>{renamed});
    EXPECT_EQ(copy.taskId, "t");
    EXPECT_EQ(copy.createTime, 5);
    EXPECT_EQ(copy.segments->first().userName, "王");
    EXPECT_FALSE(m.value().segments->first().userName);
}

TEST(VoiceTranscriptModelTest, SegmentWithoutWordsWritesNull) {
    TranscriptSegment s;
    s.text = "x";
    // Words that were not set are written as null, which keeps them apart from the empty list []
    // seen above.
    EXPECT_EQ(
        json::compact(s.toJson()),
        R"({"begin_time":null,"end_time":null,"id":null,"text":"x","user_id":null,"user_name":null,"words":null})");
}

TEST(VoiceTranscriptModelTest, DetailConvertsToTranscript) {
    auto empty =
        RemoteAudioDetailModel::fromJson(test::obj(R"({"file_id":"f","task_status":2,"original_text":[]})"));
    ASSERT_TRUE(empty.ok());
    const VoiceTranscriptModel t = empty.value().toVoiceTranscriptModel();
    // An empty list in the detail stays a set, empty list. The read without original_text below
    // must leave segments unset instead.
    ASSERT_TRUE(t.segments);
    EXPECT_TRUE(t.segments->isEmpty());
    // The file id takes the place of the task id, and task_status becomes status.
    EXPECT_EQ(t.taskId, "f");
    EXPECT_EQ(t.status, 2);
    EXPECT_FALSE(t.result);

    auto unset = RemoteAudioDetailModel::fromJson(test::obj(R"({"file_id":"f"})"));
    ASSERT_TRUE(unset.ok());
    EXPECT_FALSE(unset.value().toVoiceTranscriptModel().segments);

    auto full = RemoteAudioDetailModel::fromJson(test::obj(
        R"({"original_text":[{"begin_time":10,"end_time":20,"id":3,"text":"hi","user_id":"2","user_name":"发言人 2",)"
        R"("sentences":[{"begin_time":10,"end_time":15,"sentence":"h"}]}],"introduction":"i","file_size":9})"));
    ASSERT_TRUE(full.ok());
    // Stored by value because the transcript is a temporary that is gone after this statement.
    const TranscriptSegment seg = full.value().toVoiceTranscriptModel().segments->first();
    EXPECT_EQ(seg.beginTime, 10);
    EXPECT_EQ(seg.endTime, 20);
    EXPECT_EQ(seg.id, 3);
    EXPECT_EQ(seg.text, "hi");
    EXPECT_EQ(seg.userId, "2");
    EXPECT_EQ(seg.userName, "发言人 2");
    // The sentences of the detail are not turned into words, so words stays unset.
    EXPECT_FALSE(seg.words);

    auto back = RemoteAudioDetailModel::fromJson(full.value().toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), full.value());
    // The input had three keys, so the 19 written ones include fields that were not set.
    EXPECT_EQ(full.value().toJson().size(), 19);

    EXPECT_FALSE(RemoteAudioDetailModel::fromJson(test::obj(R"({"file_size":"9"})")).ok());
    EXPECT_FALSE(
        RemoteAudioDetailModel::fromJson(test::obj(R"({"original_text":[{"sentences":[1]}]})")).ok());
}

}  // namespace
