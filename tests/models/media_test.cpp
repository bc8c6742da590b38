/*
 * Checks how attachments are read from JSON, copied and written back. Reading is lenient for some
 * keys, which convert text or fall back to a value, and strict for others, where a wrong type
 * fails the whole read. The write tests then pin down which keys appear for unset fields and under
 * which names, since the names read and the names written differ.
 */
#include "models/media.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Text that does not parse yields an empty object and no test failure.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

TEST(MediaFromJsonTest, Table) {
    struct Case {
        const char* input;
        std::optional<QString> id;
        std::optional<QString> name;
        std::optional<qint64> duration;
        std::optional<qint64> embedding;
        std::optional<QString> createTime;
    };
    // The id comes from file_id alone, so id may even have the wrong type without effect. duration
    // wins over file_duration, and text is converted: "30" gives 30 and "x" gives 0. A missing
    // name is taken from the last part of path, split at either kind of slash. For
    // embedding_status a blank, "null", "[]" or empty text all mean no value.
    const Case cases[] = {
        {R"({"id":"a","file_id":"b"})", QStringLiteral("b"), std::nullopt, std::nullopt, std::nullopt,
         QString()},
        {R"({"id":5})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()},
        {R"({"file_duration":30,"duration":45})", std::nullopt, std::nullopt, 45, std::nullopt, QString()},
        {R"({"file_duration":"30"})", std::nullopt, std::nullopt, 30, std::nullopt, QString()},
        {R"({"duration":"x"})", std::nullopt, std::nullopt, 0, std::nullopt, QString()},
        {R"({"path":"oss/2024/a b.mp4"})", std::nullopt, QStringLiteral("a b.mp4"), std::nullopt,
         std::nullopt, QString()},
        {R"({"path":"C:\\Users\\x\\f.pdf"})", std::nullopt, QStringLiteral("f.pdf"), std::nullopt,
         std::nullopt, QString()},
        {R"({"path":"a/b.png","name":"keep"})", std::nullopt, QStringLiteral("keep"), std::nullopt,
         std::nullopt, QString()},
        {R"({"embedding_status":" "})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()},
        {R"({"embedding_status":"null"})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()},
        {R"({"embedding_status":"[]"})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()},
        {R"({"embedding_status":""})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()},
        {R"({"embedding_status":"2"})", std::nullopt, std::nullopt, std::nullopt, 2, QString()},
        {R"({"embedding_status":2,"create_time":1700000000})", std::nullopt, std::nullopt, std::nullopt, 2,
         QStringLiteral("1700000000")},
    };
    for (const auto& c : cases) {
        const auto read = Media::fromJson(obj(c.input));
        ASSERT_TRUE(read.ok()) << c.input;
        EXPECT_EQ(read.value().id, c.id) << c.input;
        EXPECT_EQ(read.value().name, c.name) << c.input;
        EXPECT_EQ(read.value().duration, c.duration) << c.input;
        EXPECT_EQ(read.value().embeddingStatus, c.embedding) << c.input;
        // Without create_time the field holds an empty string, which is not equal to nullopt, so
        // the rows must say QString() there. A numeric time is kept as its text.
        EXPECT_EQ(read.value().createTime, c.createTime) << c.input;
    }
}

TEST(MediaFromJsonTest, StrictKeysFailAndBrokenIframeDoesNot) {
    // These keys get no conversion, unlike the durations and the embedding status in the table
    // above. One wrong type among them fails the whole attachment.
    for (const char* input :
         {R"({"file_id":3})", R"({"path":1})", R"({"name":[]})", R"({"url":{}})", R"({"style":2})",
          R"({"isTranslationText":"1"})", R"({"meta_info":"x"})", R"({"uploadOssBean":[1]})"}) {
        EXPECT_FALSE(Media::fromJson(obj(input)).ok()) << input;
    }
    // iframe_content may arrive as JSON text. Text that cannot be parsed only leaves the field
    // unset.
    const auto broken = Media::fromJson(obj(R"({"iframe_content":"{oops"})"));
    ASSERT_TRUE(broken.ok());
    EXPECT_FALSE(broken.value().iframeContent.has_value());
    const auto text = Media::fromJson(obj(R"({"iframe_content":"{\"play_url\":\"v\"}"})"));
    EXPECT_EQ(text.value().iframeContent->playUrl, QStringLiteral("v"));
    EXPECT_FALSE(Media::fromJson(obj(R"({"iframe_content":{"play_url":3}})")).ok());
    // The same wrong play_url fails the read when iframe_content is an object, but as text it only
    // drops the iframe content.
    EXPECT_FALSE(Media::fromJson(obj(R"({"iframe_content":"{\"play_url\":3}"})")).value().iframeContent);
}

TEST(MediaWriteTest, EmptyAttachmentAndDurationKey) {
    // Unset optional fields are left out, so a default attachment writes just its two plain
    // numbers.
    EXPECT_EQ(QJsonDocument(Media{}.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"action":0,"isTranslationText":0})"));
    Media m = Media::fromJson(obj(R"({"file_id":"f","file_duration":30,"duration":45,"size":"12"})")).value();
    const QJsonObject out = m.toJson();
    // The value read from duration goes out under file_duration, so 45 replaces the 30 that came
    // in and no duration key is written.
    EXPECT_EQ(out.value(QStringLiteral("file_duration")).toInt(), 45);
    EXPECT_FALSE(out.contains(QStringLiteral("duration")));
    // The id is written under both names. Reading takes file_id, so the second one is what brings
    // it back.
    EXPECT_EQ(out.value(QStringLiteral("id")).toString(), QStringLiteral("f"));
    EXPECT_EQ(out.value(QStringLiteral("file_id")).toString(), QStringLiteral("f"));
    EXPECT_EQ(out.value(QStringLiteral("size")).toInt(), 12);
}

TEST(MediaWriteTest, CopyWithDropsCreationTimeAndType) {
    Media m;
    m.id = QStringLiteral("f");
    m.path = QStringLiteral("p/a.png");
    m.size = 9;
    m.name = QStringLiteral("a.png");
    m.createTime = QStringLiteral("1700000000");
    m.type = QStringLiteral("image");
    // The argument names only the fields to change. The others come from m, except the creation
    // time and the type, which end up unset in the copy.
    const Media c = m.copyWith({.action = 2});
    EXPECT_EQ(c.action, 2);
    EXPECT_EQ(c.id, m.id);
    EXPECT_EQ(c.path, m.path);
    EXPECT_EQ(c.size, 9);
    EXPECT_EQ(c.name, m.name);
    EXPECT_FALSE(c.createTime.has_value());
    EXPECT_FALSE(c.type.has_value());
}

TEST(UpdateMediaTest, WritesEveryKey) {
    UpdateMedia u;
    u.file_id = QStringLiteral("f");
    const QJsonObject o = u.toJson();
    // An update writes its unset fields as null, where Media leaves them out. Only file_id is set
    // here, yet eight keys are expected, so adding a field changes this count.
    EXPECT_EQ(o.size(), 8);
    EXPECT_TRUE(o.contains(QStringLiteral("duration")));
    EXPECT_TRUE(o.value(QStringLiteral("duration")).isNull());
}
