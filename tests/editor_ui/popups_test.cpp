/*
 * Tests the tag, note and emoji pop-ups. The first two share a window with a focused editor that
 * keeps the keyboard: key events go to the editor, and an open pop-up must take the arrows and
 * Enter before they change the text. Each pop-up is given its rows and a callback through
 * showAt(), and the callback receives the choice. Key repeat runs on a fake clock, so the tests
 * move time on by exact amounts.
 */
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/note_mention_search.h"
#include "editor/rich_document.h"
#include "editor/tag_heaper.h"
#include "editor/tag_helper.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/my_quill_editor.h"
#include "support/fake_clock.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace vorlen::editor;

namespace {

// Answers note searches from a list in memory and keeps the patterns it was asked for.
class FakeNotes final : public NoteMentionStore {
public:
    QCoro::Task<QList<QJsonObject>> searchNotes(const NoteMentionQuery& query) override {
        queries.append(query.likePattern);
        QList<QJsonObject> out;
        for (const QJsonObject& n : notes) {
            // The first and last characters are cut off before comparing, so "%ab%" looks for
            // "ab". An empty pattern matches every note.
            const QString needle = query.likePattern;
            if (needle.isEmpty() ||
                n.value("searchStr").toString().contains(needle.mid(1, needle.size() - 2))) {
                out.append(n);
            }
        }
        co_return out;
    }
    QList<QJsonObject> notes;
    QStringList queries;
};

/// A window with an editor whose owner opens the tag pop-up when "#" is typed.
struct Window {
    // The editor and both pop-ups are created with the window as parent, which owns them; the
    // pointers kept here are plain references.
    Window() : controller(&doc, nullptr) {
        window.resize(420, 320);
        auto* col = new QVBoxLayout(&window);
        edit = new MyQuillEditor(&controller, &window);
        col->addWidget(edit);
        tags = new TagPopupView(&window, &store, [] { return QStringLiteral("u1"); });
        notes = new NoteListPopupView(&window);
        window.show();
        edit->setFocus();
        // Lets the show and focus events take effect before a test sends keys.
        QApplication::processEvents();
    }
    // cursorRect() is in viewport coordinates, while the pop-ups are placed in the window's, so
    // the corner is mapped across.
    QRect caretInWindow() const {
        const QRect r = edit->cursorRect();
        return QRect(edit->viewport()->mapTo(&window, r.topLeft()), r.size());
    }

    // Store, document and controller come before the window, so they still exist while the window
    // destroys its children.
    vorlen::editor::test::MemoryStore store;
    RichDocument doc;
    CustomQuillController controller;
    QWidget window;
    MyQuillEditor* edit = nullptr;
    TagPopupView* tags = nullptr;
    NoteListPopupView* notes = nullptr;
};

}  // namespace

TEST(TagPopup, OpensAtTheCaretAndTakesArrowsAndEnterFromTheEditor) {
    vorlen::test::ScopedFakeClock clock;
    Window w;
    QTest::keyClicks(w.edit, "ab #");
    QString chosen;
    w.tags->showAt(w.caretInWindow(), {"alpha", "beta", "gamma", "delta", "eps"}, "#",
                   [&](const QString& name) { chosen = name; });
    ASSERT_TRUE(w.tags->isVisible());
    // Kept 8 px inside the window.
    EXPECT_GE(w.tags->x(), 8);
    // QRect::right() is x + width - 1, hence the + 1 to get the real edge.
    EXPECT_LE(w.tags->geometry().right() + 1, w.window.width() - 8);
    EXPECT_GE(w.tags->y(), 8);
    const TextSelection caret = w.controller.selection();
    QTest::keyPress(w.edit, Qt::Key_Down);
    // The press itself moves the selection at once; the repeat steps checked next come on top of
    // it.
    EXPECT_EQ(w.tags->state()->selectedIndex(), 1);
    // Held: after 300 ms one step, then one every 100 ms.
    clock.clock.advance(299);
    EXPECT_EQ(w.tags->state()->selectedIndex(), 1);
    clock.clock.advance(1);
    EXPECT_EQ(w.tags->state()->selectedIndex(), 2);
    clock.clock.advance(100);
    EXPECT_EQ(w.tags->state()->selectedIndex(), 3);
    QTest::keyRelease(w.edit, Qt::Key_Down);
    // A repeat still running would have made five more steps in this time.
    clock.clock.advance(500);
    EXPECT_EQ(w.tags->state()->selectedIndex(), 3);
    // The arrows moved the pop-up's row and left the editor's caret where it was.
    EXPECT_EQ(w.controller.selection(), caret);
    QTest::keyClick(w.edit, Qt::Key_Return);
    EXPECT_EQ(chosen, QStringLiteral("delta"));
    EXPECT_EQ(w.doc.plainText(), QStringLiteral("ab #\n"));  // no line break reached the text
    EXPECT_FALSE(w.tags->isVisible());
    // Closed: the keys reach the editor again.
    QTest::keyClick(w.edit, Qt::Key_Return);
    EXPECT_EQ(w.doc.plainText(), QStringLiteral("ab #\n\n"));
}

TEST(TagPopup, HeldKeyStopsWhenThePopupClosesAndAPressOutsideClosesBoth) {
    vorlen::test::ScopedFakeClock clock;
    Window w;
    w.tags->showAt(w.caretInWindow(), {"a", "b", "c", "d"}, "#", [](const QString&) {});
    QTest::keyPress(w.edit, Qt::Key_Down);
    // Closed while Down is still held, with no release sent. The repeat has to end by itself, so a
    // full second later the index is still 1.
    w.tags->state()->close();
    clock.clock.advance(1000);
    EXPECT_EQ(w.tags->state()->selectedIndex(), 1);
    w.tags->showAt(w.caretInWindow(), {"a"}, "#", [](const QString&) {});
    w.notes->showAt(w.caretInWindow(), {QJsonObject{{"searchStr", "x"}, {"unique_id", "n"}}}, {});
    ASSERT_TRUE(w.tags->isVisible());
    ASSERT_TRUE(w.notes->isVisible());
    // The point lies in the editor but outside both pop-ups, and one click has to close the two of
    // them.
    QTest::mouseClick(w.edit->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.tags->isVisible());
    EXPECT_FALSE(w.notes->isVisible());
}

TEST(NotePopup, ListsNotesNewestFirstAndChoosingInsertsTheMentionAndTwoBlanks) {
    Window w;
    FakeNotes store;
    // The middle note has empty search text, so two of the three rows remain.
    store.notes = {QJsonObject{{"unique_id", "n3"}, {"searchStr", "最新的一条笔记内容"}, {"createTime", "3"}},
                   QJsonObject{{"unique_id", "n2"}, {"searchStr", ""}},
                   QJsonObject{{"unique_id", "n1"}, {"searchStr", "旧笔记 hello"}, {"createTime", "1"}}};
    NoteMentionSearch search(&store, [] { return QStringLiteral("u1"); });
    QTest::keyClicks(w.edit, "see @");
    const auto rows = vorlen::test::runTask(search.search(QStringLiteral("@")));
    ASSERT_TRUE(rows.has_value());
    // "see " takes offsets 0 to 3, so the "@" to be replaced stands at 4.
    const int markStart = 4;
    w.notes->showAt(w.caretInWindow(), *rows, [&](const QString& id, const QString& title) {
        TagHelper::insertMention(w.controller, id, markStart, QStringLiteral("@"), title);
    });
    ASSERT_EQ(w.notes->notes().size(), 2);  // the note without search text is left out
    EXPECT_EQ(w.notes->notes()[0].value("unique_id").toString(), QStringLiteral("n3"));
    QTest::keyClick(w.edit, Qt::Key_Down);
    QTest::keyClick(w.edit, Qt::Key_Down);  // stays on the last row
    EXPECT_EQ(w.notes->selectedIndex(), 1);
    // Back up from the last row to the first, so Enter picks n3.
    QTest::keyClick(w.edit, Qt::Key_Up);
    QTest::keyClick(w.edit, Qt::Key_Return);
    EXPECT_FALSE(w.notes->isVisible());
    EXPECT_EQ(w.doc.plainText(), QStringLiteral("see \uFFFC  \n"));
    // Four characters of "see ", one for the embed and two blanks make 7.
    EXPECT_EQ(w.controller.selection(), TextSelection::collapsed(7));
    const QJsonObject mention = w.doc.delta().ops()[1].embed.value(embed_kind::kMention).toObject();
    EXPECT_EQ(mention.value("unique_id").toString(), QStringLiteral("n3"));
    // The title is cut to its first six characters and ">>" is added.
    EXPECT_EQ(mention.value("title").toString(), QStringLiteral("最新的一条笔>>"));
}

TEST(EmojiPopup, ToggledByTheButtonAndKeptOpenWhileHovered) {
    QWidget window;
    window.resize(400, 400);
    auto* button = new QWidget(&window);
    button->setGeometry(180, 300, 28, 28);
    window.show();
    QWidget panel;
    panel.resize(200, 150);
    // A single instance serves the whole process, so the test has to leave it with nothing shown.
    auto& helper = EmojiHelper::instance();
    helper.showEmojiToast(&panel, button);
    ASSERT_TRUE(helper.isShown());
    EXPECT_EQ(panel.geometry().bottom() + 1, 300 - 8);
    // The button spans 180 to 208, so its middle is 194, and a panel 200 wide starts at 94.
    EXPECT_EQ(panel.x(), 194 - panel.width() / 2);  // centred on the button
    // Enter and Leave are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&panel, &enter);
    helper.hideEmojiToast();
    EXPECT_TRUE(helper.isShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&panel, &leave);
    helper.hideEmojiToast();
    EXPECT_FALSE(helper.isShown());
    helper.showEmojiToast(&panel, button);
    helper.showEmojiToast(&panel, button);  // a second press closes it
    EXPECT_FALSE(helper.isShown());
    // The panel lives on the stack, so it is detached from any parent that would otherwise delete
    // it as a child.
    panel.setParent(nullptr);
}
