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
