/*
 * Runs one generation from the service through the controller into a visible editor, then renders
 * the finished operations again with the read-only text control used for notes. Each received
 * piece extends the Markdown and replaces the whole document, and the editor's text is recorded at
 * once. The test then compares these snapshots, the undo history, the official layout, the second
 * rendering and a screenshot. The editor has to be exposed before streaming starts, and the
 * generation must finish before the operations are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/rich_document.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "support/screenshot_checks.h"
#include "writing/government_document_controller.h"
#include "writing/ui/government_document_editor.h"
#include "writing_fixture.h"

using namespace vorlen;
using namespace vorlen::writing;
using vorlen::test::runTask;

namespace {

class WritingFlowTest : public vorlen::writing::test::WritingServiceTest {
protected:
    // Streams one generation into the controller shown by the editor, as the writing page does.
    WritingResult<GovernmentWritingGenerationResult> streamInto(GovernmentDocumentController& controller,
                                                                GovernmentDocumentEditor& view,
                                                                QStringList& seen) {
        // Shared, because the callback may be copied: every copy then appends to the same text.
        auto markdown = std::make_shared<QString>();
        GenerationStream::DeltaCallback onDelta = [&controller, &view, &seen,
                                                   markdown](const QString& piece) {
            *markdown += piece;
            // The controller takes the full text so far, not the piece, so Markdown split between
            // two pieces is read as a whole in the later version.
            controller.replaceMarkdown(*markdown);
            seen << view.editorView()->document()->toPlainText();
        };
        // Read-only is set before streaming and lifted after it, so the document is not editable
        // at any moment while pieces arrive.
        view.setReadOnly(true);
        view.setStreaming(true);
        auto result = runTask(writing->generate(firstBody(), nullptr, {}, onDelta));
        view.setStreaming(false);
        view.setReadOnly(false);
        return result;
    }
};

TEST_F(WritingFlowTest, AStreamedDocumentGrowsInTheEditorAndIsShownAsAnOfficialNote) {
    GovernmentDocumentController controller;
    GovernmentDocumentEditor view(&controller);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList seen;
    const auto result = streamInto(controller, view, seen);
    ASSERT_TRUE(result.ok()) << result.error().exception.message.toStdString();
    EXPECT_TRUE(result.value().noteSaved);
    // One snapshot for each piece; the undo count below must be the same 30.
    ASSERT_EQ(seen.size(), 30);
    for (int i = 1; i < seen.size(); ++i) {
        // A version may be up to four characters shorter than the one before: after 40 characters
        // 36 pass and 35 fail.
        EXPECT_GE(seen[i].size(), seen[i - 1].size() - 4) << i;  // a growing text (a marker may resolve)
    }
    // One undo step per version, and the finished document in its official form.
    EXPECT_EQ(controller.document()->history().undoCount(), 30);
    // The controller's text comes without the indents: the second line starts with its words here,
    // but with two U+3000 spaces in the editor block below.
    const QString plain = controller.plainText();
    EXPECT_TRUE(plain.startsWith(QStringLiteral("关于召开第三季度工作总结会议的通知\n各部门：")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("特此通知。")));
    EXPECT_FALSE(plain.contains(QLatin1Char('#')));
    const QTextBlock title = view.editorView()->document()->firstBlock();
    EXPECT_TRUE(title.blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(title.next().text().startsWith(QStringLiteral("\u3000\u3000")));
    EXPECT_EQ(view.paper()->width(), GovernmentDocumentEditor::kSheetWidth);
    EXPECT_EQ(view.modeText(), QStringLiteral("可编辑"));

    // The saved note, read back as the note lists show an official document.
    auto content = ContentList();
    for (const QJsonValue& op : controller.operations()) {
        auto item = ContentItem::fromJson(op.toObject());
        ASSERT_TRUE(item.ok());
        content << item.value();
    }
    // Both are passed to the text control and declared before it, so they outlive it.
    editor::CachedNoteDocuments documents;
    controls::ReadOnlySelectionCoordinator selection;
    controls::BuildText text(documents, selection);
    text.resize(700, 400);
    text.setGovernmentDocument(true);
    text.setContent(content, {"note-gw-1", "b-gw", 1});
    QTextDocument* shown = text.document();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->firstBlock().blockFormat().alignment() & Qt::AlignHCenter);
    int bodyLines = 0;
    for (QTextBlock b = shown->firstBlock().next(); b.isValid(); b = b.next()) {
        EXPECT_FALSE(b.text().trimmed().isEmpty()) << "no blank lines";
        // The boolean adds 1 for an indented line. Lines without an indent are allowed, as long as
        // six or more have it.
        bodyLines += b.text().startsWith(QStringLiteral("\u3000\u3000"));
    }
    EXPECT_GE(bodyLines, 6);

    // The finished document on its sheet: drawn, its text standing out of the sheet. Saved for
    // review when $VORLEN_SCREENSHOT_DIR names a folder.
    view.editorView()->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QImage shot = view.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QWidget* sheet = view.editorView();
    // The screenshot covers the whole view, so the editor's rectangle is mapped into the view's
    // coordinates before its pixels are examined.
    const QRect drawn(sheet->mapTo(&view, QPoint()), sheet->size());
    EXPECT_FALSE(vorlen::test::shots::isBlank(shot, drawn)) << "the document is drawn";
    // An empty sheet in one flat colour would not pass; the smoothed edges of drawn letters add
    // further shades.
    EXPECT_GT(vorlen::test::shots::coloursIn(shot, drawn).size(), 3) << "its text over the sheet";
    EXPECT_TRUE(vorlen::test::shots::saveForReview(shot, "government_document_editor.png"));
}

}  // namespace
