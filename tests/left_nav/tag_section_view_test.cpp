/*
 * Works the tag section of the left navigation through real mouse and key events and checks what
 * the user would see, along with the store and the page behind it. The view reads the page's tag
 * list and passes clicks on to the edit, batch and row controllers, which share the fixture's
 * store, sync peer and toast recorder. A test seeds tags, calls load() so that the view has its
 * rows and full height, and then clicks rectangles the view reports about itself. Popups and
 * dialogs are looked up among the live widgets after the click that opens them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "left_nav/tag_fixture.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_row_operations.h"
#include "notes/tags/ui/merge_tag_dialog.h"
#include "notes/tags/ui/tag_name_popup.h"
#include "notes/tags/ui/tag_section_view.h"
#include "support/widgets/drop_menus.h"

using namespace vorlen;
using tags::TagSectionView;

class TagSectionViewTest : public test::TagOpsTest {
protected:
    void SetUp() override {
        TagOpsTest::SetUp();
        // With animations off, values such as arrowTurn are at their end right after a click. The
        // switch is static, so TearDown turns it back on for other tests.
        TagSectionView::setAnimationsEnabled(false);
        edit = std::make_unique<tags::TagEditController>(deps());
        batch = std::make_unique<tags::TagBatchController>(deps());
        auto rowDeps = deps();
        // The lambda reads the member at each call, so a test can go offline after the controller
        // has been built.
        rowDeps.online = [this] { return online; };
        rows = std::make_unique<tags::TagRowOperations>(rowDeps);
        window.resize(600, 700);
        view = new TagSectionView({*page, *edit, *batch, *rows, &toasts}, &window);
        // At y 100 even the first row has room above it in the window for the rename popup, which
        // opens 50 pixels higher than its row.
        view->setGeometry(0, 100, 260, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // Open top-level dialogs go first, while the view and the controllers behind them still
        // exist. topLevelWidgets() returns a copy, so deleting inside the loop doesn't disturb the
        // iteration.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w)) {
                delete w;
            }
        }
        // The window is the view's parent and would delete it later, after the controllers are
        // gone. Deleting it here keeps the order right, and Qt takes it off the window's child
        // list.
        delete view;
        rows.reset();
        batch.reset();
        edit.reset();
        TagOpsTest::TearDown();
        TagSectionView::setAnimationsEnabled(true);
    }
    void load() {
        page->rechPageTag();
        // The height is fitted to the rows just loaded, so that the rectangles clicked later lie
        // inside the widget.
        view->resize(260, view->sizeHint().height());
    }
    void click(const QRect& r) {
        // An empty rectangle means the element is not on show. The assertion ends this helper
        // before a click lands at a meaningless point.
        ASSERT_FALSE(r.isEmpty());
        // The pointer is moved before the press so that the view has handled the hover at that
        // place.
        QTest::mouseMove(view, r.center());
        QTest::mouseClick(view, Qt::LeftButton, {}, r.center());
    }
    void clickRow(const QString& name) { click(view->rowRect(name)); }
    /// Hovers the row, opens its menu and chooses `entry`.
    void choose(const QString& name, const QString& entry) {
        // A move to where the pointer already is delivers nothing: come from the header.
        QTest::mouseMove(view, QPoint(1, 1));
        QTest::mouseMove(view, view->rowRect(name).center());
        click(view->menuButtonRect(name));
        controls::PopupMenuOverlay* menu = view->openMenu();
        ASSERT_NE(menu, nullptr);
        const test::DropMenuRead read = test::readDropMenu(menu);
        // `texts` and `pressable` run in parallel, so the index of a label is also the index of
        // the widget to press.
        const qsizetype at = read.texts.indexOf(entry);
        ASSERT_GE(at, 0) << "no entry " << entry.toStdString();
        QTest::mouseClick(read.pressable[at], Qt::LeftButton, {}, read.pressable[at]->rect().center());
    }
    QStringList menuEntries(const QString& name) {
        QTest::mouseMove(view, QPoint(1, 1));
        QTest::mouseMove(view, view->rowRect(name).center());
        click(view->menuButtonRect(name));
        QStringList out;
        if (controls::PopupMenuOverlay* menu = view->openMenu()) {
            out = test::readDropMenu(menu).texts;
            // Closes the menu without a choice, so that reading the entries triggers none of them.
            menu->close(std::nullopt);
        }
        return out;
    }
    template <typename T>
    T* openDialog() {
        // A dialog may be its own top-level window or a child widget of the test window, so both
        // places are searched. Hidden ones are skipped, since a closed dialog can still exist.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                return d;
            }
        }
        for (auto* d : window.findChildren<T*>()) {
            if (d->isVisible()) {
                return d;
            }
        }
        return nullptr;
    }
    // Null when no popup is open; tests check this before using the result.
    tags::TagNamePopup* popup() { return window.findChild<tags::TagNamePopup*>(); }

    bool online = true;
    std::unique_ptr<tags::TagEditController> edit;
    std::unique_ptr<tags::TagBatchController> batch;
    std::unique_ptr<tags::TagRowOperations> rows;
    QWidget window;
    // A plain pointer because the window is the Qt parent; TearDown deletes the view explicitly.
    TagSectionView* view = nullptr;
};

TEST_F(TagSectionViewTest, RowsFollowThePagesTagListAndAClickFiltersThePage) {
    addTag("a");
    // A tag with an empty name is stored but must not appear as a row.
    addTag("");
    addTag("b");
    load();
    EXPECT_EQ(view->shownNames(), (QStringList{"a", "b"}));
    // QRect::bottom() is top + height - 1, hence the extra 1: a row at 0 with height 30 has bottom
    // 29, and with a gap of 4 the next top is 34, so 34 - 29 - 1 = 4.
    EXPECT_EQ(view->rowRect("b").top() - view->rowRect("a").bottom() - 1, TagSectionView::kRowGap);
    clickRow("b");
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::tagListBtn);
    EXPECT_EQ(page->actionTagName(), "b");

    // Collapsed, the rows go; batch mode shows them again although the header stays collapsed.
    click(view->titleRect());
    EXPECT_FALSE(view->expanded());
    EXPECT_EQ(view->arrowTurn(), 1.0);
    EXPECT_TRUE(view->shownNames().isEmpty());
    click(view->batchButtonRect());
    EXPECT_TRUE(view->batchMode());
    EXPECT_EQ(view->shownNames(), (QStringList{"a", "b"}));
}

TEST_F(TagSectionViewTest, BatchModeTicksRowsAndEnablesMergeAndDeleteByTheirCount) {
    addTag("a");
    addTag("b");
    load();
    click(view->batchButtonRect());
    // Puts the page on all notes, so that a row click that filtered by mistake would change
    // selectMenu().
    page->itemCallBack(notes::ElementEvent::mainBtn);
    struct Step {
        const char* row;
        QStringList selection;
        bool merge;
        bool del;
    };
    // The steps build on each other: "a" is ticked, then "b", and the second click on "a" unticks
    // it. Delete needs at least one tag and merge needs two.
    const Step steps[] = {
        {nullptr, {}, false, false},
        {"a", {"a"}, false, true},
        {"b", {"a", "b"}, true, true},
        {"a", {"b"}, false, true},
    };
    for (const Step& s : steps) {
        // The first step has no row and checks the state right after entering batch mode.
        if (s.row) {
            clickRow(s.row);
        }
        EXPECT_EQ(view->selection(), s.selection) << (s.row ? s.row : "-");
        EXPECT_EQ(view->mergeEnabled(), s.merge);
        EXPECT_EQ(view->deleteEnabled(), s.del);
    }
    // A disabled merge ignores the click; a click on a row never filters the page here.
    click(view->mergeRect());
    EXPECT_EQ(openDialog<tags::MergeTagDialog>(), nullptr);
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::mainBtn);
    // Cancel leaves batch mode and drops the tick still set on "b".
    click(view->cancelRect());
    EXPECT_FALSE(view->batchMode());
    EXPECT_TRUE(view->selection().isEmpty());
}

TEST_F(TagSectionViewTest, TheMenuOffersUnpinForAPinnedTagOnly) {
    addTag("a");
    addTag("p");
    // Written directly to the store, so "p" is pinned before the view loads and without going
    // through topTag.
    ASSERT_TRUE(store().execute("UPDATE TABLE_TAG_LIST SET is_pinned = 1 WHERE name = 'p'").ok());
    load();
    EXPECT_EQ(menuEntries("p").first(), "取消置顶");
    EXPECT_EQ(menuEntries("a"),
              (QStringList{"置顶", "重命名", "移动到文件夹", "仅删除标签", "删除标签和笔记"}));
    choose("a", "置顶");
    EXPECT_EQ(tag("a")->is_pinned, 1);
    // Both tags are pinned by now, and "a", the one just pinned, is listed first.
    EXPECT_EQ(view->shownNames().first(), "a");
}

TEST_F(TagSectionViewTest, AddPopupSavesOnlyOnItsButtonAndShowsTheNameWithoutSpaces) {
    addTag("xy");
    load();
    click(view->addButtonRect());
    ASSERT_NE(popup(), nullptr);
    // The QPointer turns null when the popup is destroyed, which is how the test notices below
    // that it has closed.
    QPointer<tags::TagNamePopup> box = popup();
    QTest::keyClicks(box->field(), "x y");
    // Return must not save. If it did, "xy" would be refused as a duplicate and a toast would be
    // recorded.
    QTest::keyClick(box->field(), Qt::Key_Return);
    EXPECT_TRUE(toasts.calls.empty());
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toasted("标签名已存在，请更改后再保存！"));
    // A refusal leaves the popup open, with the cleaned name in the field for the user to change.
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box->field()->text(), "xy");

    // The text has 21 characters, two runs of ten and one more, and the field cuts it to 20.
    box->field()->setText(QStringLiteral("一二三四五六七八九十一二三四五六七八九十多"));
    EXPECT_EQ(box->field()->text().size(), 20);
    box->field()->setText("n e w");
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }));
    ASSERT_TRUE(tag("new"));
    EXPECT_TRUE(view->shownNames().contains("new"));
}

TEST_F(TagSectionViewTest, RenameFromTheMenuRewritesTheNotesAndShowsAllNotes) {
    addTag("old");
    addNote("n1", {"old"});
    load();
    // The renamed tag is the page's current filter, so the switch to all notes can be checked at
    // the end.
    page->tagSelect(pageTag("old"));
    choose("old", "重命名");
    QPointer<tags::TagNamePopup> box = popup();
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box->field()->text(), "old");
    // The popup's position is in window coordinates, so the row's corner is mapped from the view
    // first. The popup sits 50 pixels above it.
    EXPECT_EQ(box->pos(), view->mapTo(&window, view->rowRect("old").topLeft()) - QPoint(0, 50));
    box->field()->setText("new");
    QTest::keyClick(box->field(), Qt::Key_Return);
    // The old row is still there after Return; the rename happens with the button alone.
    EXPECT_TRUE(tag("old"));
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }));
    EXPECT_EQ(opsOf("n1").first(), "tag:#new");
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::mainBtn);
    EXPECT_EQ(view->shownNames(), QStringList{"new"});
}

TEST_F(TagSectionViewTest, DeleteFromTheMenuAsksFirstAndKeepsTheText) {
    addTag("x");
    addNote("n1", {"x"});
    load();
    // Choosing the entry only opens the confirmation; the delete starts with the confirm button
    // below.
    choose("x", "仅删除标签");
    auto* dialog = openDialog<controls::AffirmDialogWidget>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "从笔记中删除标签");
    EXPECT_EQ(dialog->contentLabel()->text(), "从所有标签中删除 #x \n（此操作将保留文本，仅删除标签格式）");
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The row vanishes once the peer has accepted the delete, so this wait covers the whole round
    // trip.
    ASSERT_TRUE(test::waitUntil([&] { return !tag("x"); }));
    EXPECT_EQ(opsOf("n1").first(), "text:x");
    EXPECT_TRUE(view->shownNames().isEmpty());
}

TEST_F(TagSectionViewTest, MergeDialogTrimsTheNameAndTheSectionStaysInBatchMode) {
    addTag("a");
    addTag("b");
    addNote("n1", {"a", "b"});
    load();
    click(view->batchButtonRect());
    clickRow("a");
    clickRow("b");
    click(view->mergeRect());
    auto* dialog = openDialog<tags::MergeTagDialog>();
    ASSERT_NE(dialog, nullptr);
    // Pressed with an empty field: the dialog shows its toast and stays open for another try.
    QTest::mouseClick(dialog->mergeButton(), Qt::LeftButton);
    EXPECT_TRUE(toasted("请输入标签名称"));
    EXPECT_TRUE(dialog->isVisible());
    // Only the outer spaces are trimmed, giving "c d". Adding and renaming differ, since they
    // remove inner spaces too.
    QTest::keyClicks(dialog->field(), "  c d  ");
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->mergeButton(), Qt::LeftButton);
    // The row has to exist before its sendState can be read, hence the first half of the
    // condition.
    ASSERT_TRUE(test::waitUntil(
        [&] { return tag("c d") && tag("c d")->sendState == UploadStatusType::uploadSuccess; }));
    EXPECT_TRUE(view->batchMode());
    // The selection still names "a" and "b" after the merge, although neither is shown any more.
    EXPECT_EQ(view->selection(), (QStringList{"a", "b"}));
    EXPECT_EQ(view->shownNames(), QStringList{"c d"});
}

TEST_F(TagSectionViewTest, BatchDeleteEndsBatchModeWithTheOutcomesToast) {
    addTag("a");
    addTag("b");
    load();
    // The offline round comes second because the closed socket is not opened again within the
    // test.
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        if (offline) {
            addTag("c");
            load();
            util->closeSocket();
        }
        toasts.calls.clear();
        click(view->batchButtonRect());
        // The first round has used up "a", so the offline round deletes the newly added "c".
        clickRow(offline ? "c" : "a");
        click(view->deleteRect());
        ASSERT_NE(view->openMenu(), nullptr);
        EXPECT_TRUE(test::pressDropMenuEntry(view->openMenu(), tags::TagBatchController::kDeleteOnly));
        auto* dialog = openDialog<controls::AffirmDialogWidget>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->contentLabel()->text(), "确定要删除选中的 1 个标签吗？");
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // Batch mode ends with either outcome, so its end serves as the signal that the result is
        // in.
        ASSERT_TRUE(test::waitUntil([&] { return !view->batchMode(); }));
        EXPECT_EQ(toasted("删除标签成功"), !offline);
        EXPECT_EQ(toasted("删除标签失败"), offline);
    }
    EXPECT_FALSE(tag("a"));
    // The failed delete leaves "c" in the store, marked deleted and hidden from the section, while
    // the accepted one has removed "a".
    EXPECT_EQ(tag("c")->is_deleted, 1);
    EXPECT_EQ(view->shownNames(), QStringList{"b"});
}

TEST_F(TagSectionViewTest, MovingATagsNotesNeedsTheNetworkAndLiveNotes) {
    addTag("t");
    addTag("ghost");
    addTag("empty");
    addNote("n1", {"t"});
    // Status 2 is a recycled note: it carries the tag too but must be left out of the move.
    addNote("r1", {"t"}, "x\n", 2);
    // This link points to a note that doesn't exist. "ghost" therefore has a link but no valid
    // note, whereas "empty" has no link at all, and the two get different toasts.
    ASSERT_TRUE(store()
                    .insert("TABLE_BLOCK_TAG",
                            {{"unique_id", "gone"}, {"name", "ghost"}, {"userId", "u1"}, {"action", 0}})
                    .ok());
    load();
    QSignalSpy moves(view, &TagSectionView::moveToFolderRequested);
    struct Case {
        const char* tag;
        bool online;
        const char* toast;
    };
    // "t" does have a live note, so in the first case only the missing network can be the reason
    // for the refusal.
    const Case cases[] = {
        {"t", false, "网络异常，请检查网络"},
        {"empty", true, "该标签下没有笔记"},
        {"ghost", true, "该标签下没有找到有效的笔记"},
    };
    for (const auto& c : cases) {
        toasts.calls.clear();
        online = c.online;
        choose(c.tag, "移动到文件夹");
        EXPECT_TRUE(toasted(c.toast)) << c.tag;
    }
    EXPECT_EQ(moves.count(), 0);
    online = true;
    choose("t", "移动到文件夹");
    ASSERT_EQ(moves.count(), 1);
    // The signal carries the note ids and then the tag's name; the recycled "r1" is not among the
    // ids.
    EXPECT_EQ(moves[0][0].toStringList(), QStringList{"n1"});
    EXPECT_EQ(moves[0][1].toString(), "t");
}
