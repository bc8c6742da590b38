/*
 * Table-driven checks of how a window is sized and placed. The first test feeds sign-in state,
 * stored size and primary display into windowSize and minimumSize; the second feeds stored bounds
 * and a display list into restoredBounds. Displays are passed in as plain rectangles, so the cases
 * don't depend on the screen the tests run on. SCOPED_TRACE names the failing row.
 */
#include "shell/window_placement.h"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::window_placement;

namespace {
// Without `available` the whole display counts as usable, as on a screen with no task bar.
DisplayArea display(int x, int y, int w, int h, std::optional<QRect> available = std::nullopt) {
    return {QRect(x, y, w, h), available ? available : std::optional<QRect>(QRect(x, y, w, h))};
}
}  // namespace

TEST(WindowPlacement, SizesFollowTheSignInStateAndTheDisplay) {
    struct Case {
        bool signedOut;
        double storedW, storedH;
        std::optional<DisplayArea> primary;
        QSize size, minimum;
    };
    const DisplayArea big = display(0, 0, 2560, 1440, QRect(0, 0, 2560, 1400));
    // Signed out, the stored 1500x900 is ignored. Signed in, the default of 1360x900 shrinks on a
    // small display: 1366x728 gives 1229x669, and 800x600 is filled completely, which also lowers
    // the 920x640 minimum to 800x600.
    const std::vector<Case> cases{
        {true, 1500, 900, big, {840, 500}, {840, 500}},
        {false, 0, 0, big, {1360, 900}, {920, 640}},
        {false, 0, 0, display(0, 0, 1920, 1080, QRect(0, 0, 1920, 1040)), {1360, 900}, {920, 640}},
        {false, 0, 0, display(0, 0, 1366, 728), {1229, 669}, {920, 640}},
        {false, 0, 0, display(0, 0, 800, 600), {800, 600}, {800, 600}},
        {false, 0, 800, big, {1360, 900}, {920, 640}},  // one stored side is 0: ignored
        {false, 1200, 800, big, {1200, 800}, {920, 640}},
        {false, 0, 0, std::nullopt, {1280, 820}, {920, 640}},
        {true, 0, 0, std::nullopt, {840, 500}, {840, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signedOut << " " << c.storedW << "x" << c.storedH);
        EXPECT_EQ(windowSize(c.signedOut, c.storedW, c.storedH, c.primary), c.size);
        EXPECT_EQ(minimumSize(c.signedOut, c.primary), c.minimum);
    }
    // A 0x0 area doesn't shrink the window to nothing: the full default comes back.
    EXPECT_EQ(homeDefaultSize({0, 0}), QSize(1360, 900));
}

TEST(WindowPlacement, RestoredBoundsLandOnADisplayThatExists) {
    const DisplayArea primary = display(0, 0, 1920, 1080, QRect(0, 0, 1920, 1040));
    const DisplayArea second = display(1920, 0, 1920, 1080);
    struct Case {
        const char* what;
        double l, t, w, h;
        QList<DisplayArea> displays;
        std::optional<QRect> expected;
    };
    // A window hanging over an edge is moved back inside the usable area: with the second display
    // gone, left 3000 becomes 1920 - 1200 = 720, and over the task bar top 900 becomes 1040 - 700
    // = 340.
    const std::vector<Case> cases{
        {"on the second display", 2000, 100, 1200, 800, {primary, second}, QRect(2000, 100, 1200, 800)},
        {"second display removed", 3000, 100, 1200, 800, {primary}, QRect(720, 100, 1200, 800)},
        {"wider than the display", 100, 0, 3000, 800, {primary}, QRect(0, 0, 1920, 800)},
        {"too narrow", 100, 100, 300, 200, {primary}, QRect(100, 100, 400, 300)},
        {"above the top", 100, -50, 1000, 700, {primary}, QRect(100, 0, 1000, 700)},
        {"below the task bar", 100, 900, 1000, 700, {primary}, QRect(100, 340, 1000, 700)},
        {"listed second, holds the centre",
         1000,
         100,
         900,
         600,
         {second, primary},
         QRect(1000, 100, 900, 600)},
        {"nothing stored", 0, 0, 0, 800, {primary}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = restoredBounds(c.l, c.t, c.w, c.h, c.displays, primary);
        // Having nothing stored is a success that holds nullopt, not an error.
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), c.expected);
    }
    // Centre exactly on the right edge of the primary display: it belongs to the second.
    const auto edge = restoredBounds(1420, 100, 1000, 600, {primary, second}, primary);
    ASSERT_TRUE(edge.ok());
    // The centre is 1420 + 500 = 1920, so left moves from 1420 to the second display's edge.
    EXPECT_EQ(edge.value()->left(), 1920);
    // A display smaller than the restore minimum cannot take the window.
    const DisplayArea tiny = display(0, 0, 300, 200);
    // Touching only along an edge is no overlap: the primary display is taken.
    const auto touching = restoredBounds(-1000, 100, 1000, 600, {second, primary}, primary);
    ASSERT_TRUE(touching.ok());
    // The window spans x from -1000 to 0, so its centre is on neither display, and left is moved
    // to 0.
    EXPECT_EQ(touching.value(), QRect(0, 100, 1000, 600));
    EXPECT_FALSE(restoredBounds(5000, 0, 500, 400, {tiny}, tiny).ok());
}
