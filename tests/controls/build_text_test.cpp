/*
 * Drives the read-only note text through real widgets: mouse drags, key presses, resizing and
 * expanding. Several texts share one document cache, one selection coordinator and one expand
 * controller, and most tests are about what passes between them: a press in one text clears
 * another's selection, and a note's expanded state outlives the widget showing it. Content reaches
 * a text either through setContent, which goes by the update time, or by rewriting the cached
 * document in place and then telling the text. The last test checks plain scroll and key
 * calculations without widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "controls/card_expand_controller.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/embed_object_handler.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

ContentList textContent(const QString& text) {
    ContentItem item;
    item.insert = text;
    return {item};
}

// A tag between two plain pieces. The leading text is two characters long, which puts the tag at
// document position 2; the tag tests rely on that.
ContentList taggedContent() {
    ContentItem before;
    before.insert = QStringLiteral("看 ");
    auto tag =
        ContentItem::fromJson(QJsonObject{{"insert", "#读书"}, {"attributes", QJsonObject{{"type", "tag"}}}});
    EXPECT_TRUE(tag.ok());
    ContentItem after;
    after.insert = QStringLiteral(" 笔记\n");
    return {before, tag.value(), after};
}

/// Two read-only texts of one list over one document cache, shown in a window.
class BuildTextTest : public ::testing::Test {
protected:
    // Both texts go into the layout of the shown window, which makes them its children and lets
    // the window delete them. They have different note ids and share the three helper objects.
    void SetUp() override {
        auto* column = new QVBoxLayout(&window);
        first = new BuildText(documents, selection, &expand);
        second = new BuildText(documents, selection, &expand);
        first->setContent(textContent("第一条笔记的文字内容\n"), {"n1", "b1", 10});
        second->setContent(textContent("第二条笔记也有文字\n"), {"n2", "b2", 20});
        column->addWidget(first);
        column->addWidget(second);
        column->addStretch(1);
        window.resize(400, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Selects from one character position to another as a user would: press, move, release. The
    // end is exclusive, so 0 to 3 selects three characters.
    static void drag(BuildText* t, int from, int to) {
        QTest::mousePress(t, Qt::LeftButton, {}, t->positionPoint(from).toPoint());
        // Built by hand so that the event surely carries the left button as held; a move has no
        // button of its own, hence NoButton beside LeftButton.
        QMouseEvent move(QEvent::MouseMove, t->positionPoint(to), t->mapToGlobal(t->positionPoint(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t, &move);
        QTest::mouseRelease(t, Qt::LeftButton, {}, t->positionPoint(to).toPoint());
    }

    // The window is declared after the helpers and so is destroyed before them, taking the texts
    // with it while the cache, the coordinator and the controller still exist.
    editor::CachedNoteDocuments documents;
    ReadOnlySelectionCoordinator selection;
    CardExpandController expand;
    QWidget window;
    BuildText* first = nullptr;
    BuildText* second = nullptr;
};

}  // namespace

TEST_F(BuildTextTest, SelectingInOneTextClearsTheOthersAndCtrlCCopiesOnlyTheSelection) {
    drag(first, 0, 3);
    EXPECT_EQ(first->selectedText(), QStringLiteral("第一条"));
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("第一条"));

    drag(second, 2, 4);
    EXPECT_TRUE(first->selectedText().isEmpty()) << "a press on another text drops this selection";
    EXPECT_EQ(second->selectedText(), QStringLiteral("条笔"));

    // A plain tap clears the selection; Ctrl+C then passes on and the clipboard stays.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->positionPoint(1).toPoint());
    EXPECT_TRUE(second->selectedText().isEmpty());
    QGuiApplication::clipboard()->setText("kept");
    // Sent directly instead of through keyClick, because the test needs the event object
    // afterwards to see whether it was accepted.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(second, &copy);
    EXPECT_FALSE(copy.isAccepted()) << "nothing selected: the next handler gets it";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    // Nothing is selected now, yet the count is two: the coordinator counts the texts, not the
    // selections.
    EXPECT_EQ(selection.size(), 2);
}

TEST_F(BuildTextTest, ANewUpdateTimeRebuildsAnEqualOneDoesNot) {
    QTextDocument* doc = first->document();
    ASSERT_NE(doc, nullptr);
    // The content differs but the update time is still 10, so the text goes on showing the old
    // words. A caller that changes content has to pass a new time, as the call with 11 does.
    first->setContent(textContent("改过的文字\n"), {"n1", "b1", 10});
    EXPECT_EQ(first->document(), doc) << "the same update time keeps the document";
    EXPECT_TRUE(doc->toPlainText().startsWith(QStringLiteral("第一条")));
    first->setContent(textContent("改过的文字\n"), {"n1", "b1", 11});
    EXPECT_NE(first->document(), doc);
    EXPECT_TRUE(first->document()->toPlainText().startsWith(QStringLiteral("改过的")));

    BuildText loose(documents, selection);
    // No content and empty content are different cases: the first has no document and height 0,
    // the second gets a real document with one empty line.
    loose.setContent(std::nullopt, {});
    EXPECT_EQ(loose.document(), nullptr) << "no content: an empty box";
    EXPECT_EQ(loose.heightForWidth(300), 0);
    loose.setContent(ContentList{}, {});
    ASSERT_NE(loose.document(), nullptr);
    EXPECT_EQ(loose.document()->toPlainText(), QString()) << "empty content: one empty line";
}

TEST_F(BuildTextTest, ATextRewrittenInPlaceIsMeasuredAnewAtEveryWidthAndKeepsItsSelection) {
    BuildText t(documents, selection);
    t.setContent(textContent("短的一行\n"), {"n9", "b9", 1});
    t.resize(400, 300);
    t.show();
    QTextDocument* doc = t.document();
    ASSERT_NE(doc, nullptr);
    // Taken before the rewrite, so that the text has a remembered height for width 120 that would
    // be wrong afterwards.
    const int shortAt120 = t.heightForWidth(120);
    EXPECT_EQ(t.heightForWidth(120), shortAt120) << "asked again at the same width";

    QString longer = QStringLiteral("短的一行");
    for (int i = 0; i < 12; ++i) {
        longer += QStringLiteral("，后面接着写下去的一段话");
    }
    longer += QLatin1Char('\n');
    // Two steps are needed: the cache rewrites the document, with a result of at least 0 expected,
    // and contentReplaced then tells the widget. Without the second step the widget has no word
    // from this code that its measured heights are out of date.
    ASSERT_GE(documents.replaceContent(doc, read_only_text::displayDelta(textContent(longer))), 0);
    t.contentReplaced(textContent(longer));
    EXPECT_EQ(t.document(), doc) << "rewritten in place, not built anew";
    // The plain text of a document leaves out the final line end, hence the trimmed comparison.
    EXPECT_EQ(doc->toPlainText(), longer.trimmed());
    const int longAt120 = t.heightForWidth(120);
    const int longAt400 = t.heightForWidth(400);
    EXPECT_GT(longAt120, shortAt120) << "the height measured before the rewrite is not kept";
    EXPECT_EQ(t.heightForWidth(400), longAt400);

    // What was measured at a width is what the text lays out at that width, for a text built
    // at once as well.
    BuildText fresh(documents, selection);
    // A new note id, so this text does not share the rewritten document and gives an independent
    // height to compare with.
    fresh.setContent(textContent(longer), {"n10", "b10", 1});
    fresh.resize(120, 300);
    fresh.show();
    EXPECT_EQ(fresh.heightForWidth(120), longAt120);
    t.resize(120, 300);
    EXPECT_EQ(t.heightForWidth(120), longAt120);
    t.resize(400, 300);
    EXPECT_EQ(t.heightForWidth(400), longAt400);

    // A selection survives a rewrite; one past a shorter text's end is brought inside it.
    drag(&t, 0, 2);
    EXPECT_EQ(t.selectedText(), QStringLiteral("短的"));
    // The new words are added at the end, so positions 0 to 2 still cover the same two characters.
    const QString grown = longer.trimmed() + QStringLiteral("又一句\n");
    ASSERT_GE(documents.replaceContent(doc, read_only_text::displayDelta(textContent(grown))), 0);
    t.contentReplaced(textContent(grown));
    EXPECT_EQ(t.selectedText(), QStringLiteral("短的"));
    // The text has well over 40 characters here, so the selection runs from 1 to 40. After the
    // rewrite a single character is left; both ends land at 1 and the selection is empty.
    drag(&t, 1, 40);
    ASSERT_GE(documents.replaceContent(doc, read_only_text::displayDelta(textContent("短\n"))), 0);
    t.contentReplaced(textContent("短\n"));
    EXPECT_EQ(t.selectedText(), QString()) << "nothing past the end of the text is selected";
}

TEST_F(BuildTextTest, TagOperationsAreTagChips) {
    const editor::Delta delta = read_only_text::displayDelta(taggedContent());
    const QJsonArray ops = delta.toJson();
    ASSERT_EQ(ops.size(), 3);
    // The tag keeps its # in the stored name, while the tap handler below receives it without.
    EXPECT_EQ(ops.at(1).toObject().value("insert").toObject().value("styled-tag").toObject().value("name"),
              QStringLiteral("#读书"));
    first->setContent(taggedContent(), {"n1", "b1", 12});
    const QString plain = first->document()->toPlainText();
    EXPECT_EQ(plain,
              QStringLiteral("看 ") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral(" 笔记"));
    QString tapped;
    // The handler must be set before the press; it captures a local variable and is used only
    // within this test.
    documents.embeds(first->document())->environment().onTagTap = [&](const QString& t) { tapped = t; };
    // An embed takes up a single replacement character in the document, so the chip sits at
    // position 2, right after the two leading characters.
    editor::EmbedPresenter* chip = documents.embeds(first->document())->presenterAt(first->document(), 2);
    ASSERT_NE(chip, nullptr) << "the tag is an embed, not plain text";
    EXPECT_TRUE(chip->press(QPointF(2, 2)));
    EXPECT_EQ(tapped, QStringLiteral("读书"));
}

TEST_F(BuildTextTest, LongTextCollapsesAndTheControllerRemembers) {
    QString longText;
    for (int i = 0; i < 30; ++i) {
        longText += QStringLiteral("第%1行\n").arg(i);
    }
    first->setExpandable(true);
    first->setContent(textContent(longText), {"n1", "b1", 13});
    window.resize(400, 900);
    // Whether the text overflows is known only once the layout has run after the resize, so the
    // test waits instead of reading it at once.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return first->overflows(); }));
    EXPECT_EQ(first->height(), 150);
    const QRectF control = first->expandControlRect();
    ASSERT_FALSE(control.isEmpty());
    EXPECT_DOUBLE_EQ(control.bottom(), 150) << "the control at the bottom of the collapsed text";
    QTest::mouseClick(first, Qt::LeftButton, {}, control.center().toPoint());
    EXPECT_TRUE(first->isExpanded());
    EXPECT_TRUE(expand.isExpanded("n1"));
    EXPECT_GT(first->heightForWidth(first->width()), 150);

    // A new widget with the same note id and the same controller. It was never clicked, so its
    // expanded state can only come from the controller.
    BuildText again(documents, selection, &expand);
    again.setExpandable(true);
    again.setContent(textContent(longText), {"n1", "b1", 13});
    EXPECT_TRUE(again.isExpanded()) << "a rebuilt card opens as it was";

    expand.registerFloatingNote("n1");
    expand.executeFloatingCollapse();
    EXPECT_FALSE(first->isExpanded()) << "the floating 收起 collapses its note";
    // The second note is one line long, so being expandable and asked to expand still leaves it as
    // it is.
    second->setExpandable(true);
    expand.expandCard("n2");
    EXPECT_FALSE(second->isExpanded()) << "a text that fits ignores an expand request";
}

TEST(ReadOnlyText, ListJumpsKeepTheNoteInPlace) {
    using read_only_text::ListJump;
    // Expanding moves the list from 100 to 366.8, which is 400 - 150 + 16.8, with 150 the
    // collapsed height seen in the test above. Two lines down, collapsing takes 366.8 back by 250
    // to 116.8.
    EXPECT_DOUBLE_EQ(*read_only_text::listTarget(ListJump{100, 0, 400, 16.8}, true, true), 366.8);
    EXPECT_NEAR(*read_only_text::listTarget(ListJump{366.8, 100, 400, 16.8}, false, true), 276.8, 1e-9);
    EXPECT_DOUBLE_EQ(*read_only_text::listTarget(ListJump{366.8, 0, 400, 16.8}, false, true), 116.8);
    // No value means the list should stay where it is.
    EXPECT_FALSE(read_only_text::listTarget(ListJump{100, 0, 400, 16.8}, true, false));
    EXPECT_DOUBLE_EQ(*read_only_text::listTarget(ListJump{100, 30, 400, 16.8}, false, false), 24);
    // The line above moves up by 76, from 100 to 24. From 10 the same move would give -66, so the
    // result stops at 0.
    EXPECT_DOUBLE_EQ(*read_only_text::listTarget(ListJump{10, 30, 400, 16.8}, false, false), 0) << "clamped";
    // The separator appears only between two parts; without a note id the block id stands alone.
    EXPECT_EQ(read_only_text::selectionKey("n", "b"), "n|b");
    EXPECT_EQ(read_only_text::selectionKey("", "b"), "b");
    EXPECT_EQ(read_only_text::selectionKey("", ""), "");
}
