/*
 * Opens drop-down and pop-up menus in a shown 800 by 600 window, drives them with mouse and key
 * events, and checks where they land and what they report. An opened menu is a PopupMenuOverlay
 * below the window in the widget tree, so the fixture finds it by type; its surface gives the
 * position and its entries give the rows. The lookup cannot tell two overlays apart, so tests that
 * use it wait until a closed one is gone before opening the next. The last test needs no window
 * and checks the lists of operations behind the context menus.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "controls/menu_entries.h"
#include "controls/ui/drop_menu_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

// Labels go through UTF-8 because the tests use Chinese text; values are plain identifiers, for
// which Latin-1 is enough.
OperateItem op(const char* label, const char* value) {
    OperateItem i;
    i.label = QString::fromUtf8(label);
    i.value = QString::fromLatin1(value);
    return i;
}

class MenusTest : public ::testing::Test {
protected:
    // The window has to be exposed before its children are laid out and clicked. A failed ASSERT
    // here makes gtest skip the test's body, so no test runs against a window that never appeared.
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // findChild searches all levels below the window and gives null when nothing matches, which is
    // how the tests see both that nothing opened and that a closed overlay has been destroyed.
    PopupMenuOverlay* overlay() { return window.findChild<PopupMenuOverlay*>(); }
    // Turns each entry into one string so that a whole menu can be compared at once: a divider
    // becomes a dash, and the texts of all labels inside any other entry are joined with a slash.
    // A row holding two buttons therefore reads as "first/second".
    QStringList entryTexts(PopupMenuOverlay* o) {
        QStringList out;
        for (QWidget* e : o->entries()) {
            if (qobject_cast<ExpandPopupMenuDivider*>(e)) {
                out << "—";
                continue;
            }
            QStringList labels;
            for (QLabel* l : e->findChildren<QLabel*>()) {
                // Labels without text would otherwise leave empty pieces between the slashes.
                if (!l->text().isEmpty()) {
                    labels << l->text();
                }
            }
            out << labels.join('/');
        }
        return out;
    }

    QWidget window;
};

}  // namespace

TEST_F(MenusTest, TheMenuOpensUnderItsFaceAlignedToTheNearerSide) {
    struct Case {
        QPoint facePos;
        bool rightAligned;
    };
    // The faces are 24 wide and high. At x 20 the left side is nearer; at x 740 the face ends at
    // 764, close to the right edge at 800. At y 560 the menu would start at 590 and have only 10
    // pixels left, so it has to move up.
    for (const Case c : {Case{{20, 50}, false}, Case{{740, 50}, true}, Case{{20, 560}, false}}) {
        auto* face = new QLabel("face");
        face->setFixedSize(24, 24);
        PopupMenuStyle style;
        // The vertical offset counts from the face's top, so 30 leaves a gap of 6 below a face 24
        // high.
        style.offset = {0, 30};
        auto* button = new ExpandDropdownButton(
            face,
            [] {
                // The entries are made inside the callback, so every call hands out new widgets
                // and none from an earlier menu.
                QList<QWidget*> entries;
                for (int i = 0; i < 4; ++i) {
                    entries << new ExpandPopupMenuItem(new QLabel(QStringLiteral("项%1").arg(i)),
                                                       QVariant(i));
                }
                return entries;
            },
            style, &window);
        button->move(c.facePos);
        button->show();
        QTest::mouseClick(face, Qt::LeftButton);
        PopupMenuOverlay* o = overlay();
        ASSERT_NE(o, nullptr);
        const QRect surface = o->surface()->geometry();
        // The face is mapped into window coordinates because the surface is compared with it
        // there. This holds as long as the surface's parent starts at the window's origin.
        const QRect faceRect(face->mapTo(&window, QPoint(0, 0)), face->size());
        if (c.rightAligned) {
            // QRect::right() is one less than the true edge, but the same holds on both sides, so
            // the difference cancels out.
            EXPECT_EQ(surface.right(), faceRect.right());
        } else {
            EXPECT_EQ(surface.left(), faceRect.left());
        }
        if (c.facePos.y() < 300) {
            EXPECT_EQ(surface.top(), faceRect.top() + 30) << "6 under a 24-high face";
        } else {
            // bottom() is the last row inside the rectangle, so 1 is added to get the edge: 591 +
            // 1 = 592, which is 8 above 600.
            EXPECT_EQ(surface.bottom() + 1, 600 - 8) << "moved up to 8 above the bottom";
        }
        // A QPointer becomes null when its object is destroyed, so it can be asked after the
        // close, when the plain pointer may no longer be used. The next round must not find this
        // overlay again.
        QPointer<PopupMenuOverlay> guard(o);
        QTest::keyClick(o, Qt::Key_Escape);
        EXPECT_TRUE(vorlen::test::waitUntil([&] { return guard.isNull(); }));
        // Removing the button with its face leaves the window empty for the next position.
        delete button;
    }
}

TEST_F(MenusTest, AClickOutsideCancelsAndAnEntryWithoutValueToo) {
    int opened = 0;
    int cancelled = 0;
    QVariantList selected;
    int taps = 0;
    auto* face = new QLabel("face");
    auto* button = new ExpandDropdownButton(
        face,
        [&] {
            // The order matters below, where the entries are picked by index: 0 has a value, 1 has
            // only a tap callback and 2 is the divider.
            return QList<QWidget*>{new ExpandPopupMenuItem(new QLabel("有值"), QVariant("v")),
                                   new ExpandPopupMenuItem(new QLabel("无值"), std::nullopt, [&] { ++taps; }),
                                   new ExpandPopupMenuDivider()};
        },
        PopupMenuStyle{}, &window);
    button->show();
    QObject::connect(button, &ExpandDropdownButton::opened, [&] { ++opened; });
    QObject::connect(button, &ExpandDropdownButton::cancelled, [&] { ++cancelled; });
    QObject::connect(button, &ExpandDropdownButton::selected, [&](const QVariant& v) { selected << v; });

    QTest::mouseClick(face, Qt::LeftButton);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(opened, 1);
    // The button was never moved and sits at the window's origin, so this point is far from its
    // menu and the click hits the bare overlay.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(700, 500));
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(selected.isEmpty());
    // The cancel is already counted when the click returns, but the overlay may still exist.
    // Without this wait the next overlay() could return the old one.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return overlay() == nullptr; }));

    QTest::mouseClick(face, Qt::LeftButton);
    auto* noValue = qobject_cast<ExpandPopupMenuItem*>(overlay()->entries().at(1));
    EXPECT_EQ(overlay()->entries().at(2)->height(), 1) << "a divider is 1 high";
    QTest::mouseClick(noValue, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(cancelled, 2) << "no value: a cancel after the entry's own tap";
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return overlay() == nullptr; }));

    QTest::mouseClick(face, Qt::LeftButton);
    QTest::mouseClick(qobject_cast<ExpandPopupMenuItem*>(overlay()->entries().at(0)), Qt::LeftButton);
    // Only one value in the list also proves that the entry without a value did not emit selected
    // earlier.
    EXPECT_EQ(selected, QVariantList{"v"});
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return overlay() == nullptr; }));

    auto* emptyFace = new QLabel("empty");
    auto* empty = new ExpandDropdownButton(
        emptyFace, [] { return QList<QWidget*>{}; }, PopupMenuStyle{}, &window);
    int emptyOpened = 0;
    QObject::connect(empty, &ExpandDropdownButton::opened, [&] { ++emptyOpened; });
    empty->show();
    QTest::mouseClick(emptyFace, Qt::LeftButton);
    EXPECT_EQ(overlay(), nullptr) << "no entries: nothing opens";
    EXPECT_EQ(emptyOpened, 0);
}

TEST_F(MenusTest, TheDropMenusEntriesReportTheirValuesAndEveryCloseIsSeen) {
    // The three groups cover a group without items, one with a title and a row of buttons, and one
    // without a title. The first leaves neither a title nor a divider behind.
    OperateGroup empty{QStringLiteral("空"), {}, OperateGroupLayout::vertical};
    OperateGroup ai{QStringLiteral("AI功能"),
                    {op("总结", "summary"), op("提炼要点", "points")},
                    OperateGroupLayout::horizontal};
    OperateGroup plain{QString(), {op("复制", "copy"), op("删除", "")}, OperateGroupLayout::vertical};
    QStringList chosen;
    int closes = 0;
    const QRect face(600, 40, 24, 24);
    // Each opening builds its own information entry, while chosen and closes keep counting across
    // all openings in this test.
    const auto open = [&] {
        return showDropMenu(
            &window, face, {empty, ai, plain}, [&](const QString& v) { chosen << v; },
            noteInformationEntry("工作", 12, "2024-01-01", "2024-01-02", true), [&] { ++closes; });
    };
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(overlay()->surface()->geometry().top(), face.top() + 30) << "30 under the face's top";
    // The entries by index are: 0 the title, 1 the row of buttons, 2 the divider, 3 and 4 the
    // plain items, 5 the information. The clicks below rely on these positions.
    EXPECT_EQ(entryTexts(overlay()),
              (QStringList{"AI功能", "总结/提炼要点", "—", "复制", "删除",
                           "所属文件夹：工作/字数统计：12/创建时间：2024-01-01/编辑时间：2024-01-02"}));
    const QList<QLabel*> horizontal = overlay()->entries().at(1)->findChildren<QLabel*>();
    EXPECT_EQ(horizontal.at(0)->font().pixelSize(), 14) << "two characters";
    EXPECT_EQ(horizontal.at(1)->font().pixelSize(), 13) << "four characters";

    QTest::mouseClick(overlay()->entries().at(4), Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{""}) << "an item without a value reports the empty text";
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return overlay() == nullptr; }));

    // A horizontal group's button is no menu entry: it closes the menu itself, then reports.
    ASSERT_NE(open(), nullptr);
    // The label is only the text inside the button; its parent is the widget that takes the click.
    QWidget* summary = overlay()->entries().at(1)->findChildren<QLabel*>().at(0)->parentWidget();
    QTest::mouseClick(summary, Qt::LeftButton);
    EXPECT_EQ(chosen, (QStringList{"", "summary"}));
    EXPECT_EQ(closes, 2);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return overlay() == nullptr; }));

    ASSERT_NE(open(), nullptr);
    QTest::keyClick(overlay(), Qt::Key_Escape);
    EXPECT_EQ(closes, 3) << "the dismiss key closes it too";
    // Still the two values from before: a dismissal counts as a close but reports no choice.
    EXPECT_EQ(chosen.size(), 2);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return overlay() == nullptr; }));

    // A menu that never opened must not report a close either, so the count stays at 3.
    EXPECT_EQ(showDropMenu(&window, face, {empty, empty}, {}, nullptr, [&] { ++closes; }), nullptr)
        << "empty groups and no information: nothing opens";
    EXPECT_EQ(closes, 3);
    EXPECT_TRUE(menu_entries::dropMenuEntries({empty, empty}).isEmpty()) << "empty groups: no dividers";
}

TEST_F(MenusTest, AMenuOverAPaintedFaceOpensUnderItAndAnyCloseButATapIsACancel) {
    const QRect face(300, 100, 24, 24);
    int cancelled = 0;
    QStringList ran;
    const auto open = [&] {
        // The face is only a rectangle here, not a widget, so the caller passes the window and the
        // position itself. The call returns the overlay, or null if there is nothing to show.
        return showMenuBottom(&window, face,
                              {menuTextEntry("重命名", "rename", [&] { ran << "rename"; }),
                               menuTextEntry(
                                   "删除", "delete", [&] { ran << "delete"; }, QColor(0xEB, 0x30, 0x30))},
                              menuBottomStyle({0, 40}, 200), [&] { ++cancelled; });
    };
    PopupMenuOverlay* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->surface()->geometry().top(), 140) << "40 under the face's top";
    EXPECT_EQ(menu->entries().at(1)->property(kMenuValueProperty).toString(), "delete");
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(cancelled, 1) << "a click outside";
    EXPECT_TRUE(ran.isEmpty());

    // Nothing waits for the first menu to go away, so the test uses the returned pointer and not
    // overlay(), which might still find the old one.
    menu = open();
    QTest::mouseClick(menu->entries().at(1), Qt::LeftButton);
    EXPECT_EQ(ran, QStringList{"delete"});
    EXPECT_EQ(cancelled, 1) << "an entry's tap is no cancel";
    // The closed menu is still read here, so it must not be destroyed while the click is being
    // handled.
    EXPECT_FALSE(menu->isVisible()) << "closed before the entry ran";

    EXPECT_EQ(showMenuBottom(&window, face, {}, menuBottomStyle({0, 40}, 200), [&] { ++cancelled; }), nullptr)
        << "no entries: nothing opens";
    EXPECT_EQ(cancelled, 1);
}

TEST(ContextMenuEntries, ImageOperationsReplaceTheItemsAndTheDetailPageKeepsItsOwn) {
    // Over an image the given items are dropped and four fixed operations take their place.
    // nativeItems puts a separator between neighbours, so 4 operations become 4 + 3 = 7 native
    // items.
    const auto image =
        menu_entries::contextOperations({op("编辑", "edit"), op("删除", "delete")}, CopyType::image, false);
    ASSERT_TRUE(image);
    QStringList labels;
    for (const NativeMenuItem& item : menu_entries::nativeItems(*image)) {
        labels << (item.kind == NativeMenuItem::Kind::separator ? QStringLiteral("|") : item.label);
    }
    EXPECT_EQ(labels, (QStringList{"复制", "|", "AI识图", "|", "AI提文字", "|", "附件另存为"}));
    EXPECT_FALSE(menu_entries::contextOperations({op("编辑", "edit")}, std::nullopt, true))
        << "inside the note detail page, not over an image";
    // The image wins over the detail page: the same page that gets no menu of its own above gets
    // the four image operations here.
    EXPECT_EQ(menu_entries::contextOperations({op("编辑", "edit")}, CopyType::image, true)->size(), 4);
    // An empty item list is decided first, so even an image brings up no operations.
    EXPECT_FALSE(menu_entries::contextOperations({}, CopyType::image, false)) << "no operations: nothing";
    EXPECT_EQ(menu_entries::nativeItems({op("a", "a")}).size(), 1) << "one operation, no separator";
}
