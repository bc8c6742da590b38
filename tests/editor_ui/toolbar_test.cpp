/*
 * Tests the formatting toolbar from its plain rules up to its pop-up menus: which buttons fit a
 * width, what the actions write into the document, and how highlighting, searching and the hover
 * menus react to input. Most widget tests share a fixture that ties one document and controller to
 * an editor and a toolbar, and clears the global hooks again when it ends. Tests with delays
 * install a fake clock before the widgets and advance it by hand, so a limit can be checked one
 * tick before and exactly at its end. Effects that may arrive later are awaited.
 */
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/search_replace.h"
#include "editor/toolbar_actions.h"
#include "editor/ui/highlight_colors_bar.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "editor/ui/search_replace_strip.h"
#include "editor/ui/toolbar_hover_menu.h"
#include "editor/usage_points.h"
#include "support/fake_clock.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace vorlen::editor;
using T = ToolbarButtonType;

namespace {

QJsonObject lineAttrs(const RichDocument& doc, int line) {
    int seen = 0;
    int pos = 0;
    for (QChar c : doc.plainText()) {
        // `seen` grows only at newlines, because && skips its right side for other characters.
        if (c == QLatin1Char('\n') && seen++ == line) {
            return doc.attributesAt(pos);
        }
        ++pos;
    }
    return {};
}

struct EditorWithToolbar {
    explicit EditorWithToolbar(const Delta& content, MyQuillToolbar::Options options = {})
        : doc(content), controller(&doc, nullptr) {
        // The sink is global and captures this fixture, so the destructor has to replace it before
        // the fixture is gone. It is set before the widgets are made and so counts from the start.
        EditorUsagePoints::setSink([this](vorlen::PointActionType) { ++points; });
        // Replaces any store in the caller's options, which gives each fixture an empty store of
        // its own.
        options.store = &store;
        edit = std::make_unique<MyQuillEditor>(&controller);
        toolbar = std::make_unique<MyQuillToolbar>(&controller, edit.get(), options);
        edit->show();
        toolbar->resize(600, 32);
        toolbar->show();
        QApplication::processEvents();
    }
    // The colour bar and the search strip are reached through static functions and could outlast
    // the fixture. They are closed here, while the toolbar, editor and controller still exist.
    ~EditorWithToolbar() {
        HighLightColorsBar::hideOverlay();
        QuillSearchStrip::instance().close();
        EditorUsagePoints::setSink({});
    }
    void select(int a, int b) { controller.updateSelection({a, b}); }

    // Members are destroyed from the bottom up: the toolbar before the editor it points to, then
    // the controller, then the document and the store.
    test::MemoryStore store;
    RichDocument doc;
    CustomQuillController controller;
    std::unique_ptr<MyQuillEditor> edit;
    std::unique_ptr<MyQuillToolbar> toolbar;
    int points = 0;
};

}  // namespace

TEST(ToolbarLayout, SplitButtonsFitsTheWidth) {
    const ToolbarSplit composer = splitButtons(300.0, {}, false);
    EXPECT_EQ(composer.bar,
              (QList<T>{T::bold, T::underline, T::highlight, T::ul, T::ol, T::check, T::divider}));
    EXPECT_EQ(composer.overflow, (QList<T>{T::indent, T::heading}));
    const ToolbarHostButtons all{true, true, true, true};
    // Nine buttons of the toolbar's own and four from the host make 13. At 412 all of them fit;
    // one pixel less sends image and file to the overflow together.
    EXPECT_EQ(splitButtons(412.0, all, true).bar.size(), 13);
    EXPECT_TRUE(splitButtons(412.0, all, true).overflow.isEmpty());
    EXPECT_EQ(splitButtons(411.0, all, true).overflow, (QList<T>{T::image, T::file}));
    // Unbounded, and a composer never shows host buttons.
    EXPECT_EQ(splitButtons(std::nullopt, all, true).bar.size(), 13);
    EXPECT_EQ(splitButtons(5000.0, {}, false).bar.size(), 9);
}

TEST(ToolbarActionsTest, IndentHeadingAndDivider) {
    RichDocument doc(Delta().insert("one\ntwo\n"));
    RichTextController c(&doc);
    const TextSelection caret = TextSelection::collapsed(1);
    // Ten steps up end at 8, the highest level, so seven steps down lead to 1.
    for (int i = 0; i < 10; ++i) {
        ToolbarActions::applyIndentDelta(c, caret, +1);
    }
    EXPECT_EQ(lineAttrs(doc, 0).value("indent").toInt(), 8);
    for (int i = 0; i < 7; ++i) {
        ToolbarActions::applyIndentDelta(c, caret, -1);
    }
    EXPECT_EQ(lineAttrs(doc, 0).value("indent").toInt(), 1);
    // Going below level 1 removes the attribute instead of storing 0.
    ToolbarActions::applyIndentDelta(c, caret, -1);
    EXPECT_FALSE(lineAttrs(doc, 0).contains("indent"));
    ToolbarActions::applyHeaderLevel(c, caret, 2);
    EXPECT_EQ(lineAttrs(doc, 0).value("header").toInt(), 2);
    ToolbarActions::applyHeaderLevel(c, caret, 0);  // "正文"
    EXPECT_FALSE(lineAttrs(doc, 0).contains("header"));

    // In a bullet item the divider goes to the start of the next line.
    RichDocument listDoc(Delta().insert("item").insert("\n", {{"list", "bullet"}}).insert("after\n"));
    RichTextController lc(&listDoc);
    lc.updateSelection(TextSelection::collapsed(2));
    ToolbarActions::insertDivider(lc);
    // Three characters are inserted at offset 5: the divider and two newlines. They fill 5 to 7,
    // so "after" begins at 8, where the caret lands.
    EXPECT_EQ(listDoc.plainText(), QStringLiteral("item\n\uFFFC\n\nafter\n"));
    EXPECT_EQ(lc.selection(), TextSelection::collapsed(8));
    EXPECT_TRUE(lineAttrs(listDoc, 2).isEmpty());
    // In plain text it goes at the caret.
    RichDocument plain(Delta().insert("abcd\n"));
    RichTextController pc(&plain);
    pc.updateSelection(TextSelection::collapsed(2));
    ToolbarActions::insertDivider(pc);
    EXPECT_EQ(plain.plainText(), QStringLiteral("ab\uFFFC\n\ncd\n"));
}

TEST(ToolbarWidget, ToggleFormatsTheSelectionRememberedAtPointerDown) {
    EditorWithToolbar t(Delta().insert("hello world\n"));
    t.toolbar->resize(600, 32);
    QApplication::processEvents();
    ToolbarButton* bold = t.toolbar->barButton(T::bold);
    ASSERT_NE(bold, nullptr);
    t.select(0, 5);
    QTest::mousePress(bold, Qt::LeftButton);
    t.select(8, 8);  // the press moved the selection away
    QTest::mouseRelease(bold, Qt::LeftButton);
    // The format goes to the range 0 to 5 held when the button was pressed, not to the caret at 8
    // set before the release. Offset 6, the "w" of "world", therefore stays plain.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return t.doc.attributesAt(0).value("bold").toBool(); }, 15000));
    EXPECT_FALSE(t.doc.attributesAt(6).contains("bold"));
    EXPECT_GE(t.points, 1);
    EXPECT_TRUE(bold->isActive() || t.controller.selection() == TextSelection({0, 5}));
}

TEST(ToolbarWidget, NarrowToolbarMovesButtonsToTheOverflowAfterMeasuring) {
    EditorWithToolbar t(Delta().insert("x\n"));
    t.toolbar->resize(300, 32);
    // The split follows the new width only after the toolbar has measured itself, so it is awaited
    // rather than read right after the resize.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !t.toolbar->split().overflow.isEmpty(); }, 15000));
    EXPECT_EQ(t.toolbar->split().overflow, (QList<T>{T::indent, T::heading}));
    EXPECT_NE(t.toolbar->moreButton(), nullptr);
    // A button that moved to the overflow is no longer found in the bar.
    EXPECT_EQ(t.toolbar->barButton(T::heading), nullptr);
}

TEST(HighlightTest, FirstClickAppliesTheDefaultAndSwatchesChangeOrRemoveIt) {
    // Colours are eight hex digits. Writing them gives lower case with a "#", while reading also
    // takes a "0x" prefix or none, and text that is not hex gives no value.
    EXPECT_EQ(HighlightColors::colorText(0x80EAF512), QStringLiteral("#80eaf512"));
    EXPECT_EQ(HighlightColors::stringToColor("0x80EAF512"), 0x80EAF512u);
    EXPECT_EQ(HighlightColors::stringToColor("80ffcfd5"), 0x80FFCFD5u);
    EXPECT_FALSE(HighlightColors::stringToColor("zz").has_value());
    EXPECT_FALSE(HighlightColors::fromAttribute("#ffffff").has_value());

    EditorWithToolbar t(Delta().insert("hello world\n"));
    ToolbarButton* button = t.toolbar->barButton(T::highlight);
    ASSERT_NE(button, nullptr);
    t.select(0, 5);
    QTest::mouseClick(button, Qt::LeftButton);
    // The fixture's store is still empty, so the first click falls back to the default colour.
    EXPECT_EQ(t.doc.attributesAt(0).value("background").toString(), QStringLiteral("#80eaf512"));
    HighLightColorsBar* bar = HighLightColorsBar::current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->marked(), 0x80EAF512u);
    // Pink is the third swatch.
    QTest::mouseClick(bar, Qt::LeftButton, {}, HighLightColorsBar::swatchRect(2).center());
    // The store keeps the colour without the "#" that the document attribute has.
    EXPECT_EQ(t.store.values.value(HighlightColors::kStoreKey).toString(), QStringLiteral("80ffcfd5"));
    EXPECT_EQ(t.doc.attributesAt(0).value("background").toString(), QStringLiteral("#80ffcfd5"));
    // A click on highlighted text changes nothing; the no-colour swatch removes it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(t.doc.attributesAt(0).value("background").toString(), QStringLiteral("#80ffcfd5"));
    // The bar is fetched again after each click on the button, as an earlier pointer may belong to
    // a bar that has closed.
    bar = HighLightColorsBar::current();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, HighLightColorsBar::swatchRect(0).center());
    EXPECT_FALSE(t.doc.attributesAt(0).contains("background"));
    // Removing the colour from the text leaves the remembered one alone, which is what the next
    // step relies on.
    EXPECT_EQ(t.store.values.value(HighlightColors::kStoreKey).toString(), QStringLiteral("80ffcfd5"));
    // Plain text now gets the stored pink.
    t.select(6, 11);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(t.doc.attributesAt(6).value("background").toString(), QStringLiteral("#80ffcfd5"));
}

TEST(FindStrip, CtrlFOpensOnlyInWritableEditorsAndSearchesAfterTheDebounce) {
    // Declared ahead of the fixture, so that it is in place when the widgets start timers and goes
    // away after them.
    vorlen::test::ScopedFakeClock clock;
    EditorWithToolbar t(Delta().insert("Apple apple pineapple APPLE\n"));
    t.controller.setReadOnly(true);
    QTest::keyClick(t.edit.get(), Qt::Key_F, Qt::ControlModifier);
    // The strip is shared by all editors, and a null controller means that it is closed.
    EXPECT_EQ(QuillSearchStrip::instance().controller(), nullptr);
    t.controller.setReadOnly(false);
    QTest::keyClick(t.edit.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QuillSearchStrip::instance().controller(), &t.controller);
    QuillToolbarSearchReplaceStrip* strip = t.toolbar->searchStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->nextButton()->isEnabled());
    QTest::keyClicks(strip->findField(), "apple");
    // The search runs 280 ticks after the last key: at 279 there is still no match, one tick later
    // there are four.
    clock.clock.advance(279);
    EXPECT_EQ(strip->state()->matchCount(), 0);
    clock.clock.advance(1);
    EXPECT_EQ(strip->state()->matchCount(), 4);  // case-insensitive, inside words too
    // The matches start at 0, 6, 16 (inside "pineapple") and 22. The first is selected at once, so
    // Up wraps to 22 and Down wraps back to 0.
    EXPECT_EQ(t.controller.selection(), (TextSelection{0, 5}));
    QTest::keyClick(strip->findField(), Qt::Key_Up);  // wraps to the last
    EXPECT_EQ(t.controller.selection(), (TextSelection{22, 27}));
    QTest::keyClick(strip->findField(), Qt::Key_Down);
    EXPECT_EQ(t.controller.selection(), (TextSelection{0, 5}));
    QTest::keyClick(strip->findField(), Qt::Key_Escape);
    EXPECT_EQ(QuillSearchStrip::instance().controller(), nullptr);
    // The controller is released immediately, but the strip widget may leave the toolbar later,
    // hence the wait.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return t.toolbar->searchStrip() == nullptr; }, 15000));
}

TEST(FindPanel, OptionsReplaceAndReplaceAll) {
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc(Delta().insert("cat Cat category cat\n"));
    CustomQuillController c(&doc, nullptr);
    QuillSearchReplacePanel panel(&c, QString());
    EXPECT_FALSE(panel.replaceAllButton()->isEnabled());
    EXPECT_FALSE(panel.replaceButton()->isEnabled());
    panel.findField()->setText("cat");
    clock.clock.advance(280);
    // All four words contain "cat" when case is ignored. Whole words drop "category", which leaves
    // 3, and matching case drops "Cat", which leaves 2.
    EXPECT_EQ(panel.state()->matchCount(), 4);
    panel.wholeWordBox()->setChecked(true);
    // The clock is not advanced after ticking a box: unlike typing, an option searches again at
    // once.
    EXPECT_EQ(panel.state()->matchCount(), 3);
    panel.caseBox()->setChecked(true);
    EXPECT_EQ(panel.state()->matchCount(), 2);
    EXPECT_TRUE(panel.replaceAllButton()->isEnabled());
    // The replacement contains the search text, which shows where the search goes on: the "cat"
    // just written at 4 to 7 is a match again.
    panel.replaceField()->setText("dog cat");
    panel.replaceButton()->click();
    EXPECT_EQ(doc.plainText(), QStringLiteral("dog cat Cat category cat\n"));
    // The next current match is the first one at or after the replaced spot.
    EXPECT_EQ(c.selection(), (TextSelection{4, 7}));
    panel.replaceField()->setText("x");
    panel.replaceAllButton()->click();
    // Both lower-case whole words are replaced, while "Cat" and "category" stay because the two
    // options are still on.
    EXPECT_EQ(doc.plainText(), QStringLiteral("dog x Cat category x\n"));
}

namespace {

// Sends the enter event straight to `w`, without moving the real pointer. Parents are not told, so
// a test that walks through nested widgets has to hover and unhover each of them itself. `w` must
// not be null.
void hover(QWidget* w) {
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(local, local, w->mapToGlobal(local));
    QCoreApplication::sendEvent(w, &enter);
}

void unhover(QWidget* w) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
}

// Screen coordinates, so that a button deep in the toolbar can be compared with the geometry of a
// menu.
QRect globalRect(const QWidget* w) {
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

/// Lays the toolbar out at `width`, away from the screen's edge so that menus above it stay on it.
void layOut(EditorWithToolbar& t, int width) {
    // Below 400 the wait ends when one of the nine buttons has left the bar; from 400 on it ends
    // at once. The ASSERT returns only from this helper, not from the calling test.
    t.toolbar->move(200, 400);
    t.toolbar->resize(width, 32);
    ASSERT_TRUE(
        vorlen::test::waitUntil([&] { return t.toolbar->split().bar.size() < 9 || width >= 400; }, 15000));
    QApplication::processEvents();
}

}  // namespace

TEST(HoverMenus, OpenAtOnceAndCloseOnlyAfterTheHideDelay) {
    using Getter = std::function<QWidget*(MyQuillToolbar&)>;
    // The button and the menu are looked up through functions, since a menu exists only while it
    // is open and has to be asked for again after each step. The overflow case uses width 300
    // because the three dots need hidden buttons.
    const struct {
        const char* name;
        int width;
        bool downward;
        Getter button;
        Getter menu;
    } cases[] = {
        {"heading", 600, false, [](MyQuillToolbar& b) { return b.barButton(T::heading); },
         [](MyQuillToolbar& b) { return b.headingMenu(); }},
        {"heading below", 600, true, [](MyQuillToolbar& b) { return b.barButton(T::heading); },
         [](MyQuillToolbar& b) { return b.headingMenu(); }},
        {"indent", 600, false, [](MyQuillToolbar& b) { return b.barButton(T::indent); },
         [](MyQuillToolbar& b) { return b.indentMenu(); }},
        {"overflow", 300, false, [](MyQuillToolbar& b) { return b.moreButton(); },
         [](MyQuillToolbar& b) { return b.overflowMenu(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case, declared before the fixture, so no timer carries over from
        // one case to the next.
        vorlen::test::ScopedFakeClock clock;
        MyQuillToolbar::Options options;
        options.openMenusDownward = c.downward;
        EditorWithToolbar t(Delta().insert("one\n"), options);
        layOut(t, c.width);
        MyQuillToolbar& bar = *t.toolbar;
        QWidget* button = c.button(bar);
        ASSERT_NE(button, nullptr);

        hover(button);
        // A QPointer turns null when its widget is destroyed, so it can be kept while the menu
        // closes.
        QPointer<QWidget> menu = c.menu(bar);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        hover(button);  // already open: the same menu
        EXPECT_EQ(c.menu(bar), menu);
        // Centred on its button, above it (below it when menus open downward).
        EXPECT_NEAR(menu->geometry().center().x(), globalRect(button).center().x(), 1);
        if (c.downward) {
            EXPECT_GT(menu->geometry().top(), globalRect(button).bottom());
        } else {
            EXPECT_LT(menu->geometry().bottom(), globalRect(button).top());
        }

        unhover(button);
        // The hide delay is 180 ticks: the menu is still there at 179 and gone one tick later.
        clock.clock.advance(179);
        EXPECT_EQ(c.menu(bar), menu);
        clock.clock.advance(1);
        EXPECT_EQ(c.menu(bar), nullptr);

        // Reaching the menu before the delay keeps it; leaving the menu closes it.
        hover(button);
        unhover(button);
        clock.clock.advance(100);
        // Entering the menu cancels the running delay, so even 500 more ticks do not close it.
        // Leaving it starts a full 180 again, not the 80 that were left.
        hover(c.menu(bar));
        clock.clock.advance(500);
        ASSERT_NE(c.menu(bar), nullptr);
        unhover(c.menu(bar));
        clock.clock.advance(179);
        EXPECT_NE(c.menu(bar), nullptr);
        clock.clock.advance(1);
        EXPECT_EQ(c.menu(bar), nullptr);

        // Coming back to the button within the delay keeps it too.
        hover(button);
        unhover(button);
        clock.clock.advance(100);
        hover(button);
        clock.clock.advance(500);
        EXPECT_NE(c.menu(bar), nullptr);
    }
}

TEST(HoverMenus, HeadingMenuFromAnOverflowRowHoldsTheOverflowMenuWhileHovered) {
    vorlen::test::ScopedFakeClock clock;
    EditorWithToolbar t(Delta().insert("one\ntwo\n"));
    layOut(t, 300);
    MyQuillToolbar& bar = *t.toolbar;
    ASSERT_EQ(bar.split().overflow, (QList<T>{T::indent, T::heading}));

    // The pointer goes from the three dots into the menu, onto the heading row, then into its menu.
    hover(bar.moreButton());
    ASSERT_NE(bar.overflowMenu(), nullptr);
    EXPECT_TRUE(bar.moreButton()->isOpen());
    unhover(bar.moreButton());
    hover(bar.overflowMenu());
    ToolbarButton* row = bar.overflowButton(T::heading);
    ASSERT_NE(row, nullptr);
    EXPECT_GE(bar.overflowMenu()->width(), MoreButtonMenu::kMinWidth);
    EXPECT_LE(bar.overflowMenu()->width(), MoreButtonMenu::kMaxWidth);
    EXPECT_GE(row->parentWidget()->height(), 34);
    EXPECT_EQ(row->toolTip(), QString());
    hover(row);
    ASSERT_NE(bar.headingMenu(), nullptr);
    // It opens to the right of its row.
    EXPECT_GE(bar.headingMenu()->geometry().left(), globalRect(row->parentWidget()).right());
    // Both the row and the overflow menu are told that the pointer has left. From here on only the
    // hovered heading menu keeps the two menus open through the 500 ticks.
    unhover(row);
    unhover(bar.overflowMenu());
    hover(bar.headingMenu());
    clock.clock.advance(500);
    ASSERT_NE(bar.overflowMenu(), nullptr);
    ASSERT_NE(bar.headingMenu(), nullptr);

    // Leaving the heading menu starts both timers.
    unhover(bar.headingMenu());
    clock.clock.advance(179);
    EXPECT_NE(bar.overflowMenu(), nullptr);
    EXPECT_NE(bar.headingMenu(), nullptr);
    clock.clock.advance(1);
    EXPECT_EQ(bar.overflowMenu(), nullptr);
    EXPECT_EQ(bar.headingMenu(), nullptr);

    // A level chosen there applies and closes both menus.
    t.select(5, 5);
    hover(bar.moreButton());
    hover(bar.overflowButton(T::heading));
    ASSERT_NE(bar.headingMenu(), nullptr);
    bar.headingMenu()->rows()[1]->click();
    ASSERT_TRUE(
        vorlen::test::waitUntil([&] { return lineAttrs(t.doc, 1).value("header").toInt() == 2; }, 15000));
    EXPECT_EQ(bar.headingMenu(), nullptr);
    EXPECT_EQ(bar.overflowMenu(), nullptr);
    EXPECT_FALSE(bar.moreButton()->isOpen());
}

TEST(HoverMenus, OverflowRowsActLikeTheBar) {
    vorlen::test::ScopedFakeClock clock;
    EditorWithToolbar t(Delta().insert("hello world\n"));
    // At 150 far more than indent and heading is pushed out, so the list and divider buttons can
    // be tried from the menu.
    layOut(t, 150);
    MyQuillToolbar& bar = *t.toolbar;
    ASSERT_TRUE(bar.split().overflow.contains(T::ul));
    ASSERT_TRUE(bar.split().overflow.contains(T::divider));

    // The three dots toggle the menu on a click.
    bar.moreButton()->click();
    ASSERT_NE(bar.overflowMenu(), nullptr);
    bar.moreButton()->click();
    EXPECT_EQ(bar.overflowMenu(), nullptr);

    // A divider chosen in the menu leaves it open.
    bar.moreButton()->click();
    t.select(5, 5);
    bar.overflowButton(T::divider)->click();
    // U+FFFC is the single character that stands for an embed in the plain text.
    EXPECT_TRUE(t.doc.plainText().contains(QChar(0xFFFC)));
    EXPECT_NE(bar.overflowMenu(), nullptr);

    // A toggle chosen there applies and closes it.
    t.select(0, 2);
    ToolbarButton* ul = bar.overflowButton(T::ul);
    // A full press and release, as toggles work on the selection remembered at the press.
    QTest::mouseClick(ul, Qt::LeftButton);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return bar.overflowMenu() == nullptr; }, 15000));
    // The first newline now follows the divider: "hello" takes 0 to 4, the divider 5 and the
    // newline 6, which carries the list format of that line.
    EXPECT_EQ(t.doc.attributesAt(t.doc.plainText().indexOf('\n')).value("list").toString(),
              QStringLiteral("bullet"));

    // A press on a row beside its button closes the menu.
    bar.moreButton()->click();
    QWidget* row = bar.overflowButton(T::check)->parentWidget();
    // Makes sure that the point 3 px from the row's right edge is outside the button, as otherwise
    // the click would toggle the check list.
    ASSERT_LT(bar.overflowButton(T::check)->geometry().right(), row->width() - 4);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));
    EXPECT_EQ(bar.overflowMenu(), nullptr);
}

TEST(HoverMenus, HeadingClickOnlyFocusesIndentClickOpensAndOnlyHeadingClosesOnAPressOutside) {
    vorlen::test::ScopedFakeClock clock;
    EditorWithToolbar t(Delta().insert("one").insert("\n", {{"header", 2}}).insert("two\n"));
    layOut(t, 600);
    MyQuillToolbar& bar = *t.toolbar;
    const Delta before = t.doc.delta();

    t.edit->clearFocus();
    bar.barButton(T::heading)->click();
    EXPECT_EQ(bar.headingMenu(), nullptr);
    // The window is asked for its focus widget because hasFocus() would also need the window to be
    // active.
    EXPECT_EQ(t.edit->window()->focusWidget(), t.edit.get());
    EXPECT_EQ(t.doc.delta(), before);

    // The level of the selection is marked; "正文" removes it.
    t.select(1, 1);
    hover(bar.barButton(T::heading));
    ASSERT_NE(bar.headingMenu(), nullptr);
    const QList<ToolbarMenuRow*> rows = bar.headingMenu()->rows();
    ASSERT_EQ(HeadingMenu::levelOfRow(1), 2);
    EXPECT_TRUE(rows[1]->isMarked());
    EXPECT_FALSE(rows[4]->isMarked());
    // Row 4 is "正文", which removes the header attribute instead of setting a level.
    rows[4]->click();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !lineAttrs(t.doc, 0).contains("header"); }, 15000));
    EXPECT_EQ(bar.headingMenu(), nullptr);
    hover(bar.barButton(T::heading));
    ASSERT_NE(bar.headingMenu(), nullptr);
    // The rows are read from the newly opened menu, since the earlier list belongs to the one that
    // has closed.
    EXPECT_TRUE(bar.headingMenu()->rows()[4]->isMarked());
    // The press goes to the editor's viewport, outside the menu. The heading menu closes on it at
    // once, without waiting for the hide delay.
    QTest::mousePress(t.edit->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(bar.headingMenu(), nullptr);
    unhover(bar.barButton(T::heading));

    // The indent menu opens on a click and stays through a press outside.
    bar.barButton(T::indent)->click();
    ASSERT_NE(bar.indentMenu(), nullptr);
    QTest::mousePress(t.edit->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(bar.indentMenu(), nullptr);
    // The press in the editor may have moved the caret, so it is set back into the first line
    // before the indent is applied.
    t.select(1, 1);
    bar.indentMenu()->rows()[0]->click();
    ASSERT_TRUE(
        vorlen::test::waitUntil([&] { return lineAttrs(t.doc, 0).value("indent").toInt() == 1; }, 15000));
    EXPECT_EQ(bar.indentMenu(), nullptr);
}

TEST(HoverMenus, DisposingTheToolbarClosesTheMenusAndCancelsTheirTimers) {
    vorlen::test::ScopedFakeClock clock;
    EditorWithToolbar t(Delta().insert("one\n"));
    layOut(t, 300);
    MyQuillToolbar& bar = *t.toolbar;
    // Timers that run without an open menu are counted first, so the later checks see only those
    // the menus add.
    const size_t idle = clock.clock.pendingTimers();
    hover(bar.moreButton());
    unhover(bar.moreButton());
    // Leaving each widget starts its hide delay, and the clock stands still. All three menus are
    // therefore open with timers pending when the toolbar goes.
    for (T kind : {T::heading, T::indent}) {
        hover(bar.overflowButton(kind));
        unhover(bar.overflowButton(kind));
    }
    const QPointer<QWidget> overflow = bar.overflowMenu();
    const QPointer<QWidget> heading = bar.headingMenu();
    const QPointer<QWidget> indent = bar.indentMenu();
    ASSERT_TRUE(overflow && heading && indent);
    EXPECT_GT(clock.clock.pendingTimers(), idle);

    // `bar` refers to the destroyed toolbar from here on and must not be used again.
    t.toolbar.reset();
    EXPECT_EQ(clock.clock.pendingTimers(), idle);
    // Checked before events are processed, so the menus have to be gone by the time the destructor
    // returns.
    EXPECT_TRUE(!overflow && !heading && !indent);
    clock.clock.advance(1000);  // nothing left to fire
    QApplication::processEvents();
}
