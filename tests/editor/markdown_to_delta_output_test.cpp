#include "editor/markdown_to_delta.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vorlen::editor;

namespace {

QByteArray readData(const QString& name) {
    QFile f(vorlen::test::dataFile(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the first differing operation, so a regression names the construct it broke.
testing::AssertionResult sameOps(const QJsonArray& actual, const QJsonArray& expected) {
    const qsizetype n = std::min(actual.size(), expected.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (actual.at(i) != expected.at(i)) {
            return testing::AssertionFailure()
                   << "op " << i << ": got " << QJsonDocument(actual.at(i).toObject()).toJson().toStdString()
                   << " expected " << QJsonDocument(expected.at(i).toObject()).toJson().toStdString();
        }
    }
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << "got " << actual.size() << " ops, expected " << expected.size();
    }
    return testing::AssertionSuccess();
}

}  // namespace

// A sample holding every construct the conversion knows (blocks, nesting, inline styles,
// entities, task and bracket items, tables valid and not, removed marks, zero-width
// characters, formulas, unparsed bold) converts to exactly the recorded operations.
TEST(MarkdownToDeltaOutput, SampleConvertsToTheRecordedDelta) {
    const QString markdown = QString::fromUtf8(readData(QStringLiteral("markdown_sample.md")));
    const QJsonObject expected =
        QJsonDocument::fromJson(readData(QStringLiteral("markdown_sample_delta.json"))).object();
    ASSERT_FALSE(markdown.isEmpty());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(sameOps(MarkdownToDelta::markdownToDeltaIsolate(markdown).toJson(),
                        expected.value(QStringLiteral("markdownToDeltaIsolate")).toArray()));
    EXPECT_TRUE(sameOps(MarkdownToDelta::pasteConversion(markdown, 3).toJson(),
                        expected.value(QStringLiteral("pasteConversion")).toArray()));
}

// A line opening with digits, a dot and a blank is written with "、" (so it stays a paragraph);
// anything else reaches the parser as it is.
TEST(MarkdownToDeltaOutput, NumberedLineStartsTakeTheIdeographicComma) {
    const struct {
        const char* markdown;
        const char* plain;
    } cases[] = {
        {"1. first", "1、 first\n"},
        {"12.\tx", "12、\tx\n"},
        {"a\n3. c\n\n4.\u3000d", "a\n3、 c\n4、\u3000d\n"},
        {"1.x and 2.y", "1.x and 2.y\n"},
        {"\u0661. x", "\u0661. x\n"},
        {"x 1. y", "x 1. y\n"},
        {" 1. y", "y\n"},
        {"1.", ""},
        // Line ends found past runs of eight characters, at and beside their edges.
        {"a long first line of text\n2. second\nabcdefg\n3. c\nabcdefgh\n4. d\nabcdefghijklmno\n5. e",
         "a long first line of text\n2、 second\nabcdefg\n3、 c\nabcdefgh\n4、 d\nabcdefghijklmno\n5、 e\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownToDelta::markdownToDeltaIsolate(QString::fromUtf8(c.markdown)).plainText(),
                  QString::fromUtf8(c.plain))
            << c.markdown;
    }
}

// Bracket items keep their bracket text through the conversion wherever their blanks and marks
// run; task marks, bullet links and text that is no item are left to the parser.
TEST(MarkdownToDeltaOutput, BracketItemsComeBackAsWritten) {
    const struct {
        const char* markdown;
        const char* json;
    } cases[] = {
        {"- [note] text", R"([{"insert":"[note] text"},{"attributes":{"list":"bullet"},"insert":"\n"}])"},
        {"para\n\n  \n  - [a] b\n- [ ] t",
         R"([{"insert":"para\n[a] b"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"t"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"},
        {"- [multi\nline] x",
         R"([{"insert":"[multi\nline] x"},{"attributes":{"list":"bullet"},"insert":"\n"}])"},
        {"- [a]\n\nnext\n- [b]",
         R"([{"insert":"[a]"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"next\n[b]"},{"attributes":{"list":"bullet"},"insert":"\n"}])"},
        {"-[a] no space\n- no bracket [c]",
         R"([{"insert":"-[a] no space\nno bracket [c]"},{"attributes":{"list":"bullet"},"insert":"\n"}])"},
        {"- [x] done\n- [link](http://a.b) after",
         R"([{"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},{"attributes":{"link":"http://a.b"},"insert":"link"},{"insert":" after"},{"attributes":{"list":"bullet"},"insert":"\n"}])"},
        {"text - [a] mid-line\n- [中文] 项目",
         R"([{"insert":"text - [a] mid-line\n[中文] 项目"},{"attributes":{"list":"bullet"},"insert":"\n"}])"},
    };
    for (const auto& c : cases) {
        const QJsonArray ops =
            MarkdownToDelta::markdownToDeltaIsolate(QString::fromUtf8(c.markdown)).toJson();
        EXPECT_EQ(QJsonDocument(ops).toJson(QJsonDocument::Compact).toStdString(), c.json) << c.markdown;
    }
}

// Table runs are cut out where they stand: at the text's start or after a line break, with
// "\r\n" lines, a line that has one "|" or text behind its last "|" ending the run.
TEST(MarkdownToDeltaOutput, TableRunsAreCutWhereTheyStand) {
    const struct {
        const char* markdown;
        bool alwaysLeadingBreak;
        const char* processed;
        const char* firstHeaders;
        int tables;
    } cases[] = {
        {"|a|b|\n|-|-|\n|1|2|", false, "<<<TABLE_PLACEHOLDER_0>>>\n", "a/b", 1},
        {"|a|b|\n|-|-|\n|1|2|", true, "\n<<<TABLE_PLACEHOLDER_0>>>\n", "a/b", 1},
        {"x\n| a | b |  \n| --- | --- |\n| 1 | 2 |", true, "x\n| a | b |  \n| --- | --- |\n| 1 | 2 |", "", 0},
        {"x\r\n| a | b |\r\n|---|---|\r\n|1|2|\r\ny", true, "x\r\n<<<TABLE_PLACEHOLDER_0>>>\n\r\ny", "a/b",
         1},
        {"|only one\n|a|b|\n|-|-|\n|1|2|", true, "|only one\n<<<TABLE_PLACEHOLDER_0>>>\n", "a/b", 1},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n\n| c | d |\n|-|-|\n|3|4| tail", true,
         "\n<<<TABLE_PLACEHOLDER_0>>>\n\n\n<<<TABLE_PLACEHOLDER_1>>>\n tail", "a/b", 2},
        {"text |a|b| not at start\n|x|\r|y|", true, "text |a|b| not at start\n|x|\r|y|", "", 0},
    };
    for (const auto& c : cases) {
        const auto cut =
            MarkdownToDelta::preprocessTables(QString::fromUtf8(c.markdown), c.alwaysLeadingBreak);
        EXPECT_EQ(cut.processedText.toStdString(), c.processed) << c.markdown;
        EXPECT_EQ(cut.tables.size(), c.tables) << c.markdown;
        EXPECT_EQ(
            cut.tables.isEmpty() ? std::string() : cut.tables.first().data.headers.join('/').toStdString(),
            c.firstHeaders)
            << c.markdown;
    }
}
