/*
 * Checks how successive versions of a markdown text or a delta become edits of one document, and
 * how layout, meaning first-line indents and alignment, stays out of what the controller hands
 * back. A version goes in through replaceMarkdown or setDelta, and the document reports the edit
 * as retain, insert and delete operations. Caret and undo history are read from the component and
 * the document behind the controller. Edits made through the component leave the layout as they
 * find it until enforcePolicy runs. The last two tests compare a controller fed version by version
 * with a fresh one given the same text at once.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include "editor/government_document_policy.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "writing/government_document_controller.h"

using namespace vorlen::editor;
using vorlen::writing::GovernmentDocumentController;
using vorlen::writing::GovernmentParagraphStyle;

namespace {

// The indent consists of real characters in the document, two of them, so each offset into the
// text has to count them.
const QString kIndent = GovernmentDocumentPolicy::kIndent;

// Collects the changes the document reports while the action runs. The connection writes to a
// local list by reference, so it must be cut before the function returns.
QList<DocumentChange> changesOf(GovernmentDocumentController& c, const std::function<void()>& act) {
    QList<DocumentChange> out;
    auto conn = QObject::connect(c.document(), &RichDocument::changed,
                                 [&out](const DocumentChange& change) { out << change; });
    act();
    QObject::disconnect(conn);
    return out;
}

TEST(GovernmentDocumentController, AGrowingStreamChangesOnlyItsTail) {
    GovernmentDocumentController c;
    c.replaceMarkdown(QStringLiteral("# 通知\n\n各部门：\n\n为做好"));
    c.component()->updateSelection(TextSelection::collapsed(3));  // inside the title
    const int undoBefore = c.document()->history().undoCount();
    const QList<DocumentChange> changes =
        changesOf(c, [&c] { c.replaceMarkdown(QStringLiteral("# 通知\n\n各部门：\n\n为做好年度工作")); });
    ASSERT_EQ(changes.size(), 1);
    const QList<DeltaOp>& ops = changes[0].change.ops();
    // The unchanged part is 3 + 2 + 5 + 2 + 3 = 15 characters: the title with its line break, then
    // two indented paragraphs, the last without a line break. The title has no indent. The edit
    // must start right after it, in the middle of the last paragraph.
    const int prefix =
        int(QStringLiteral("通知\n").size() + kIndent.size() + QStringLiteral("各部门：\n").size() +
            kIndent.size() + QStringLiteral("为做好").size());
    ASSERT_GE(ops.size(), 2);
    EXPECT_TRUE(ops[0].isRetain());
    EXPECT_EQ(ops[0].count, prefix);
    int inserts = 0;
    int deletes = 0;
    // Each test yields a bool that counts as 0 or 1. One insert carries the new tail, and at most
    // one delete removes what it replaces.
    for (const DeltaOp& op : ops) {
        inserts += op.isInsert();
        deletes += op.isDelete();
    }
    EXPECT_EQ(inserts, 1);
    EXPECT_LE(deletes, 1);
    // One version is one undo step, and a caret before the changed tail stays where it was.
    EXPECT_EQ(c.document()->history().undoCount(), undoBefore + 1);
    EXPECT_EQ(c.component()->selection(), TextSelection::collapsed(3));
    EXPECT_EQ(c.document()->plainText(), QStringLiteral("通知\n") + kIndent + QStringLiteral("各部门：\n") +
                                             kIndent + QStringLiteral("为做好年度工作\n"));
}

TEST(GovernmentDocumentController, AChangeInTheMiddleReplacesFromTheFirstDifference) {
    GovernmentDocumentController c;
    c.replaceMarkdown(QStringLiteral("甲乙丙\n\n## 丁"));
    const QList<DocumentChange> changes =
        changesOf(c, [&c] { c.replaceMarkdown(QStringLiteral("甲乙戊\n\n### 丁")); });
    ASSERT_EQ(changes.size(), 1);
    const QList<DeltaOp>& ops = changes[0].change.ops();
    // Kept are the two indent characters and the two characters that are equal in both versions,
    // so the edit begins at offset 4, where the third one differs.
    EXPECT_EQ(ops.first().count, kIndent.size() + 2);
    // The final line break stays and takes the new heading level.
    EXPECT_TRUE(ops.last().isRetain());
    EXPECT_EQ(ops.last().attributes.value("header").toInt(), 3);
    // The operation only describes the change, so the resulting document is checked for the new
    // level as well.
    const Delta& doc = c.document()->delta();
    EXPECT_EQ(doc.ops().last().attributes.value("header").toInt(), 3);
}

TEST(GovernmentDocumentController, AnEqualVersionNotifiesNothing) {
    GovernmentDocumentController c;
    c.replaceMarkdown(QStringLiteral("正文"));
    QSignalSpy changed(c.component(), &RichTextController::changed);
    const int undo = c.document()->history().undoCount();
    // The first delta is exactly what the document shows, the second lacks both the indent and the
    // final line break. Both come to the same document once normalised, so neither may cause a
    // notification or an undo step.
    c.setDelta(Delta().insert(kIndent + QStringLiteral("正文\n")));
    c.setDelta(Delta().insert(QStringLiteral("正文")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(c.document()->history().undoCount(), undo);
}

TEST(GovernmentDocumentController, ACaretPastTheNewEndIsClamped) {
    GovernmentDocumentController c;
    c.setDelta(Delta().insert(QStringLiteral("一二三四五六七八九十一二\n"), {}));
    c.component()->updateSelection(TextSelection::collapsed(10));
    c.setDelta(Delta().insert(QStringLiteral("一二\n"), {}));  // indented: four characters and the "\n"
    ASSERT_EQ(c.document()->length(), 5);
    // The document is five characters long and ends in a line break, so offset 4, just before that
    // break, is the last place for a caret. The old offset 10 is pulled back to it.
    EXPECT_EQ(c.component()->selection(), TextSelection::collapsed(4));
}

TEST(GovernmentDocumentController, WhatItHandsOutHasNoIndentNorAlignment) {
    GovernmentDocumentController c;
    c.replaceMarkdown(QStringLiteral("# 标题\n\n第一段\n\n第二段\n\n\n"));
    // The indent must be in the document itself, or the checks below would pass without anything
    // having been removed.
    EXPECT_TRUE(c.document()->plainText().contains(kIndent));
    const QString json = QString::fromUtf8(QJsonDocument(c.operations()).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(json.contains(kIndent));
    EXPECT_FALSE(json.contains(QStringLiteral("align")));
    EXPECT_TRUE(json.contains(QStringLiteral("\"header\":1")));
    EXPECT_EQ(c.delta().toJson(), c.operations());
    // The plain text ends without a line break, and the blank lines at the end of the markdown
    // leave no empty paragraphs.
    EXPECT_EQ(c.plainText(), QStringLiteral("标题\n第一段\n第二段"));
}

TEST(GovernmentDocumentController, ADeletedIndentComesBack) {
    GovernmentDocumentController c;
    c.replaceMarkdown(QStringLiteral("正文"));
    // The return value says whether anything had to be changed. After replaceMarkdown the layout
    // is already right, so it is false.
    EXPECT_FALSE(c.enforcePolicy());
    // Removes the first two characters, which are just the indent. The component does not put them
    // back by itself.
    c.component()->replaceText(0, 2, QString(), TextSelection::collapsed(0));
    ASSERT_EQ(c.document()->plainText(), QStringLiteral("正文\n"));
    EXPECT_TRUE(c.enforcePolicy());
    EXPECT_EQ(c.document()->plainText(), kIndent + QStringLiteral("正文\n"));
    // A second run finds nothing to do. Code that calls it after each change relies on this to
    // come to rest.
    EXPECT_FALSE(c.enforcePolicy());
}

TEST(GovernmentDocumentController, ParagraphStylesSetAndClearHeaders) {
    GovernmentDocumentController c;
    c.replaceMarkdown(QStringLiteral("标题\n\n正文"));
    // The caret is at offset 3, behind the indent and inside the first paragraph. A caret is
    // enough to choose the paragraph to style.
    c.applyParagraphStyle(GovernmentParagraphStyle::documentTitle,
                          TextSelection::collapsed(kIndent.size() + 1));
    c.enforcePolicy();
    // The attributes of a paragraph are stored on the line break that ends it, so they are read at
    // the first one.
    const QJsonObject line = c.document()->attributesAt(c.document()->plainText().indexOf('\n'));
    EXPECT_EQ(line.value("header").toInt(), 1);
    EXPECT_EQ(line.value("align").toString(), "center");
    EXPECT_EQ(c.paragraphStyleAt(TextSelection::collapsed(0)), GovernmentParagraphStyle::documentTitle);
    // The title's line has lost its indent by now, so offset 0 is a place in its text.
    c.applyParagraphStyle(GovernmentParagraphStyle::body, TextSelection::collapsed(0));
    c.enforcePolicy();
    const QJsonObject body = c.document()->attributesAt(c.document()->plainText().indexOf('\n'));
    // Going back to body text must remove the attributes altogether, not leave a header of 0 or an
    // alignment behind.
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(c.paragraphStyleAt(TextSelection::collapsed(0)), GovernmentParagraphStyle::body);
}

// Each version of a stream is converted from the last settled paragraph on; whatever the text
// holds (paragraphs a later line may tie to an earlier one, full-width indents, stray marks), every
// version must read as the whole text converted at once.
TEST(GovernmentDocumentController, AStreamedDocumentIsTheWholeTextConvertedAtEveryVersion) {
    // Two ideographic spaces, written as escapes because they could not be told from ordinary
    // blanks in the source.
    const QString indent = QStringLiteral("\u3000\u3000");
    const QList<std::pair<const char*, QString>> cases = {
        {"headings, bold, indents",
         QStringLiteral("# 关于做好工作的通知\n\n各部门：\n\n") + indent +
             QStringLiteral("为做好**年度**工作，现通知如下。\n\n## 一、总体要求\n\n### （一）目标\n\n坚持"
                            "问题导向。\nEnglish line\n\n\n\n最后一段")},
        {"lists and lone marks",
         QStringLiteral(
             "要点\n\n- 第一\n- 第二\n\n继续\n\n-\n\n正文\n\n1.\n\n正文二\n\n2) 第二项\n\n* 星号\n\n"
             "3. 编号\n\n结尾")},
        {"code, quotes, fences",
         QStringLiteral("甲\n\n> 引用\n\n乙\n\n```\n代码\n\n代码二\n```\n\n丙 `行内\n\n丁` 戊\n\n"
                        "~~~\n波浪\n~~~\n\n己\n\n    缩进代码\n\n    第二块\n\n庚")},
        {"links defined later",
         QStringLiteral("见[甲]\n\n中间\n\n[甲]: https://a.example/x\n\n![图](p.png) 与 [链接](u)\n\n末")},
        {"tables and formulas",
         QStringLiteral("表\n\n| 甲 | 乙 |\n| --- | --- |\n| 1 | 2 |\n\n后文 $x\n\n+1$ 式\n\n完")},
        {"html and escapes", QStringLiteral("前\n\n<!--\n\n注释\n\n-->\n\n中 \\\n\n后 <b>粗</b>\n\n尾")},
        {"line ends and invisible marks",
         QStringLiteral(
             "甲\r\n\r\n乙\n\n\u200b丙\n\n\u3000丁\n\n\u00a0戊\n\n***\n\n己\n===\n\n庚\n---\n\n辛")},
        {"leading blank lines", QStringLiteral("\n\n\n正文开头\n\n第二段")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        GovernmentDocumentController streamed;
        // The text grows by one character a time, so half-finished marks are versions too: a lone
        // "#", an open "**", or a carriage return whose line feed has not come yet.
        for (qsizetype n = 1; n <= text.size(); ++n) {
            const QString version = text.left(n);
            streamed.replaceMarkdown(version);
            // A new controller for each version has no earlier text to build on, so it shows what
            // the whole conversion gives.
            GovernmentDocumentController whole;
            whole.replaceMarkdown(version);
            // Stops at the first length that differs, since later versions build on the wrong one.
            // The message gives that length and both documents.
            ASSERT_EQ(streamed.document()->delta(), whole.document()->delta())
                << n << ": " << QJsonDocument(streamed.document()->delta().toJson()).toJson().toStdString()
                << "\nwhole: " << QJsonDocument(whole.document()->delta().toJson()).toJson().toStdString();
        }
        // What it writes is the normal form, which the editor's policy check then trusts.
        const Delta& shown = streamed.document()->delta();
        // Taking the indent off, normalising and putting it back must give the same delta, so a
        // policy check of a finished stream finds nothing to change.
        EXPECT_EQ(shown, GovernmentDocumentPolicy::withParagraphFirstLineIndent(
                             GovernmentDocumentPolicy::normalizeDelta(
                                 GovernmentDocumentPolicy::withoutParagraphFirstLineIndent(shown))));
    }
}

// An edit between two versions is not lost track of: the next version is the whole text again.
TEST(GovernmentDocumentController, AVersionAfterAnEditIsTheWholeTextAgain) {
    GovernmentDocumentController streamed;
    const QString text = QStringLiteral("第一段内容\n\n第二段内容\n\n第三段");
    streamed.replaceMarkdown(text);
    // A second version comes before the edit, so that the stream is already being continued from
    // an earlier one.
    streamed.replaceMarkdown(text + QStringLiteral("继续"));
    // Replaces the indent and the first two characters of the first paragraph, far before the
    // place where the next version differs from the last.
    streamed.component()->replaceText(0, 4, QStringLiteral("改"), TextSelection::collapsed(1));
    // Compared with the previous markdown only one character is new. Appending just that would
    // keep the edited first paragraph, so the controller has to notice that the document is no
    // longer what it wrote, and the edit gives way to the new version.
    streamed.replaceMarkdown(text + QStringLiteral("继续写"));
    GovernmentDocumentController whole;
    whole.replaceMarkdown(text + QStringLiteral("继续写"));
    EXPECT_EQ(streamed.document()->delta(), whole.document()->delta());
}

}  // namespace
