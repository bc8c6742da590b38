/*
 * Checks the application style sheet built from a theme, with the current theme and with an
 * altered one, and the way Theme writes colours as CSS.
 */
#include "foundation/ui/app_style_sheet.h"
#include "foundation/theme.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace vorlen;

TEST(AppStyleSheet, EveryPlaceholderIsFilledAndFontSizesFollowTheTextScale) {
    // Differs from the current theme in scale and brand colour, so a value fixed in the sheet
    // would show up.
    Theme large;
    large.textScale = 1.5;
    large.colors.brandGreen = QColor(0x12, 0x34, 0x56);
    for (const Theme& theme : {Theme::current(), large}) {
        const QString sheet = applicationStyleSheet(theme);
        EXPECT_FALSE(sheet.contains(QStringLiteral("%{"))) << sheet.toStdString();
        // Braces balance: one unbalanced rule makes Qt drop the whole sheet.
        EXPECT_EQ(sheet.count(u'{'), sheet.count(u'}'));
        EXPECT_TRUE(sheet.contains(QStringLiteral("font-size: %1px").arg(theme.fontPx(theme.fonts.body))));
        EXPECT_TRUE(sheet.contains(theme.colors.brandGreen.name()));
    }
    // 14 times 1.5 is 21. A size of 0 is raised to 1 pixel.
    EXPECT_EQ(large.fontPx(14), 21);
    EXPECT_EQ(large.fontPx(0), 1);
}

TEST(AppStyleSheet, ColoursAreWrittenAsCssTheSheetAndRichTextRead) {
    // Opaque colours are written as #rrggbb; others use rgba with alpha from 0 to 255, so 138
    // stays 138 and is not turned into a fraction.
    const struct {
        QColor colour;
        const char* css;
    } cases[] = {
        {QColor(0x08, 0xB8, 0x60), "#08b860"},
        {QColor(0, 0, 0, 138), "rgba(0, 0, 0, 138)"},
        {QColor(0, 0, 0, 0), "rgba(0, 0, 0, 0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Theme::css(c.colour), QString::fromLatin1(c.css));
    }
}
