// The hover menu's timing on a fake clock: opening after a rest on the button, the way into the
// menu, closing after the pointer left, and no menu during or just after a scroll.
#include <gtest/gtest.h>

#include "notes/cards/hover_menu_state.h"
#include "support/fake_clock.h"

using namespace vorlen;
using vorlen::notes::cards::HoverMenuState;

TEST(HoverMenu, OpensAfterARestAndStaysOpenOnTheWayIntoTheMenu) {
    test::FakeClock clock;
    HoverMenuState menu(clock);
    menu.anchorEntered();
    clock.advance(99);
    EXPECT_FALSE(menu.isOpen());
    clock.advance(1);
    ASSERT_TRUE(menu.isOpen());
    menu.anchorLeft();
    clock.advance(60);
    menu.menuEntered();  // straight down into the menu
    clock.advance(200);
    EXPECT_TRUE(menu.isOpen());
    menu.menuLeft();
    clock.advance(79);
    EXPECT_TRUE(menu.isOpen());
    clock.advance(1);
    EXPECT_FALSE(menu.isOpen()) << "80 ms after leaving both";
}

TEST(HoverMenu, APassingPointerOpensNothing) {
    test::FakeClock clock;
    HoverMenuState menu(clock);
    menu.anchorEntered();
    clock.advance(50);
    menu.anchorLeft();
    clock.advance(500);
    EXPECT_FALSE(menu.isOpen());
}

TEST(HoverMenu, AScrollClosesAtOnceAndBlocksOpeningUntilItSettles) {
    test::FakeClock clock;
    HoverMenuState menu(clock);
    menu.anchorEntered();
    clock.advance(100);
    ASSERT_TRUE(menu.isOpen());
    menu.scrolled();
    EXPECT_FALSE(menu.isOpen());
    menu.anchorEntered();  // resting on the button while the list still moves
    clock.advance(140);
    EXPECT_FALSE(menu.isOpen());
    clock.advance(10);  // the scroll has settled (150 ms)
    EXPECT_FALSE(menu.isOpen()) << "the rest that began during the scroll does not count";
    menu.anchorLeft();
    menu.anchorEntered();
    clock.advance(100);
    EXPECT_TRUE(menu.isOpen());
    menu.lineTapped();
    EXPECT_FALSE(menu.isOpen());
}
