/*
 * Drives the filter bar of the notes list with mouse events and checks what follows in the page
 * controller, the key-value store and the drawn pixels. A click goes from the view to
 * ListSubMenuController, and from there to the page for a type or to AppStyles for a list order.
 * Time in the menu moves with a fake clock, while layout, hover and closing dialogs need the event
 * loop to run before a check. The tests of the heatmap switch and the rolling number use the bare
 * widgets without the fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "controls/ui/tooltips.h"
#include "db/note_list_action_helper.h"
#include "foundation/key_value_store.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/search/content_search_page.h"
#include "notes/search/list_sub_menu_controller.h"
#include "notes/search/ui/heatmap_switch_button.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/search/ui/number_roll_text.h"
#include "platform/secret_protector.h"
#include "search_fixture.h"
#include "shell/app_service.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::notes;

namespace {

/// The sub-menu of the notes page over the real page controller, the store's counts and the
/// application style's list order.
class SubMenuTest : public test::SearchTest {
protected:
    // Builds from the bottom up, since each layer is handed the one before: the store for the
    // styles, both for the menu's callbacks, the menu for the view. The styles' callback counts
    // reloads, which the sort test reads.
    void SetUp() override {
        test::SearchTest::SetUp();
        kv = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        kv->open();
        styles = std::make_unique<AppStyles>(*kv, [this] {
            ++reloads;
            return true;
        });
        styles->init();
        page = std::make_unique<ContentSearchPage>(*controller);
        ListSubMenuDeps deps;
        deps.page = page.get();
        deps.counts = [] {
            return db::NoteListActionHelper::instance().countNoteAllType({}, "u1").value_or(
                db::NoteCountModel{});
        };
        deps.listType = [this] { return styles->homeListType().value(); };
        deps.setListType = [this](ListType t) { styles->setHomeListType(t); };
        deps.clock = &clock;
        deps.point = [](PointActionType) {};
        menu = std::make_unique<ListSubMenuController>(deps);
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        view = new ListSubMenuView(*menu, window.get());
        view->setGeometry(0, 200, 800, 60);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Takes things down in the reverse order, because the view refers to the menu, the menu to the
    // page and styles, the styles to the store and the page to the base fixture's controller. Left
    // to the destructor, these members would go after the base TearDown.
    void TearDown() override {
        window.reset();
        menu.reset();
        page.reset();
        styles.reset();
        kv.reset();
        test::SearchTest::TearDown();
    }
    void tapChip(int index) {
        QTest::mouseClick(view->chipRow(), Qt::LeftButton, {}, view->chipRow()->chipRect(index).center());
    }
    // Row rectangles are in the dialog's coordinates, so the click goes to the dialog itself. The
    // event loop then runs so that the dialog can close. A failed ASSERT leaves this helper alone;
    // the calling test goes on.
    void chooseSort(int index) {
        QTest::mouseClick(view->sortButton(), Qt::LeftButton);
        NoteSortDialog* dialog = view->sortDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->rowRect(index).center());
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    test::FakeClock clock;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<AppStyles> styles;
    std::unique_ptr<ContentSearchPage> page;
    std::unique_ptr<ListSubMenuController> menu;
    std::unique_ptr<QWidget> window;
    // Owned by window, its parent, and dangling once window is reset.
    ListSubMenuView* view = nullptr;
    int reloads = 0;
};

// Positions and types are used side by side: chip 0 stands for no filter (nullopt), 1 for text and
// 3 for images. Notes stored without a type count as text, so the three notes give 3, 2 and 1.
TEST_F(SubMenuTest, ChipsCountAndTappingTheSelectedChipShowsAllTypes) {
    const QString image = QString::number(db::NoteListActionHelper::blockTypeCode("image"));
    storeNote("t1", 1714500000);
    storeNote("t2", 1714500100);
    storeNote("i1", 1714500200, db::RowMap{{"type", image}});
    // The notes were stored after the menu was built, so it has to be told to read the counts
    // again.
    menu->countsChanged();
    const QList<ChipType> chips = menu->chips();
    ASSERT_EQ(chips.size(), 8);
    EXPECT_EQ(ListSubMenuController::chipLabel(chips[0]), "全部");
    EXPECT_EQ(ListSubMenuController::chipLabel(chips[3]), "图片");
    EXPECT_EQ(menu->chipCount(chips[0]), 3);
    EXPECT_EQ(menu->chipCount(ElementEvent::textBtn), 2);
    EXPECT_EQ(menu->chipCount(ElementEvent::image), 1);

    tapChip(1);  // 文本
    EXPECT_EQ(controller->selectSubMenu(), ElementEvent::textBtn);
    // Checked without a wait: the page must have loaded the filtered list by the time the click
    // returns.
    EXPECT_EQ(controller->contentList().size(), 2);
    tapChip(1);  // the selected chip again
    EXPECT_EQ(controller->selectSubMenu(), std::nullopt);
    tapChip(3);
    EXPECT_EQ(controller->selectSubMenu(), ElementEvent::image);
    tapChip(0);  // 全部
    EXPECT_EQ(controller->selectSubMenu(), std::nullopt);
    EXPECT_EQ(controller->contentList().size(), 3);
}

// Each chip draws its type's packaged icon in front of its label (no two chips of the bar share a
// picture, none is an empty box), and the selected chip's is green.
TEST_F(SubMenuTest, EachChipDrawsTheIconOfItsType) {
    SubMenuChipRow* row = view->chipRow();
    const QImage shot = row->grab().toImage();
    const auto iconOf = [&](int index) {
        const QRect r = row->chipRect(index);
        return shot.copy(QRect(r.left() + 8, r.top() + 5, 14, 14));  // offscreen: one pixel per point
    };
    const QList<ChipType> chips = menu->chips();
    ASSERT_GE(chips.size(), 4);
    for (int i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(ListSubMenuController::chipLabel(chips[i]).toStdString());
        const QImage icon = iconOf(i);
        // Something drawn inside the icon's square, not only along its edge.
        int inside = 0;
        // Looks at the inner 6 x 6 pixels (4 to 9) of the 14 x 14 square, so an empty frame does
        // not pass as an icon. The background is sampled 2 pixels from the chip's left edge,
        // before the icon, which starts at 8.
        for (int y = 4; y < icon.height() - 4; ++y) {
            for (int x = 4; x < icon.width() - 4; ++x) {
                inside += icon.pixelColor(x, y) !=
                                  shot.pixelColor(row->chipRect(i).left() + 2, row->chipRect(i).center().y())
                              ? 1
                              : 0;
            }
        }
        EXPECT_GT(inside, 0);
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(icon, iconOf(j))
                << "the same picture as " << ListSubMenuController::chipLabel(chips[j]).toStdString();
        }
    }
    // The selected chip's icon is the brand green.
    tapChip(1);
    // Needs a new grab, as the first image was taken before the chip was selected.
    const QImage selected = row->grab().toImage();
    const QRect r = row->chipRect(1);
    bool green = false;
    for (int y = r.top() + 5; y < r.top() + 19 && !green; ++y) {
        for (int x = r.left() + 8; x < r.left() + 22 && !green; ++x) {
            const QColor px = selected.pixelColor(x, y);
            // Greys and white have equal channels and fail this: (120, 120, 120) would need a
            // green above 160. A pixel such as (30, 180, 100) passes, with 180 above both 70 and
            // 120.
            green = px.green() > px.red() + 40 && px.green() > px.blue() + 20;
        }
    }
    EXPECT_TRUE(green);
}

// Here the menu has no page, store counts or clock: a tap is reported through onTypeSelected and
// numbers come from countOf. One chip covers images and video, which makes 7 chips in place of 8.
// The switch and the sort button are not created at all, so callers must expect null.
TEST_F(SubMenuTest, TheSafetyBoxShowsImagesAndVideoTogetherWithoutSwitchOrSort) {
    QList<ChipType> chosen;
    ListSubMenuDeps deps;
    deps.pageType = "safetyBox";
    deps.onTypeSelected = [&](ChipType c) { chosen << c; };
    deps.countOf = [](ChipType c) { return c ? 1 : 9; };
    ListSubMenuController box(deps);
    ListSubMenuView boxView(box);
    boxView.resize(800, 60);
    boxView.show();
    EXPECT_EQ(box.chips().size(), 7);
    EXPECT_EQ(box.chips()[3], ElementEvent::imageAndViodeBtn);
    EXPECT_EQ(boxView.heatmapSwitch(), nullptr);
    EXPECT_EQ(boxView.sortButton(), nullptr);
    QTest::mouseClick(boxView.chipRow(), Qt::LeftButton, {}, boxView.chipRow()->chipRect(3).center());
    EXPECT_EQ(chosen, QList<ChipType>{ElementEvent::imageAndViodeBtn});
    EXPECT_EQ(box.chipCount(std::nullopt), 9);
}

// Orders within the creation time can be switched without a reload; going from creation to edit
// time costs one. The counter therefore stays 0 after the first choice, becomes 1 after the second
// and keeps 1 when the current order is chosen again.
TEST_F(SubMenuTest, SortWithinTheTimeFieldStoresWithoutReloadAcrossItReloads) {
    chooseSort(1);  // 创建时间从旧到新
    EXPECT_EQ(kv->getString(AppStyles::homeListTypeStorageKey), "reverseTimeDesc");
    EXPECT_EQ(reloads, 0);
    // Choosing a row has removed the dialog once pending events have run, unlike a tap outside the
    // card, which closes it after an animation.
    EXPECT_EQ(view->sortDialog(), nullptr);
    chooseSort(2);  // 编辑时间从新到旧
    EXPECT_EQ(kv->getString(AppStyles::homeListTypeStorageKey), "updateNormalTimeDesc");
    EXPECT_EQ(reloads, 1);
    chooseSort(2);  // the current one: nothing changes
    EXPECT_EQ(reloads, 1);
    // A tap outside the card closes the dialog and changes nothing.
    QTest::mouseClick(view->sortButton(), Qt::LeftButton);
    ASSERT_NE(view->sortDialog(), nullptr);
    QTest::mouseClick(view->sortDialog(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_NE(view->sortDialog(), nullptr);  // the card first leaves with its animation
    EXPECT_TRUE(test::waitUntil([&] { return view->sortDialog() == nullptr; }));
    EXPECT_EQ(styles->homeListType().value(), ListType::updateNormalTimeDesc);
}

TEST_F(SubMenuTest, SortCardOpensBelowTheButtonNearTheTopOfTheWindow) {
    view->move(0, 0);
    QTest::mouseClick(view->sortButton(), Qt::LeftButton);
    ASSERT_NE(view->sortDialog(), nullptr);
    // Brought into window coordinates to compare with the card's rectangle, which works as long as
    // the dialog's origin is that of the window.
    const QRect button(view->sortButton()->mapTo(window.get(), QPoint(0, 0)), view->sortButton()->size());
    // QRect::bottom() is the last row inside the button, so + 1 gives the first row below it and 8
    // is the gap. A button with top 10 and height 30 has bottom 39 and puts the card at 48.
    EXPECT_EQ(view->sortDialog()->cardRect().top(), button.bottom() + 1 + 8);
    EXPECT_EQ(view->sortDialog()->cardRect().right(), button.right());
}

TEST_F(SubMenuTest, CollapsingClosesTheHeatmapTwoHundredMillisecondsLater) {
    // Set beforehand so that clearing the day can be seen when the heatmap goes off.
    page->setCalendarDay(QDate(2024, 5, 3));
    QTest::mouseClick(view->heatmapSwitch(), Qt::LeftButton);
    EXPECT_TRUE(menu->heatmapShown());
    EXPECT_TRUE(view->heatmapSwitch()->isOn());
    QTest::mouseClick(view->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(menu->expanded());
    // One millisecond short of the delay; the next step reaches exactly 200 and has to fire.
    clock.advance(199);
    EXPECT_TRUE(menu->heatmapShown());
    clock.advance(1);
    EXPECT_FALSE(menu->heatmapShown());
    EXPECT_EQ(page->calendarDay(), std::nullopt);  // switching off clears the day
    QTest::mouseClick(view->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(menu->expanded());
    EXPECT_FALSE(menu->heatmapShown());  // expanding does not reopen it
}

TEST_F(SubMenuTest, ExpandControlShowsOnlyWhileThePointerOrTheHostHovers) {
    // The bar covers y 200 to 259. Without this move the pointer might already rest on it and show
    // the button.
    QTest::mouseMove(window.get(), QPoint(400, 20));  // outside the bar
    QApplication::processEvents();
    EXPECT_FALSE(view->toggleButton()->isVisible());
    view->setHostHovered(true);
    EXPECT_TRUE(view->toggleButton()->isVisible());
    ASSERT_NE(view->toggleTip(), nullptr);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(view->toggleButton(), &enter);
    ASSERT_NE(view->toggleTip()->tip(), nullptr) << "the shared bubble, not the toolkit's tip";
    EXPECT_EQ(view->toggleTip()->tip()->findChild<QLabel*>()->text(), "收起筛选");
    // Were this text set, Qt would show its own tip besides the shared bubble.
    EXPECT_TRUE(view->toggleButton()->toolTip().isEmpty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->toggleButton(), &leave);
    EXPECT_EQ(view->toggleTip()->tip(), nullptr);
    view->setHostHovered(false);
    EXPECT_FALSE(view->toggleButton()->isVisible());
}

TEST_F(SubMenuTest, ScrollButtonsShowOnlyOnTheSideWithMoreChips) {
    SubMenuChipRow* row = view->chipRow();
    // No layout manages the view, so window and view are resized together by hand.
    window->resize(1400, 600);
    view->setGeometry(0, 200, 1400, 60);
    QApplication::processEvents();
    EXPECT_EQ(row->maxOffset(), 0);
    EXPECT_FALSE(row->showsLeftButton());  // all chips fit
    EXPECT_FALSE(row->showsRightButton());
    window->resize(330, 600);
    view->setGeometry(0, 200, 330, 60);
    QApplication::processEvents();
    // Without hidden chips the scrolling below would prove nothing.
    ASSERT_GT(row->maxOffset(), 0);
    EXPECT_FALSE(row->showsLeftButton());
    EXPECT_TRUE(row->showsRightButton());
    while (row->showsRightButton()) {
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rightButtonRect().center());
        // The click starts an animated scroll. Waiting for its end gives the loop condition the
        // settled offset, and the loop stops when the last chip is reached and the button
        // disappears.
        ASSERT_TRUE(test::waitUntil([&] { return !row->isScrolling(); }));
    }
    EXPECT_EQ(row->scrollOffset(), row->maxOffset());  // clamped to the end
    EXPECT_TRUE(row->showsLeftButton());
}

// The window's width decides, not the button's: 600 is still narrow, 601 is wide. The button takes
// up a new width when the event loop runs, so the check right after the resize still sees the old
// state.
TEST(HeatmapSwitchTest, LabelShowsOnlyAboveSixHundredPixels) {
    QWidget window;
    auto* button = new HeatmapSwitchButton(false, &window);
    window.resize(600, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_FALSE(button->isWide());
    window.resize(601, 100);
    EXPECT_FALSE(button->isWide());  // after the next frame
    QApplication::processEvents();
    EXPECT_TRUE(button->isWide());
    window.resize(600, 100);
    QApplication::processEvents();
    EXPECT_FALSE(button->isWide());

    QList<bool> changes;
    QObject::connect(button, &HeatmapSwitchButton::changed, [&](bool on) { changes << on; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isOn());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

// The switch's calendar icon is the packaged one, in the text colour while off and green while on.
TEST(HeatmapSwitchTest, TheCalendarIconIsThePackagedPictureInTheSwitchsColour) {
    QWidget window;
    auto* button = new HeatmapSwitchButton(false, &window);
    window.resize(600, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect icon(6, 5, 14, 14);
    // What the icon square must hold: the packaged picture over the button's own background.
    const auto expectIcon = [&](const QColor& colour) {
        const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QImage expected(icon.size(), QImage::Format_ARGB32);
        // Sampled at x 3, left of the icon, so the expected picture is blended over the same
        // background as the real one.
        expected.fill(shot.pixelColor(3, icon.center().y()));
        QPainter p(&expected);
        p.drawPixmap(
            QRect(QPoint(0, 0), icon.size()),
            SvgAssets::pixmap(QStringLiteral("assets/svg/ic_calendar_switch.svg"), icon.size(), 1.0, colour));
        p.end();
        const QImage got = shot.copy(icon);
        int differ = 0;
        // The outer ring of the square may take the antialiased edge of the button's corner.
        for (int y = 1; y < got.height() - 1; ++y) {
            for (int x = 1; x < got.width() - 1; ++x) {
                const QColor a = got.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                // Blending rounds by one either way on the window's own surface.
                differ += std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                                  std::abs(a.blue() - b.blue()) > 2
                              ? 1
                              : 0;
            }
        }
        EXPECT_EQ(differ, 0) << "pixels of the icon square unlike the packaged picture";
    };
    // A missing picture would leave the expected square as plain background, and a button that
    // draws nothing would then match it. This check rules that out.
    ASSERT_FALSE(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_calendar_switch.svg"), icon.size()).isNull());
    expectIcon(Theme::current().colors.primaryText);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseMove(&window, QPoint(400, 80));  // off the button: no hover fill
    QApplication::processEvents();
    expectIcon(Theme::current().colors.brandGreen);
}

TEST(NumberRollTextTest, CountsWholeNumbersToTheTargetAndSkipsAnEqualValue) {
    NumberRollText counter(3);
    EXPECT_EQ(counter.text(), "3");
    struct Case {
        int from;
        int to;
    };
    for (const Case& c : {Case{3, 10}, Case{10, 0}}) {
        NumberRollText n(c.from);
        n.setValue(c.to);
        QVariantAnimation& a = n.animation();
        EXPECT_EQ(a.duration(), NumberRollText::kDurationMs);
        // Paused so that real time cannot move the number while the loop sets the animation's time
        // by hand.
        a.pause();
        int last = c.from;
        for (int t = 0; t <= NumberRollText::kDurationMs; t += 10) {
            a.setCurrentTime(t);
            const int shown = n.shown();
            // Equal neighbours are allowed, since a whole number can stay the same over several 10
            // ms steps; a step backwards is not.
            EXPECT_TRUE(c.to > c.from ? shown >= last : shown <= last) << t;
            last = shown;
        }
        // The loop reaches the exact end only if the duration is a multiple of 10, so the end is
        // set once more.
        a.setCurrentTime(NumberRollText::kDurationMs);
        EXPECT_EQ(n.text(), QString::number(c.to));
    }
    NumberRollText same(1234);
    EXPECT_EQ(same.text(), "1234");  // no grouping separator
    same.setValue(1234);
    EXPECT_EQ(same.animation().state(), QAbstractAnimation::Stopped);
}

}  // namespace
