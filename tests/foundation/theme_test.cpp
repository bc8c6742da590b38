/*
 * Checks how Theme derives a colour scheme from a system palette and how the light and dark themes
 * relate. The first test feeds schemeOf() with palettes built by hand, the second compares the
 * colours of the two themes.
 */
#include <gtest/gtest.h>

#include <QPalette>

#include "foundation/theme.h"

namespace vorlen {
namespace {

// Sets only the window and window text colours; the other roles keep the defaults of QPalette, so
// a case differs from the next in these two alone.
QPalette paletteOf(const QColor& window, const QColor& text) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    return p;
}

TEST(ThemeScheme, FollowsTheBrightnessOfTheSystemPalette) {
    const struct {
        const char* name;
        QColor window;
        QColor text;
        ColorScheme expected;
    } cases[] = {
        {"light desktop", QColor(0xEF, 0xEF, 0xEF), QColor(0, 0, 0), ColorScheme::light},
        {"dark desktop", QColor(0x2A, 0x2A, 0x2A), QColor(0xF0, 0xF0, 0xF0), ColorScheme::dark},
        {"high contrast white", QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0), ColorScheme::light},
        {"high contrast black", QColor(0, 0, 0), QColor(0xFF, 0xFF, 0x00), ColorScheme::dark},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Theme::schemeOf(paletteOf(c.window, c.text)), c.expected) << c.name;
    }
}

TEST(ThemeScheme, TheLightThemeIsTheCurrentOneAndTheDarkOneDarkensOnlyThePage) {
    // Compares addresses: the light theme must be the very object current() returns, not an equal
    // copy.
    EXPECT_EQ(&Theme::forScheme(ColorScheme::light), &Theme::current());
    const ThemeColors& light = Theme::forScheme(ColorScheme::light).colors;
    const ThemeColors& dark = Theme::forScheme(ColorScheme::dark).colors;
    // Lightness runs from 0 to 255, so the page has to lie in the darkest quarter.
    EXPECT_LT(dark.fieldBackground.lightness(), 64);
    EXPECT_LT(dark.fieldBackground.lightness(), light.fieldBackground.lightness());
    EXPECT_GT(dark.emptyText.lightness(), dark.fieldBackground.lightness())
        << "the empty text stays readable";
    // A note keeps its light face and what is drawn on it.
    EXPECT_EQ(dark.notePlainBackground, light.notePlainBackground);
    EXPECT_EQ(dark.primaryText, light.primaryText);
    EXPECT_EQ(dark.secondaryText, light.secondaryText);
    EXPECT_EQ(dark.brandGreen, light.brandGreen);
}

}  // namespace
}  // namespace vorlen
