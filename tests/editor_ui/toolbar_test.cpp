#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/search_replace.h"
#include "editor/toolbar_actions.h"
#include "editor/ui/highlight_colors_bar.h"
#include "editor/ui/quill_toolbar.h"
#include "editor/ui/rich_text_edit.h"
#include "editor/ui/search_replace_strip.h"
#include "editor/usage_points.h"
#include "support/fake_clock.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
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
        EditorUsagePoints::setSink([this](vorlen::PointActionType) { ++points; });
        options.store = &store;
        edit = std::make_unique<RichTextEdit>(&controller);
        toolbar = std::make_unique<MyQuillToolbar>(&controller, edit.get(), options);
        edit->show();
        toolbar->resize(600, 32);
        toolbar->show();
        QApplication::processEvents();
    }
    ~EditorWithToolbar() {
        HighLightColorsBar::hideOverlay();
        QuillSearchStrip::instance().close();
        EditorUsagePoints::setSink({});
    }
    void select(int a, int b) { controller.updateSelection({a, b}); }

    test::MemoryStore store;
    RichDocument doc;
    CustomQuillController controller;
    std::unique_ptr<RichTextEdit> edit;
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
    for (int i = 0; i < 10; ++i) {
        ToolbarActions::applyIndentDelta(c, caret, +1);
    }
    EXPECT_EQ(lineAttrs(doc, 0).value("indent").toInt(), 8);
    for (int i = 0; i < 7; ++i) {
        ToolbarActions::applyIndentDelta(c, caret, -1);
    }
    EXPECT_EQ(lineAttrs(doc, 0).value("indent").toInt(), 1);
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
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return t.doc.attributesAt(0).value("bold").toBool(); }, 1000));
    EXPECT_FALSE(t.doc.attributesAt(6).contains("bold"));
    EXPECT_GE(t.points, 1);
    EXPECT_TRUE(bold->isActive() || t.controller.selection() == TextSelection({0, 5}));
}

TEST(ToolbarWidget, NarrowToolbarMovesButtonsToTheOverflowAfterMeasuring) {
    EditorWithToolbar t(Delta().insert("x\n"));
    t.toolbar->resize(300, 32);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !t.toolbar->split().overflow.isEmpty(); }, 1000));
    EXPECT_EQ(t.toolbar->split().overflow, (QList<T>{T::indent, T::heading}));
    EXPECT_NE(t.toolbar->moreButton(), nullptr);
    EXPECT_EQ(t.toolbar->barButton(T::heading), nullptr);
}

TEST(HighlightTest, FirstClickAppliesTheDefaultAndSwatchesChangeOrRemoveIt) {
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
    EXPECT_EQ(t.doc.attributesAt(0).value("background").toString(), QStringLiteral("#80eaf512"));
    HighLightColorsBar* bar = HighLightColorsBar::current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->marked(), 0x80EAF512u);
    // Pink is the third swatch.
    QTest::mouseClick(bar, Qt::LeftButton, {}, HighLightColorsBar::swatchRect(2).center());
    EXPECT_EQ(t.store.values.value(HighlightColors::kStoreKey).toString(), QStringLiteral("80ffcfd5"));
    EXPECT_EQ(t.doc.attributesAt(0).value("background").toString(), QStringLiteral("#80ffcfd5"));
    // A click on highlighted text changes nothing; the no-colour swatch removes it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(t.doc.attributesAt(0).value("background").toString(), QStringLiteral("#80ffcfd5"));
    bar = HighLightColorsBar::current();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, HighLightColorsBar::swatchRect(0).center());
    EXPECT_FALSE(t.doc.attributesAt(0).contains("background"));
    EXPECT_EQ(t.store.values.value(HighlightColors::kStoreKey).toString(), QStringLiteral("80ffcfd5"));
    // Plain text now gets the stored pink.
    t.select(6, 11);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(t.doc.attributesAt(6).value("background").toString(), QStringLiteral("#80ffcfd5"));
}

TEST(FindStrip, CtrlFOpensOnlyInWritableEditorsAndSearchesAfterTheDebounce) {
    vorlen::test::ScopedFakeClock clock;
    EditorWithToolbar t(Delta().insert("Apple apple pineapple APPLE\n"));
    t.controller.setReadOnly(true);
    QTest::keyClick(t.edit.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QuillSearchStrip::instance().controller(), nullptr);
    t.controller.setReadOnly(false);
    QTest::keyClick(t.edit.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QuillSearchStrip::instance().controller(), &t.controller);
    QuillToolbarSearchReplaceStrip* strip = t.toolbar->searchStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->nextButton()->isEnabled());
    QTest::keyClicks(strip->findField(), "apple");
    clock.clock.advance(279);
    EXPECT_EQ(strip->state()->matchCount(), 0);
    clock.clock.advance(1);
    EXPECT_EQ(strip->state()->matchCount(), 4);  // case-insensitive, inside words too
    EXPECT_EQ(t.controller.selection(), (TextSelection{0, 5}));
    QTest::keyClick(strip->findField(), Qt::Key_Up);  // wraps to the last
    EXPECT_EQ(t.controller.selection(), (TextSelection{22, 27}));
    QTest::keyClick(strip->findField(), Qt::Key_Down);
    EXPECT_EQ(t.controller.selection(), (TextSelection{0, 5}));
    QTest::keyClick(strip->findField(), Qt::Key_Escape);
    EXPECT_EQ(QuillSearchStrip::instance().controller(), nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return t.toolbar->searchStrip() == nullptr; }, 1000));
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
    EXPECT_EQ(panel.state()->matchCount(), 4);
    panel.wholeWordBox()->setChecked(true);
    EXPECT_EQ(panel.state()->matchCount(), 3);
    panel.caseBox()->setChecked(true);
    EXPECT_EQ(panel.state()->matchCount(), 2);
    EXPECT_TRUE(panel.replaceAllButton()->isEnabled());
    panel.replaceField()->setText("dog cat");
    panel.replaceButton()->click();
    EXPECT_EQ(doc.plainText(), QStringLiteral("dog cat Cat category cat\n"));
    // The next current match is the first one at or after the replaced spot.
    EXPECT_EQ(c.selection(), (TextSelection{4, 7}));
    panel.replaceField()->setText("x");
    panel.replaceAllButton()->click();
    EXPECT_EQ(doc.plainText(), QStringLiteral("dog x Cat category x\n"));
}
