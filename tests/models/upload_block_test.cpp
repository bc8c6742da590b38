/*
 * Checks the payload that UploadBlock builds for sending and how it reads a stored row back. The
 * write tests start from sample() or an empty block and compare the JSON, first for a plain block
 * and then for one marked as vault, where the readable fields must be left out. The read tests
 * feed rows whose nested lists may be JSON text, and use a log capture to tell values that are
 * quietly dropped from those that are reported. A damaged list costs that list and not the row,
 * while a wrong kind in a plain field fails the read.
 */
#include "models/upload_block.h"

#include "log_capture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Fills the readable fields, among them a quote title and a transcript, so that the vault test has
// something that must disappear. Changing a value here also changes the exact text expected in the
// plain payload test.
UploadBlock sample() {
    UploadBlock b;
    b.unique_id = QStringLiteral("n1");
    b.type = 1;
    b.create_time = 1700000000;
    b.content = QJsonArray{QJsonObject{{QStringLiteral("insert"), QStringLiteral("hi")}}};
    b.attachment = QList<QJsonObject>{QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f")}}};
    b.block_tags = QList<QJsonObject>{QJsonObject{{QStringLiteral("name"), QStringLiteral("t")}}};
    b.quotes = QList<QJsonObject>{QJsonObject{{QStringLiteral("quote_unique_id"), QStringLiteral("q")},
                                              {QStringLiteral("unique_id"), QStringLiteral("n1")},
                                              {QStringLiteral("title"), QStringLiteral("secret title")}}};
    b.original_content = QStringLiteral("transcript");
    b.sound_type = 2;
    return b;
}

}  // namespace

TEST(UploadBlockTest, PlainPayloadKeysAndOrder) {
    const UploadBlock b = sample();
    const QByteArray text = b.toJsonText();
    // Two blocks built separately must give the same bytes, so the output may depend on nothing
    // but the field values.
    EXPECT_EQ(text, sample().toJsonText());
    EXPECT_EQ(text, QByteArray(
                        R"({"attachment":[{"file_id":"f"}],"block_tags":[{"name":"t"}],)"
                        R"("content":[{"insert":"hi"}],"create_time":1700000000,"is_collect":0,"is_parse":0,)"
                        R"("is_todo":0,"is_vault":null,"nonce":null,"original_content":"transcript",)"
                        R"("quotes":[{"quote_unique_id":"q","title":"secret title","unique_id":"n1"}],)"
                        R"("secret_attachment":null,"secret_content":null,"sound_type":2,"status":0,)"
                        R"("todo_time":"","type":1,"unique_id":"n1"})"));
}

TEST(UploadBlockTest, OptionalKeysTable) {
    struct Case {
        std::optional<qint64> folder;
        std::optional<qint64> book;
        bool hasFolder;
        bool hasBook;
    };
    // Folder 0 and book -1 are treated like unset ids and their keys are left out, while 5 and 6
    // are written.
    const Case cases[] = {
        {0, -1, false, false}, {5, 6, true, true}, {std::nullopt, std::nullopt, false, false}};
    for (const auto& c : cases) {
        UploadBlock b;
        b.folder_id = c.folder;
        b.book_id = c.book;
        const QJsonObject o = b.toJson();
        EXPECT_EQ(o.contains(QStringLiteral("folder_id")), c.hasFolder);
        EXPECT_EQ(o.contains(QStringLiteral("book_id")), c.hasBook);
        EXPECT_TRUE(o.contains(QStringLiteral("content")));
        // Unset fields follow two rules. content, nonce and the secret fields stay in the payload
        // as null, whereas sound_type, original_content and attachment lose their key.
        EXPECT_TRUE(o.value(QStringLiteral("content")).isNull());
        EXPECT_FALSE(o.contains(QStringLiteral("parent_id")));
        EXPECT_FALSE(o.contains(QStringLiteral("sound_type")));
        EXPECT_FALSE(o.contains(QStringLiteral("original_content")));
        EXPECT_FALSE(o.contains(QStringLiteral("attachment")));
        EXPECT_EQ(o.value(QStringLiteral("todo_time")).toString(), QString());
        for (const char* key : {"nonce", "secret_content", "secret_attachment", "is_vault"}) {
            EXPECT_TRUE(o.contains(QLatin1String(key)) && o.value(QLatin1String(key)).isNull()) << key;
        }
    }
}

TEST(UploadBlockTest, VaultPayloadCarriesNoPlainText) {
    UploadBlock b = sample();
    // This flag switches toJson to the vault form; the block still holds its readable content,
    // which is what the checks below look for.
    b.is_vault = 1;
    b.nonce = QStringLiteral("bm9uY2U=");
    b.secret_content = QStringLiteral("Y2lwaGVy");
    const QJsonObject o = b.toJson();
    for (const char* key : {"content", "attachment", "block_tags", "original_content"}) {
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    }
    ASSERT_TRUE(o.contains(QStringLiteral("quotes")));
    // Quotes are reduced and not dropped: the id of the quoted block remains so the link survives,
    // but the title goes.
    const QJsonObject quote = o.value(QStringLiteral("quotes")).toArray().first().toObject();
    EXPECT_EQ(quote.value(QStringLiteral("quote_unique_id")).toString(), QStringLiteral("q"));
    EXPECT_FALSE(quote.contains(QStringLiteral("title")));
    // Searching the finished text finds the title at any depth, even under a key that the checks
    // above do not name.
    EXPECT_FALSE(b.toJsonText().contains("secret title"));
    EXPECT_FALSE(b.toJsonText().contains("transcript"));
    EXPECT_EQ(o.value(QStringLiteral("nonce")).toString(), QStringLiteral("bm9uY2U="));
}

TEST(UploadBlockTest, FromRowTable) {
    struct Case {
        const char* row;
        bool contentNull;
        int contentSize;
        int logLines;
    };
    // Three kinds of missing content differ. The text "null" gives a list that is set but empty,
    // the empty text and a real array give no value without a log line, and broken text gives no
    // value with one log line. contentSize counts only where the content is set.
    const Case cases[] = {
        {R"({"unique_id":"a","content":"null"})", false, 0, 0},
        {R"({"unique_id":"a","content":""})", true, 0, 0},
        {R"({"unique_id":"a","content":[]})", true, 0, 0},
        {R"({"unique_id":"a","content":"[{\"insert\":\"x\"}]"})", false, 1, 0},
        {R"({"unique_id":"a","content":"{broken","status":2})", true, 0, 1},
    };
    for (const auto& c : cases) {
        // A new capture for each row makes the line count belong to that row alone.
        test::ModelLogCapture log;
        const auto r = UploadBlock::fromJson(obj(c.row));
        ASSERT_TRUE(r.ok()) << c.row;
        EXPECT_EQ(!r.value().content.has_value(), c.contentNull) << c.row;
        if (r.value().content) {
            EXPECT_EQ(r.value().content->size(), c.contentSize) << c.row;
        }
        EXPECT_EQ(log.lines().size(), c.logLines) << c.row;
        EXPECT_EQ(r.value().unique_id, QStringLiteral("a"));
    }
    // The rest of a row with broken content is still read.
    EXPECT_EQ(UploadBlock::fromJson(obj(cases[4].row)).value().status, 2);
}

TEST(UploadBlockTest, FromRowFieldsAndErrors) {
    test::ModelLogCapture log;
    const auto r = UploadBlock::fromJson(obj(
        R"({"unique_id":"a","soundType":2,"folder_id":3,"attachment":"[{\"file_id\":\"f\",\"duration\":4}]",
            "block_tags":[{"name":"t"}],"blockQuoteList":"x","content":"[{\"insert\":\"x\",\"attributes\":{\"color\":\"red !important\"}}]"})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().sound_type, 2);
    EXPECT_EQ(r.value().folder_id, 3);
    ASSERT_TRUE(r.value().attachment.has_value());
    // The stored key duration comes back as file_duration, so attachments are renamed while being
    // read.
    EXPECT_EQ(r.value().attachment->first().value(QStringLiteral("file_duration")).toInt(), 4);
    // block_tags arrives as a real array here, while attachment in the same row is JSON text; both
    // forms are read.
    EXPECT_EQ(r.value().block_tags->size(), 1);
    EXPECT_FALSE(r.value().quotes.has_value());
    // Reading also cleans the style: "red !important" becomes "red".
    EXPECT_EQ(r.value()
                  .content->first()
                  .toObject()
                  .value(QStringLiteral("attributes"))
                  .toObject()
                  .value(QStringLiteral("color")),
              QJsonValue(QStringLiteral("red")));

    // The text is valid JSON but holds an object and not a list, so the attachment is dropped and
    // the row is kept.
    const auto badAttachment = UploadBlock::fromJson(obj(R"({"attachment":"{}"})"));
    ASSERT_TRUE(badAttachment.ok());
    EXPECT_FALSE(badAttachment.value().attachment.has_value());
    // The capture has been open since before the first row, so one line is the total for both
    // reads.
    EXPECT_EQ(log.lines().size(), 1);

    for (const char* row : {R"({"type":"1"})", R"({"unique_id":1})", R"({"status":1.5})", R"({"nonce":2})"}) {
        EXPECT_FALSE(UploadBlock::fromJson(obj(row)).ok()) << row;
    }
}
