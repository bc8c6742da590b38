/*
 * Checks the policy that cuts rich text down to an official document form: plain text, bold,
 * italic and three heading levels. Each case writes a delta as JSON, parses it, runs one policy
 * call and compares the result with the expected delta as compact JSON. Several results are fed
 * through the same call again, which must change nothing. The later tests cover the read-only
 * display, the stored form and the way from Markdown to the normal form.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "editor/government_document_policy.h"

using vorlen::editor::Delta;
using Policy = vorlen::editor::GovernmentDocumentPolicy;

namespace {

// JSON that does not parse yields an empty array and so an empty delta, not an error, so a typo in
// a literal shows up only as an odd mismatch.
Delta delta(const char* json) {
    return Delta::fromJson(QJsonDocument::fromJson(json).array());
}

// Qt keeps object keys sorted, so the order of keys in a literal doesn't matter. The order and the
// splitting of the inserts do.
QString text(const Delta& d) {
    return QString::fromUtf8(QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact));
}

TEST(GovernmentDocumentPolicy, NormalizeKeepsOnlyTheOfficialForm) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // A heading belongs to the line break, not to the text before it. Whole numbers above 3 become
    // 3, also when given as text ("5" or 6), and " 3" is read despite its blank; "0", 2.5 and "h2"
    // make a body line. Level 1 is centred whatever alignment it came with, and level 2 loses its
    // own. Bold and italic survive only as a real true, so "true" and 1 are dropped. An embed
    // becomes a fixed placeholder without attributes.
    const QList<Case> cases{
        {"empty", "[]", R"([{"insert":"\n"}])"},
        {"retains and deletes only", R"([{"retain":3},{"delete":2}])", R"([{"insert":"\n"}])"},
        {"an embed in a line",
         R"([{"insert":"图"},{"insert":{"image":"a.png"},"attributes":{"bold":true}},{"insert":"后\n"}])",
         R"([{"insert":"图[暂不支持的内容]后\n"}])"},
        {"only bold and italic true",
         R"([{"insert":"a","attributes":{"bold":true,"underline":true,"color":"#f00","link":"x"}},
             {"insert":"b","attributes":{"bold":"true","italic":1}},{"insert":"c","attributes":{"italic":true}},{"insert":"\n"}])",
         R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"b"},{"attributes":{"italic":true},"insert":"c"},{"insert":"\n"}])"},
        {"header 1 centred", R"([{"insert":"题"},{"insert":"\n","attributes":{"header":1,"align":"right"}}])",
         R"([{"insert":"题"},{"attributes":{"align":"center","header":1},"insert":"\n"}])"},
        {"header 2 loses its alignment",
         R"([{"insert":"题"},{"insert":"\n","attributes":{"header":2,"align":"right","list":"bullet"}}])",
         R"([{"insert":"题"},{"attributes":{"header":2},"insert":"\n"}])"},
        {"header text 5 gives 3", R"([{"insert":"题\n","attributes":{"header":"5"}}])",
         R"([{"insert":"题"},{"attributes":{"header":3},"insert":"\n"}])"},
        {"header text 3", R"([{"insert":"题"},{"insert":"\n","attributes":{"header":" 3"}}])",
         R"([{"insert":"题"},{"attributes":{"header":3},"insert":"\n"}])"},
        {"header 6", R"([{"insert":"题"},{"insert":"\n","attributes":{"header":6}}])",
         R"([{"insert":"题"},{"attributes":{"header":3},"insert":"\n"}])"},
        {"header text 0 is body", R"([{"insert":"题"},{"insert":"\n","attributes":{"header":"0"}}])",
         R"([{"insert":"题\n"}])"},
        {"fractional header is body", R"([{"insert":"题"},{"insert":"\n","attributes":{"header":2.5}}])",
         R"([{"insert":"题\n"}])"},
        {"header word is body", R"([{"insert":"题"},{"insert":"\n","attributes":{"header":"h2"}}])",
         R"([{"insert":"题\n"}])"},
        {"an insert's header on each of its line ends", R"([{"insert":"a\nb\n","attributes":{"header":2}}])",
         R"([{"insert":"a"},{"attributes":{"header":2},"insert":"\n"},{"insert":"b"},{"attributes":{"header":2},"insert":"\n"}])"},
        {"final line break added once", R"([{"insert":"a"}])", R"([{"insert":"a\n"}])"},
        {"final line break kept", R"([{"insert":"a\n"}])", R"([{"insert":"a\n"}])"},
        {"ends with an embed", R"([{"insert":{"divider":true}}])", R"([{"insert":"[暂不支持的内容]\n"}])"},
    };
    for (const Case& c : cases) {
        const Delta out = Policy::normalizeDelta(delta(c.in));
        EXPECT_EQ(text(out), text(delta(c.out))) << c.name;
        // The normal form must be a fixed point, so that a document can be normalised again
        // without drifting.
        EXPECT_EQ(text(Policy::normalizeDelta(out)), text(out)) << c.name << " (twice)";
    }
}

TEST(GovernmentDocumentPolicy, FirstLineIndents) {
    struct Case {
        const char* name;
        const char* in;
        const char* with;
        const char* without;
    };
    const QList<Case> cases{
        {"added to a body line", R"([{"insert":"正文\n"}])", R"([{"insert":"　　正文\n"}])",
         R"([{"insert":"正文\n"}])"},
        {"kept", R"([{"insert":"　　正文\n"}])", R"([{"insert":"　　正文\n"}])", R"([{"insert":"正文\n"}])"},
        {"blank lines get none", R"([{"insert":"\n　 \n"}])", R"([{"insert":"\n　 \n"}])",
         R"([{"insert":"\n　 \n"}])"},
        {"headings get none and keep theirs",
         R"([{"insert":"题"},{"insert":"\n","attributes":{"header":2}},{"insert":"　　题"},{"insert":"\n","attributes":{"header":3}}])",
         R"([{"insert":"题"},{"insert":"\n","attributes":{"header":2}},{"insert":"　　题"},{"insert":"\n","attributes":{"header":3}}])",
         R"([{"insert":"题"},{"insert":"\n","attributes":{"header":2}},{"insert":"　　题"},{"insert":"\n","attributes":{"header":3}}])"},
        {"removed from the middle of a line", R"([{"insert":"甲　　乙\n"}])",
         R"([{"insert":"　　甲　　乙\n"}])", R"([{"insert":"甲乙\n"}])"},
        {"two of four removed", R"([{"insert":"　　　　丙\n"}])", R"([{"insert":"　　　　丙\n"}])",
         R"([{"insert":"　　丙\n"}])"},
        {"split over two inserts",
         R"([{"insert":"　"},{"insert":"　粗","attributes":{"bold":true}},{"insert":"\n"}])",
         R"([{"insert":"　"},{"insert":"　粗","attributes":{"bold":true}},{"insert":"\n"}])",
         R"([{"insert":"粗","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"indent merges with plain text", R"([{"insert":"粗","attributes":{"bold":true}},{"insert":"体\n"}])",
         R"([{"insert":"　　"},{"insert":"粗","attributes":{"bold":true}},{"insert":"体\n"}])",
         R"([{"insert":"粗","attributes":{"bold":true}},{"insert":"体\n"}])"},
    };
    for (const Case& c : cases) {
        const Delta with = Policy::withParagraphFirstLineIndent(delta(c.in));
        EXPECT_EQ(text(with), text(delta(c.with))) << c.name;
        // A line that already starts with the indent gets no second one.
        EXPECT_EQ(text(Policy::withParagraphFirstLineIndent(with)), text(with)) << c.name << " (twice)";
        // Not run twice like the call above, because a second removal may take a further pair.
        EXPECT_EQ(text(Policy::withoutParagraphFirstLineIndent(delta(c.in))), text(delta(c.without)))
            << c.name;
    }
    // Each removal takes one more occurrence.
    const Delta twice = Policy::withoutParagraphFirstLineIndent(
        Policy::withoutParagraphFirstLineIndent(delta(R"([{"insert":"　　　　　　丁\n"}])")));
    // Six blanks less two for each of the two calls leaves two.
    EXPECT_EQ(twice.plainText(), QStringLiteral("　　丁\n"));
}

TEST(GovernmentDocumentPolicy, ReadOnlyDisplayDropsBlankBodyLines) {
    // Blank body lines go, including the one holding only a full-width blank, but the blank
    // heading line stays. The remaining body lines gain the indent and the title is centred.
    const Delta shown = Policy::forReadOnlyDisplay(delta(
        R"([{"insert":"题"},{"insert":"\n","attributes":{"header":1}},{"insert":"\n","attributes":{"header":2}},
            {"insert":"\n\n甲\n　\n乙\n\n"}])"));
    EXPECT_EQ(text(shown),
              text(delta(R"([{"insert":"题"},{"insert":"\n","attributes":{"header":1,"align":"center"}},
                             {"insert":"\n","attributes":{"header":2}},{"insert":"　　甲\n　　乙\n"}])")));
    // With every line blank, a single line break is still left, as for an empty document.
    EXPECT_EQ(text(Policy::forReadOnlyDisplay(delta(R"([{"insert":" \n\n　\n"}])"))),
              text(delta(R"([{"insert":"\n"}])")));
}

TEST(GovernmentDocumentPolicy, StoredFormHasNoAlignment) {
    // Only the alignment goes and the heading level stays. The body line's break has no attributes
    // left, so it joins the text before it.
    const Delta stored = Policy::withoutLineAlignment(
        delta(R"([{"insert":"题"},{"insert":"\n","attributes":{"header":1,"align":"center"}},{"insert":"a"},
                  {"insert":"\n","attributes":{"align":"right"}}])"));
    EXPECT_EQ(text(stored),
              text(delta(R"([{"insert":"题"},{"insert":"\n","attributes":{"header":1}},{"insert":"a\n"}])")));
    // The next normalisation centres the title again.
    EXPECT_EQ(Policy::normalizeDelta(stored).ops()[1].attributes.value("align").toString(), "center");
}

TEST(GovernmentDocumentPolicy, UnsupportedMarkdownBecomesText) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // An image leaves its alt text, or a fixed label when that is blank; a link leaves its text
    // without the address. Fence lines vanish but the blank lines around them stay. A number
    // counts as a list marker only with a blank after it, so "1.5倍" is untouched.
    const QList<Case> cases{
        {"CRLF and CR", "a\r\nb\rc", "a\nb\nc"},
        {"image with blank alt", "前![ ](x.png)后", "前[图片]后"},
        {"image with alt", "![示意图](x.png)", "示意图"},
        {"link", "见[通知](http://x/y)。", "见通知。"},
        {"fence lines go, code stays", "正文\n\n```js\ncode\n```\n尾", "正文\n\ncode\n\n尾"},
        {"quote", "> 引用\n  >另一行", "引用\n另一行"},
        {"bullets", "- 一\n* 二\n+ 三", "一\n二\n三"},
        {"numbered", "1. 一\n2) 二", "一\n二"},
        {"inline code", "用`代码`写", "用代码写"},
        {"a number without blank stays", "1.5倍", "1.5倍"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Policy::flattenUnsupportedMarkdown(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.name;
    }
}

TEST(GovernmentDocumentPolicy, MarkdownBecomesTheNormalForm) {
    // Mixes CRLF line ends with all three heading levels, bold inside a bullet, an image without
    // alt text and a link, so flattening and conversion are tried together.
    const Delta d = Policy::fromMarkdown(QStringLiteral(
        "# 关于开会的通知\r\n\r\n各部门：\r\n\r\n## 一、时间\r\n\r\n- **周一**上午\r\n\r\n![](p.png)\r\n\r\n"
        "### （一）要求\r\n\r\n请[准时](http://x)参加。"));
    const QString plain = d.plainText();
    EXPECT_FALSE(plain.contains(QLatin1Char('#')));
    EXPECT_FALSE(plain.contains(QLatin1Char('*')));
    EXPECT_FALSE(plain.contains(QStringLiteral("http")));
    EXPECT_TRUE(plain.contains(QStringLiteral("[图片]")));
    EXPECT_TRUE(plain.contains(QStringLiteral("请准时参加。")));
    EXPECT_TRUE(plain.endsWith(QLatin1Char('\n')));
    QList<int> levels;
    for (const auto& op : d.ops()) {
        // The image must have become text, so no insert may be an embed.
        EXPECT_TRUE(op.isTextInsert());
        for (auto it = op.attributes.begin(); it != op.attributes.end(); ++it) {
            EXPECT_TRUE(QStringList({"bold", "italic", "header", "align"}).contains(it.key()))
                << it.key().toStdString();
        }
        // Only a heading's line break carries the level, so each heading adds one entry and the
        // list shows them in document order.
        if (op.attributes.contains("header")) {
            levels << op.attributes.value("header").toInt();
        }
    }
    EXPECT_EQ(levels, (QList<int>{1, 2, 3}));
    // The result is already in the normal form: normalising it again changes nothing.
    EXPECT_EQ(text(Policy::normalizeDelta(d)), text(d));
}

}  // namespace
