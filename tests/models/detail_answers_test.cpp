/*
 * Checks how chapter lists, question-and-answer lists and transcript segments turn raw data into
 * values and display texts. The first two tests parse JSON literals through obj() and inspect the
 * result of fromJson, where a wrongly typed key must fail the read and an absent one must give a
 * default or an unset field. The last test skips JSON, sets segment fields directly and compares
 * the texts derived from them. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "models/chapter_response_model.h"
#include "models/qa_point_response_model.h"
#include "models/transcript_segment.h"

namespace vorlen {
namespace {

// Malformed text or a non-object gives an empty object instead of an error, so a typo in a literal
// behaves like the {} case.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(ChapterResponseModel, Reads) {
    struct Case {
        const char* json;
        bool ok;
        qint64 status;
        qsizetype chapters;
    };
    const Case cases[] = {
        {R"({"status":2,"chapters_data":[{"id":1,"start":0,"end":60000,"headline":"开场","summary":"s"}]})",
         true, 2, 1},
        {R"({"status":1})", true, 1, 0},
        {R"({})", true, 0, 0},
        {R"({"status":2,"chapters_data":[{"id":"7","start":0}]})", false, 0, 0},
        {R"({"status":2,"chapters_data":[{"start":"0"}]})", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto read = ChapterResponseModel::fromJson(obj(c.json));
        // This has to be an ASSERT because value() is read next. In the failing rows status and
        // chapters are not compared.
        ASSERT_EQ(read.ok(), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(read.value().status, c.status) << c.json;
            EXPECT_EQ(read.value().chaptersData.size(), c.chapters) << c.json;
        }
    }
    const auto first = ChapterResponseModel::fromJson(
        obj(R"({"status":2,"chapters_data":[{"start":5,"end":9,"headline":"h"}]})"));
    ASSERT_TRUE(first.ok());
    // The missing summary reads as an empty string and does not fail the read.
    EXPECT_EQ(first.value().chaptersData[0], (ChapterDataItem{5, 9, "h", ""}));
}

TEST(QAPointResponseModel, ReadsAndWritesOnlyWhatIsPresent) {
    const auto bare = QAPointResponseModel::fromJson(obj(R"({"status":2})"));
    ASSERT_TRUE(bare.ok());
    EXPECT_TRUE(bare.value().list.isEmpty());
    EXPECT_FALSE(bare.value().markdown.has_value());
    EXPECT_FALSE(bare.value().overview.has_value());
    // An absent list is written back as [], while markdown and overview are left out when they
    // were never set.
    EXPECT_EQ(bare.value().toJson(), obj(R"({"status":2,"list":[]})"));

    const auto full = QAPointResponseModel::fromJson(
        obj(R"({"status":2,"list":[{"question":"q","answer":"a"}],"markdown":"m","overview":""})"));
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(full.value().hasMarkdown());
    // An overview that is present but empty does not count as having one, yet toJson() below still
    // writes its key, so the round trip keeps it.
    EXPECT_FALSE(full.value().hasOverview());
    // An empty overview leaves the Markdown to show and copy.
    EXPECT_EQ(full.value().shownText(), QStringLiteral("m"));
    EXPECT_EQ(full.value().toJson(),
              obj(R"({"status":2,"list":[{"question":"q","answer":"a"}],"markdown":"m","overview":""})"));

    // Text is not converted to a number for status, and one bad entry inside list fails the whole
    // read.
    EXPECT_FALSE(QAPointResponseModel::fromJson(obj(R"({"status":"2"})")).ok());
    EXPECT_FALSE(QAPointResponseModel::fromJson(obj(R"({"list":[{"question":1}]})")).ok());
}

}  // namespace
}  // namespace vorlen

namespace vorlen {
namespace {

TEST(TranscriptSegmentDerived, SpeakerAndTimeTexts) {
    struct Case {
        std::optional<qint64> begin;
        std::optional<QString> id;
        std::optional<QString> name;
        QString time;
        QString info;
        bool isDefault;
        QString avatar;
        int palette;
    };
    // Times are in milliseconds: 65000 is 65 s and gives 01:05. Exactly one hour still shows as
    // 60:00, and the hours field appears at 3661000, giving 01:01:01. The numeric palette rows fit
    // (id - 1) modulo 8: id 2 gives 1, id 0 wraps to 7 and id 9 returns to 0. A null or empty name
    // is replaced by one built from the id, but that does not make it a default name.
    const Case cases[] = {
        {65000, QStringLiteral("2"), QStringLiteral("发言人 2"), "01:05", "发言人 2", true, "2", 1},
        {3600000, QStringLiteral("1"), QStringLiteral("王经理"), "60:00", "王经理", false, "王", 0},
        {3661000, QStringLiteral("0"), std::nullopt, "01:01:01", "发言人 0", false, "0", 7},
        {std::nullopt, std::nullopt, std::nullopt, "", "", false, " ", 0},
        {0, QStringLiteral("x"), QStringLiteral("发言人"), "00:00", "发言人", true, "x", 0},
        {0, QStringLiteral("9"), QString(), "00:00", "发言人 9", false, "9", 0},
    };
    for (const Case& c : cases) {
        TranscriptSegment s;
        s.beginTime = c.begin;
        s.userId = c.id;
        s.userName = c.name;
        // The rows carry no name of their own, so the label joins the speaker text and the id to
        // tell them apart in a failure.
        const std::string what = c.info.toStdString() + "/" + c.id.value_or("-").toStdString();
        EXPECT_EQ(s.beginTimeText(), c.time) << what;
        EXPECT_EQ(s.speakerInfo(), c.info) << what;
        EXPECT_EQ(s.isDefaultName(), c.isDefault) << what;
        EXPECT_EQ(s.avatarText(), c.avatar) << what;
        EXPECT_EQ(s.paletteIndex(), c.palette) << what;
    }
}

}  // namespace
}  // namespace vorlen
