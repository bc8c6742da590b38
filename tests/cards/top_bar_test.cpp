// The top bar's width rules on a fake clock: the panel gives room, the window grows when the
// panel opens into a narrow pane, and a completed resize no longer silences window resizes.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "notes/cards/top_bar_width_rules.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;
using vorlen::notes::cards::TopBarWidthRules;

// Each callback in Deps reads or writes a field of this fixture, so a test sets the scene by
// assigning fields and reads the effects back from them. The callbacks capture the fixture, so the
// rules must not outlive it.
class TopBarTest : public ::testing::Test {
protected:
    std::unique_ptr<TopBarWidthRules> rules() {
        TopBarWidthRules::Deps d;
        d.clock = &clock;
        d.panelWidth = [] { return 200.0; };
        d.windowWidth = [this] { return window; };
        d.setWindowWidth = [this](int w) { window = w; };
        d.panelDragging = [this] { return dragging; };
        d.askPanelToGiveRoom = [this] { ++roomAsked; };
        d.windowSizeChanged = [this](int w) { reported << w; };
        return std::make_unique<TopBarWidthRules>(d);
    }
    test::FakeClock clock;
    int window = 800;
    bool dragging = false;
    int roomAsked = 0;
    QList<int> reported;
};

TEST_F(TopBarTest, OpeningThePanelGrowsTheWindowByWhatThePaneLacks) {
    auto r = rules();
    test::runTask(r->onConstraintsChanged(500));
    auto grow = r->onLeftPanelExpand(true);
    // The growth is visible before the clock moves, because the call runs to its first wait before
    // it returns: 800 + 110 + 1 = 911.
    EXPECT_EQ(window, 911) << "500 - 200 = 300 is 110 short of 410, plus 1";
    clock.advance(200);
    test::runTask(std::move(grow));
    test::runTask(r->onConstraintsChanged(620));
    // 620 - 200 = 420 is above 410. The window is first set to a new value, so that a growth would
    // show.
    window = 1000;
    test::runTask(r->onLeftPanelExpand(true));
    EXPECT_EQ(window, 1000) << "a pane of 620 keeps room enough";
}

TEST_F(TopBarTest, ANarrowPaneAsksThePanelForRoomExceptWhileItsEdgeIsDragged) {
    auto r = rules();
    test::runTask(r->onConstraintsChanged(400));
    EXPECT_EQ(roomAsked, 1);
    dragging = true;
    // 380 is narrower than the 400 that asked before, so only the drag explains the unchanged
    // count.
    test::runTask(r->onConstraintsChanged(380));
    EXPECT_EQ(roomAsked, 1);
    dragging = false;
    test::runTask(r->onConstraintsChanged(401));
    EXPECT_EQ(roomAsked, 1);
}

TEST_F(TopBarTest, AResizeTheBarStartedIsClearedOnceItCompletes) {
    auto r = rules();
    test::runTask(r->onConstraintsChanged(300));
    auto grow = r->onLeftPanelExpand(true);
    ASSERT_TRUE(r->resizePending());
    r->onWindowResize();
    EXPECT_TRUE(reported.isEmpty()) << "the bar's own resize is not reported";
    bool measured = false;
    // The rules and the flag are parameters, not captures: the lambda object dies at the end of
    // this statement while its coroutine is still suspended, and captures would die with it.
    auto wait = [](TopBarWidthRules& r, bool& measured) -> QCoro::Task<> {
        co_await r.onConstraintsChanged(350);
        measured = true;
    }(*r, measured);
    EXPECT_FALSE(measured) << "a measurement waits for the pending resize";
    clock.advance(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(measured);
    EXPECT_FALSE(r->resizePending());
    r->onWindowResize();
    EXPECT_EQ(reported, QList<int>{window}) << "after it completed, window resizes are reported again";
    test::runTask(std::move(grow));
}
