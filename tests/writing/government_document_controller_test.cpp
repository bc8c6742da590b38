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

const QString kIndent = GovernmentDocumentPolicy::kIndent;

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
    c.setMarkdown(QStringLiteral("# 通知\n\n各部门：\n\n为做好"));
    c.component()->updateSelection(TextSelection::collapsed(3));  // inside the title
    const int undoBefore = c.document()->history().undoCount();
    const QList<DocumentChange> changes =
        changesOf(c, [&c] { c.setMarkdown(QStringLiteral("# 通知\n\n各部门：\n\n为做好年度工作")); });
    ASSERT_EQ(changes.size(), 1);
    const QList<DeltaOp>& ops = changes[0].change.ops();
    const int prefix =
        int(QStringLiteral("通知\n").size() + kIndent.size() + QStringLiteral("各部门：\n").size() +
            kIndent.size() + QStringLiteral("为做好").size());
    ASSERT_GE(ops.size(), 2);
    EXPECT_TRUE(ops[0].isRetain());
    EXPECT_EQ(ops[0].count, prefix);
    int inserts = 0;
    int deletes = 0;
    for (const DeltaOp& op : ops) {
        inserts += op.isInsert();
        deletes += op.isDelete();
    }
    EXPECT_EQ(inserts, 1);
    EXPECT_LE(deletes, 1);
    EXPECT_EQ(c.document()->history().undoCount(), undoBefore + 1);
    EXPECT_EQ(c.component()->selection(), TextSelection::collapsed(3));
    EXPECT_EQ(c.document()->plainText(), QStringLiteral("通知\n") + kIndent + QStringLiteral("各部门：\n") +
                                             kIndent + QStringLiteral("为做好年度工作\n"));
}

TEST(GovernmentDocumentController, AChangeInTheMiddleReplacesFromTheFirstDifference) {
    GovernmentDocumentController c;
    c.setMarkdown(QStringLiteral("甲乙丙\n\n## 丁"));
    const QList<DocumentChange> changes =
        changesOf(c, [&c] { c.setMarkdown(QStringLiteral("甲乙戊\n\n### 丁")); });
    ASSERT_EQ(changes.size(), 1);
    const QList<DeltaOp>& ops = changes[0].change.ops();
    EXPECT_EQ(ops.first().count, kIndent.size() + 2);
    // The final line break stays and takes the new heading level.
    EXPECT_TRUE(ops.last().isRetain());
    EXPECT_EQ(ops.last().attributes.value("header").toInt(), 3);
    const Delta& doc = c.document()->delta();
    EXPECT_EQ(doc.ops().last().attributes.value("header").toInt(), 3);
}

TEST(GovernmentDocumentController, AnEqualVersionNotifiesNothing) {
    GovernmentDocumentController c;
    c.setMarkdown(QStringLiteral("正文"));
    QSignalSpy changed(c.component(), &RichTextController::changed);
    const int undo = c.document()->history().undoCount();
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
    EXPECT_EQ(c.component()->selection(), TextSelection::collapsed(4));
}

TEST(GovernmentDocumentController, WhatItHandsOutHasNoIndentNorAlignment) {
    GovernmentDocumentController c;
    c.setMarkdown(QStringLiteral("# 标题\n\n第一段\n\n第二段\n\n\n"));
    EXPECT_TRUE(c.document()->plainText().contains(kIndent));
    const QString json = QString::fromUtf8(QJsonDocument(c.operations()).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(json.contains(kIndent));
    EXPECT_FALSE(json.contains(QStringLiteral("align")));
    EXPECT_TRUE(json.contains(QStringLiteral("\"header\":1")));
    EXPECT_EQ(c.delta().toJson(), c.operations());
    EXPECT_EQ(c.plainText(), QStringLiteral("标题\n第一段\n第二段"));
}

TEST(GovernmentDocumentController, ADeletedIndentComesBack) {
    GovernmentDocumentController c;
    c.setMarkdown(QStringLiteral("正文"));
    EXPECT_FALSE(c.enforcePolicy());
    c.component()->replaceText(0, 2, QString(), TextSelection::collapsed(0));
    ASSERT_EQ(c.document()->plainText(), QStringLiteral("正文\n"));
    EXPECT_TRUE(c.enforcePolicy());
    EXPECT_EQ(c.document()->plainText(), kIndent + QStringLiteral("正文\n"));
    EXPECT_FALSE(c.enforcePolicy());
}

TEST(GovernmentDocumentController, ParagraphStylesSetAndClearHeaders) {
    GovernmentDocumentController c;
    c.setMarkdown(QStringLiteral("标题\n\n正文"));
    c.applyParagraphStyle(GovernmentParagraphStyle::documentTitle,
                          TextSelection::collapsed(kIndent.size() + 1));
    c.enforcePolicy();
    const QJsonObject line = c.document()->attributesAt(c.document()->plainText().indexOf('\n'));
    EXPECT_EQ(line.value("header").toInt(), 1);
    EXPECT_EQ(line.value("align").toString(), "center");
    EXPECT_EQ(c.paragraphStyleAt(TextSelection::collapsed(0)), GovernmentParagraphStyle::documentTitle);
    c.applyParagraphStyle(GovernmentParagraphStyle::body, TextSelection::collapsed(0));
    c.enforcePolicy();
    const QJsonObject body = c.document()->attributesAt(c.document()->plainText().indexOf('\n'));
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(c.paragraphStyleAt(TextSelection::collapsed(0)), GovernmentParagraphStyle::body);
}

}  // namespace
