// An answer that streams in is drawn exactly as the whole answer drawn at once, while its
// settled lines are kept (the same document, the reader's selection, the other rows' texts).
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

#include "assistant/assistant_view_rules.h"
#include "assistant/ui/answer_markdown_view.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/text_document_mirror.h"
#include "foundation/app_globals.h"
#include "foundation/theme.h"
#include "support/test_support.h"

namespace vorlen::assistant::test {
namespace {

using ui::AnswerMarkdownView;

constexpr int kWidth = 360;

class AnswerStreamingTest : public ::testing::Test {
protected:
    ui::AssistantViewHosts hosts(editor::CachedNoteDocuments& documents) {
        ui::AssistantViewHosts h;
        h.documents = &documents;
        h.selection = &selection;
        return h;
    }
    std::unique_ptr<AnswerMarkdownView> view(editor::CachedNoteDocuments& documents, const QString& key) {
        auto v = std::make_unique<AnswerMarkdownView>(hosts(documents), key, 15,
                                                      Theme::current().colors.editorText);
        v->resize(kWidth, 200);
        v->show();
        return v;
    }
    static bool settle(AnswerMarkdownView& v, const QString& markdown) {
        v.showMarkdown(markdown);
        return vorlen::test::waitUntil([&] { return v.isSettled(); }, 15000);
    }
    /// The view drawn at its own height for the width.
    static QImage drawn(AnswerMarkdownView& v) {
        v.resize(kWidth, std::max(1, v.heightForWidth(kWidth)));
        return v.grab().toImage();
    }

    editor::CachedNoteDocuments documents{400};
    controls::ReadOnlySelectionCoordinator selection;
};

/// Answers whose earlier lines change their look as later text arrives: a table growing row by
/// row, a line underlined into a heading, a fence and a quote closing, citations and links.
const QList<QString>& samples() {
    static const QList<QString> s{
        QStringLiteral("## 小结\n\n这是一段关于**笔记整理**的回答[citation:1]，包含要点。\n\n"
                       "- 第一条：每天记录[citation:2]\n- 第二条：定期回顾\n\n"
                       "| 项目 | 说明 |\n|---|---|\n| 标签 | 按主题 |\n| 文件夹 | 按项目 |\n\n"
                       "| 二 | 表 |\n|---|---|\n| 另 | 一张 |\n\n结尾一句。"),
        QStringLiteral("标题下的第一行\n===\n\n正文里有`代码`和[链接](https://a.example/x)。\n\n"
                       "```\nint a = 1;\nint b = 2;\n```\n\n> 引用的一句\n> 第二句\n\n1. 一\n2. 二\n\n完"),
        QStringLiteral("A long English paragraph that wraps over several lines of the answer, with "
                       "*emphasis* and a citation[citation:3] in the middle of it, then more words.\n"
                       "A second line of the same paragraph.\n\n---\n\nAfter the rule."),
        // Blocks that blank lines do not end (a loose list, a comment, a fence), a paragraph that
        // converts to nothing, and a formula joining paragraphs that arrived apart.
        QStringLiteral("开头一段，有[方括号 与 (圆括号。\n\n## 小节\n\n- 一\n- 二\n\n- 三，松散的列表\n\n"
                       "  列表里的第二段\n\n<!--\n\n注释里的段落\n\n-->\n\n```\n代码\n\n更多代码\n```\n\n"
                       "![图](https://x.example/y.png)\n\n| 甲 | 乙 |\n|---|---|\n| 1 | 2 |\n\n"
                       "表后一段 a\n\n^{2} 与 \\alpha] 结尾 $x$。"),
        // A link whose definition comes paragraphs later.
        QStringLiteral("见[文档]和[citation:2]。\n\n第二段。\n\n[文档]: https://doc.example/a\n\n末尾。"),
    };
    return s;
}

}  // namespace

TEST_F(AnswerStreamingTest, AStreamedAnswerIsDrawnAsTheWholeAnswerDrawnAtOnce) {
    for (int sample = 0; sample < samples().size(); ++sample) {
        SCOPED_TRACE(sample);
        const QString& markdown = samples().at(sample);
        auto streamed = view(documents, QStringLiteral("streamed|%1").arg(sample));
        QTextDocument* first = nullptr;
        for (qsizetype at = 7;; at += 7) {
            const QString shown = markdown.left(at);
            SCOPED_TRACE(shown.toStdString());
            ASSERT_TRUE(settle(*streamed, shown));
            if (!first) {
                first = streamed->text()->document();
            }
            ASSERT_EQ(streamed->text()->document(), first) << "the answer's document is rewritten in place";
            auto whole = view(documents, QStringLiteral("whole|%1|%2").arg(sample).arg(at));
            ASSERT_TRUE(settle(*whole, shown));
            EXPECT_EQ(editor::TextDocumentMirror::readBack(first).toJson(),
                      editor::TextDocumentMirror::readBack(whole->text()->document()).toJson());
            // Both as the answer converted in one piece (the view converts settled paragraphs
            // apart from the rest).
            const editor::Delta direct = AnswerMarkdownView::drawnDeltaOf(shown);
            QTextDocument* expected =
                documents.document(QStringLiteral("direct|%1|%2").arg(sample).arg(at), 1, direct, kWidth);
            EXPECT_EQ(editor::TextDocumentMirror::readBack(first).toJson(),
                      editor::TextDocumentMirror::readBack(expected).toJson());
            EXPECT_EQ(streamed->chipTexts(), whole->chipTexts());
            EXPECT_EQ(streamed->heightForWidth(kWidth), whole->heightForWidth(kWidth));
            EXPECT_TRUE(drawn(*streamed) == drawn(*whole)) << "the drawn pixels differ";
            if (at >= markdown.size()) {
                // A citation is a grey chip, not an underlined link.
                for (QTextBlock b = first->begin(); b.isValid(); b = b.next()) {
                    for (auto it = b.begin(); !it.atEnd(); ++it) {
                        const QTextCharFormat f = it.fragment().charFormat();
                        if (f.anchorHref() == kCitationTarget) {
                            EXPECT_FALSE(f.fontUnderline()) << it.fragment().text().toStdString();
                            EXPECT_EQ(f.background().color(), Theme::current().colors.editorChip);
                        }
                    }
                }
                break;
            }
        }
    }
}

TEST_F(AnswerStreamingTest, TheReadersSelectionAndTheOtherRowsTextsOutlastAStream) {
    // A small cache: a stream that made a document per piece would push the earlier answer's
    // document out while its row still shows it.
    editor::CachedNoteDocuments small{6};
    auto earlier = view(small, QStringLiteral("earlier"));
    ASSERT_TRUE(settle(*earlier, QStringLiteral("先前的回答")));
    auto streaming = view(small, QStringLiteral("streaming"));
    const QString answer = samples().at(0);
    ASSERT_TRUE(settle(*streaming, answer.left(20)));

    controls::BuildText* text = streaming->text();
    const QPoint from = text->positionPoint(0).toPoint() + QPoint(1, 0);
    const QPoint to = text->positionPoint(2).toPoint();
    QTest::mousePress(text, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, text->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(text, &move);
    QTest::mouseRelease(text, Qt::LeftButton, {}, to);
    const QString selected = text->selectedText();
    ASSERT_FALSE(selected.isEmpty());

    for (qsizetype at = 40; at < answer.size() + 20; at += 20) {
        ASSERT_TRUE(settle(*streaming, answer.left(at)));
    }
    EXPECT_GT(streaming->renderCount(), 6) << "more texts drawn than the cache holds";
    EXPECT_EQ(text->selectedText(), selected) << "the selection is kept while the answer grows";
    ASSERT_NE(small.embeds(earlier->text()->document()), nullptr)
        << "the earlier answer's document is still held by the cache";
    EXPECT_EQ(earlier->plainText(), QStringLiteral("先前的回答"));
}

}  // namespace vorlen::assistant::test

namespace vorlen::assistant::test {

TEST_F(AnswerStreamingTest, ACitationChipIsAGreyPillOfAtLeast18PxWithItsNumberInTheMiddle) {
    auto v = view(documents, QStringLiteral("chips"));
    ASSERT_TRUE(settle(*v, QStringLiteral("见[citation:3]与[citation:12]。")));
    EXPECT_EQ(v->chipTexts(), (QStringList{"3", "12"}));
    const QImage image = drawn(*v);
    controls::BuildText* text = v->text();
    QTextDocument* doc = text->document();
    int seen = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.charFormat().anchorHref() != kCitationTarget) {
                continue;
            }
            ++seen;
            const QString number = frag.text().trimmed();
            SCOPED_TRACE(number.toStdString());
            const int numberAt = frag.position() + int(frag.text().indexOf(number));
            const double left = text->positionPoint(frag.position()).x();
            const double right = text->positionPoint(frag.position() + frag.length()).x();
            const double numberLeft = text->positionPoint(numberAt).x();
            const double numberRight = text->positionPoint(numberAt + int(number.size())).x();
            EXPECT_GE(right - left, 18.0);
            // Centred: the space before the number and after it differ by the letter spacing at most.
            EXPECT_NEAR(numberLeft - left, right - numberRight, 2.0);
            // The pill is grey from its left edge to its right one, at least 18 px high.
            const int y = int(text->positionPoint(frag.position()).y());
            const QColor chip = Theme::current().colors.editorChip;
            EXPECT_EQ(image.pixelColor(int(left) + 1, y), chip);
            EXPECT_EQ(image.pixelColor(int(right) - 2, y), chip);
            EXPECT_EQ(image.pixelColor(int(left) + 1, y - 8), chip);
            EXPECT_EQ(image.pixelColor(int(left) + 1, y + 8), chip);
        }
    }
    EXPECT_EQ(seen, 2);
}

}  // namespace vorlen::assistant::test

namespace vorlen::assistant::test {

TEST_F(AnswerStreamingTest, AnAnswerKeepsItsSizeWhenTheProgramsTextScaleChanges) {
    struct ResetScale {
        ~ResetScale() { AppGlobals::textScaleNotifier().setValue(1.0); }
    } reset;
    auto v = view(documents, QStringLiteral("scaled"));
    ASSERT_TRUE(settle(*v, QStringLiteral("一段回答[citation:1]")));
    EXPECT_EQ(v->text()->document()->defaultFont().pixelSize(), 15);
    AppGlobals::textScaleNotifier().setValue(1.5);
    EXPECT_EQ(v->text()->document()->defaultFont().pixelSize(), 15);
    EXPECT_EQ(v->chipTexts(), QStringList{"1"});
}

}  // namespace vorlen::assistant::test
