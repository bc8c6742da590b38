// The desktop's finish on every page of the composed window against the local service: the
// window buttons over no control of any page at any width, and every page's title bar moving the
// window.
#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QPushButton>

#include <functional>

#include "app/settings_wiring.h"
#include "controls/ui/route_navigator.h"
#include "controls/ui/window_buttons_reserve.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/list_page_parts.h"
#include "discovery/ui/theme_detail_page.h"
#include "discovery/ui/theme_list_page.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/theme_state.h"
#include "safety_box_fixture.h"
#include "settings/ui/recycle_page.h"
#include "settings/ui/setting_page.h"
#include "window_buttons_probe.h"

namespace {

// Composes the whole window over the local service, opens page after page as a user would, and
// measures the real widgets. The fixture's helpers form a chain: a rail press and a menu click
// select a feature, a wait finds the page on top of its navigator, and the caller gets that page
// or null. Both tests call startEveryPage() first, since the other helpers read the shell and the
// service data it sets up. Each test then runs a table of pages through one loop, with the window
// shared between cases, so a case begins from the size, position and menu state the previous one
// left.
class DesktopLookPagesTest : public SafetyBoxWindowTest {
protected:
    /// As `app/main.cpp` composes it: the discovery page, the box, the notes page and the
    /// settings pages, over a served note, a book and a theme; the box's password is "1234".
    void startEveryPage() {
        // Everything served is put in place before signIn() and the shell's start, so the first
        // load already finds it. openUnlockedBox() types this same password; change both together.
        service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
        served().pullStore.push_back(servedNote("n1", "first", 1720000000));
        service->state<local::BookServiceState>().books =
            QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 0}, {"type", 1}}};
        // One theme exactly: openThemeDetail() waits for a grid of one card and clicks cover 0.
        // Its block is the id of the note served above.
        service->state<local::ThemeServiceState>().put(
            QJsonObject{{"unique_id", "th1"}, {"name", "读书"}, {"blocks", QJsonArray{"n1"}}, {"status", 1}},
            QDateTime::currentDateTime());
        signIn();
        shell = std::make_unique<AppShell>(shellConfig);
        shell->setTrayAvailable([] { return false; });
        // An empty handler, so a quit request that reaches it leaves the test process running.
        shell->setQuitHandler([] {});
        NotesPageExtras extras;
        // One extras object goes through the discovery page, then the box, then the notes page.
        // The box also takes the discovery services returned here, so the discovery page has to be
        // installed before it.
        DiscoveryServices& discovery = installDiscoveryPage(*shell, extras);
        box = &installSafetyBox(*shell, extras, &discovery);
        box->setWaits(10, 1000, 0);
        installNotesPage(*shell, extras);
        SettingsExtras settings;
        settings.safetyBox = box;
        installSettingsPages(*shell, std::move(settings));
        shell->start();
        ConnectivityManager::getInstance().initListen(&network);
        window()->resize(1360, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        // The note's arrival in the list shows that the first load is through. The ASSERTs are
        // also why this helper returns void.
        ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000));
    }
    QWidget* window() const { return shell->homeWindow(); }
    discovery::ui::DiscoveryPage* discoveryPage() const {
        return window()->findChild<discovery::ui::DiscoveryPage*>("discoveryPage");
    }
    /// Presses the rail's "发现" and the menu item of `feature`.
    discovery::ui::DiscoveryPage* openFeature(discovery::DiscoveryFeature feature) {
        pressRail(1);
        discovery::ui::DiscoveryPage* page = discoveryPage();
        if (page) {
            // The enum's value serves as the menu index, so the order of the features and that of
            // the menu items have to agree.
            QTest::mouseClick(page->menuItem(static_cast<int>(feature)), Qt::LeftButton);
        }
        return page;
    }
    // Polls up to 15 s for a visible Page on top of the navigator. The predicate writes `page`
    // itself, so after a timeout the result is what the last poll saw: null when the top is of
    // another type, but a page of the right type that is still hidden comes back non-null.
    template <class Page>
    Page* shownTop(controls::RouteNavigator* navigator) {
        Page* page = nullptr;
        test::waitUntil(
            [&] {
                page = qobject_cast<Page*>(navigator->topPage());
                return page && page->isVisible();
            },
            15000);
        return page;
    }
    discovery::ui::BookListPage* openBookList() {
        discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
        return page ? shownTop<discovery::ui::BookListPage>(page->bookNavigator()) : nullptr;
    }
    discovery::ui::ThemeListPage* openThemeList() {
        discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
        return page ? shownTop<discovery::ui::ThemeListPage>(page->themeNavigator()) : nullptr;
    }
    QWidget* openThemeDetail() {
        discovery::ui::ThemeListPage* list = openThemeList();
        // The grid may fill after the page shows, and coverRect(0) is of use only once the card is
        // there.
        if (!list || !test::waitUntil([&] { return list->grid()->cards().size() == 1; }, 15000)) {
            return nullptr;
        }
        // The cover is hit by its rectangle in the viewport's coordinates, so the click goes to
        // the viewport and not to a card widget.
        QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, list->grid()->coverRect(0).center());
        return shownTop<discovery::ui::ThemeDetailPage>(discoveryPage()->themeNavigator());
    }
    QWidget* openUnlockedBox() {
        openFeature(discovery::DiscoveryFeature::safetyBox);
        safety_box::ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
        if (!nav) {
            return nullptr;
        }
        // A box already on its own route needs no password, so the helper can be called again
        // after an unlock.
        if (nav->topRoute() != safety_box::kBoxRoute && !unlock(nav, QStringLiteral("1234"))) {
            return nullptr;
        }
        return nav;
    }
    // Finds the page by type and object name anywhere in the window, as these pages are reached
    // from a rail icon and not through a navigator passed in. It returns a plain QWidget, which a
    // caller needing the page's own methods casts back to the same Page.
    template <class Page>
    QWidget* openFromRail(QWidget* icon, const char* name) {
        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        Page* page = nullptr;
        test::waitUntil(
            [&] {
                page = window()->findChild<Page*>(QString::fromLatin1(name));
                return page && page->isVisible();
            },
            15000);
        return page;
    }
    // Waits for the exact width. Qt holds a resize at the window's minimum, so a smaller request
    // would never match and would end as false after 15 s.
    bool resizeTo(int width) {
        window()->resize(width, 900);
        return test::waitUntil([&] { return window()->width() == width; }, 15000);
    }
};

// Every page keeps its controls out of the window buttons' box, at the usual size and at the
// window's least width.
TEST_F(DesktopLookPagesTest, TheWindowButtonsCoverNoControlOfAnyPageAtAnyWidth) {
    startEveryPage();
    struct Case {
        const char* page;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"book list", [&] { return static_cast<QWidget*>(openBookList()); }},
        {"theme list", [&] { return static_cast<QWidget*>(openThemeList()); }},
        {"theme detail", [&] { return openThemeDetail(); }},
        {"safety box unlocked", [&] { return openUnlockedBox(); }},
        {"settings",
         [&] {
             return openFromRail<settings::ui::SettingPage>(shell->mainPage()->rail()->settingsIcon(),
                                                            "settingPage");
         }},
        {"recycle bin",
         [&] {
             return openFromRail<settings::ui::RecyclePage>(shell->mainPage()->rail()->recycleIcon(),
                                                            "recyclePage");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The previous case ended at the least width; each page is opened at the usual one.
        ASSERT_TRUE(resizeTo(1360));
        QWidget* page = c.open();
        ASSERT_NE(page, nullptr);
        // The list is built once, after the page is shown, so the least width is the one that
        // holds with this page open.
        for (const int width : {1360, window()->minimumWidth()}) {
            SCOPED_TRACE(width);
            ASSERT_TRUE(resizeTo(width));
            // Layouts settle after the resize; what counts is where they come to rest.
            test::waitUntil([&] { return test::controlsUnderTheWindowButtons(window()).isEmpty(); }, 3000);
            // The probe runs again here, so a control still covered after the wait is named in the
            // failure text.
            EXPECT_EQ(test::controlsUnderTheWindowButtons(window()).join(QLatin1Char(',')).toStdString(), "");
        }
    }
}

/// A point of `header` that no child takes, left of the window buttons' area.
std::optional<QPoint> emptyPointOf(QWidget* header) {
    // The area is in window coordinates, hence the mapping of each candidate point before the test
    // against it.
    const QRect area = controls::WindowButtonsReserve::area(header->window()->width());
    const int y = header->height() / 2;
    // Scans the middle row from the centre to the right edge and takes the first free point: in a
    // bar 1000 wide and 60 high, y is 30 and x runs from 500 to 999. With no free point the result
    // is empty.
    for (int x = header->width() / 2; x < header->width(); ++x) {
        const QPoint inWindow = header->mapTo(header->window(), QPoint(x, y));
        if (header->childAt(x, y) == nullptr && !area.contains(inWindow)) {
            return QPoint(x, y);
        }
    }
    return std::nullopt;
}

/// Presses at `at` on `header`, moves the pointer by `by` in two steps and lets go.
void dragBy(QWidget* header, QPoint at, QPoint by) {
    // Taken once, before the window moves. Mapping again after a move would add the window's own
    // shift to the pointer's path.
    const QPoint global = header->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    // Sent straight to the header with no search for a child under the point, so `at` has to be a
    // spot a real press would also give to the header.
    QApplication::sendEvent(header, &press);
    // Both steps are offsets from the press point, not from each other: a drag by (40, 24) visits
    // (10, 6) and then (40, 24).
    for (const QPoint step : {by / 4, by}) {
        QMouseEvent move(QEvent::MouseMove, at + step, global + step, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(header, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, at + by, global + by, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(header, &release);
}

// A press-drag on an empty part of each page's title bar moves the window by the drag (the window
// manager cannot here); a double click keeps the size, and the bar's buttons still act.
TEST_F(DesktopLookPagesTest, ADragOnEachTitleBarMovesTheWindow) {
    startEveryPage();
    // The discovery menu's switch in a bar: a click closes the menu, the next opens it again.
    const auto menuSwitchActs = [&](QWidget* header, const char* name) {
        discovery::DiscoveryPageController* discovery = discoveryPage()->controller();
        // The starting state is read, not assumed. The second click restores it, so the next case
        // finds the menu as this one did.
        const bool open = discovery->leftOpen();
        auto* menuSwitch = header->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(menuSwitch, nullptr);
        QTest::mouseClick(menuSwitch, Qt::LeftButton, {}, menuSwitch->rect().center());
        EXPECT_TRUE(test::waitUntil([&] { return discovery->leftOpen() != open; }, 15000));
        QTest::mouseClick(menuSwitch, Qt::LeftButton, {}, menuSwitch->rect().center());
        EXPECT_TRUE(test::waitUntil([&] { return discovery->leftOpen() == open; }, 15000));
    };
    // Set when the recycle bin case opens and read by its button check, which is handed only the
    // header.
    settings::ui::RecyclePage* recycle = nullptr;
    struct Case {
        const char* header;
        std::function<QWidget*()> open;  // the header, shown
        std::function<void(QWidget*)> buttonsAct;
    };
    const Case cases[] = {
        {"book list",
         [&] {
             discovery::ui::BookListPage* page = openBookList();
             return page ? static_cast<QWidget*>(page->header()) : nullptr;
         },
         [&](QWidget* header) { menuSwitchActs(header, "expandMenu"); }},
        {"theme list",
         [&] {
             discovery::ui::ThemeListPage* page = openThemeList();
             return page ? static_cast<QWidget*>(page->header()) : nullptr;
         },
         [&](QWidget* header) { menuSwitchActs(header, "expandMenu"); }},
        {"safety box",
         [&] {
             QWidget* nav = openUnlockedBox();
             // The bar is reached through its menu toggle: the toggle's parent is the header to
             // drag.
             QWidget* toggle =
                 nav ? nav->findChild<QWidget*>(QStringLiteral("safetyBoxMenuToggle")) : nullptr;
             return toggle ? toggle->parentWidget() : nullptr;
         },
         [&](QWidget* header) { menuSwitchActs(header, "safetyBoxMenuToggle"); }},
        {"settings",
         [&] {
             QWidget* page = openFromRail<settings::ui::SettingPage>(
                 shell->mainPage()->rail()->settingsIcon(), "settingPage");
             return page ? page->findChild<QWidget*>(QStringLiteral("settingHeader")) : nullptr;
         },
         // A title and its icon: nothing in the bar to press.
         [](QWidget*) {}},
        {"recycle bin",
         [&] {
             recycle = static_cast<settings::ui::RecyclePage*>(openFromRail<settings::ui::RecyclePage>(
                 shell->mainPage()->rail()->recycleIcon(), "recyclePage"));
             return recycle ? recycle->findChild<QWidget*>(QStringLiteral("recycleHeader")) : nullptr;
         },
         // Its tabs still switch the list.
         [&](QWidget*) {
             // Whichever tab was selected at first, the second click has to change the selection,
             // from archive to recycle.
             for (const ArchivePageEnum type : {ArchivePageEnum::archive, ArchivePageEnum::recycle}) {
                 QPushButton* tab = recycle->tab(type);
                 QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
                 EXPECT_TRUE(test::waitUntil([&] { return recycle->selected() == type; }, 15000));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        QWidget* header = c.open();
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return header->isVisible(); }, 15000));
        const std::optional<QPoint> empty = emptyPointOf(header);
        ASSERT_TRUE(empty.has_value());
        const QPoint before = window()->pos();
        const QSize size = window()->size();
        dragBy(header, *empty, QPoint(40, 24));
        // Holds only if each move is measured from the press. Adding the two offsets up would give
        // (50, 30). The position is read at once, because the events were delivered synchronously.
        EXPECT_EQ(window()->pos(), before + QPoint(40, 24));

        QTest::mouseDClick(header, Qt::LeftButton, {}, *empty);
        EXPECT_EQ(window()->size(), size);
        EXPECT_FALSE(window()->isMaximized());

        // Pressed after the drag and the double click, so a bar that kept hold of the mouse would
        // show here.
        c.buttonsAct(header);
        // Puts the window back; otherwise five cases would carry it (200, 120) from where it
        // began.
        window()->move(before);
    }
}

}  // namespace
