/*
 * Checks how colour texts of a note skin become colours and how a whole skin becomes the style of
 * a share template. Two parsers read the same text but take the alpha from opposite ends. The
 * accent is derived from the button colour or from the stop itself, and the template style builds
 * on both the stops and that accent.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "controls/set_note_skin_services.h"
#include "controls/skin_background.h"
#include "models/skin_color.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

// Only the colour has to be given. The type defaults to detail, so a test that needs a list stop
// must say so.
SkinColor stop(std::optional<QString> color, std::optional<QString> button = std::nullopt,
               std::optional<double> at = std::nullopt, std::optional<SkinType> type = SkinType::detail) {
    SkinColor c;
    c.color = std::move(color);
    c.buttonColor = std::move(button);
    c.stop = at;
    c.type = type;
    return c;
}

QRgb rgba(const std::optional<QColor>& c) {
    return c ? c->rgba() : 0;
}

}  // namespace

// With 8 digits the two readings differ: "#FF112233" is alpha FF and colour 112233 for a stop, but
// colour FF1122 and alpha 33 for the background. With 6 digits both give the same opaque colour.
TEST(SkinColors, StopColoursReadAlphaFirstAndTheBackgroundReadsAlphaLast) {
    struct Case {
        const char* text;
        std::optional<QRgb> stopColor;
        std::optional<QRgb> backgroundColor;
    };
    // Hash signs are dropped wherever they stand, as are outer spaces, and then exactly 6 or 8 hex
    // digits must remain. "0x1234" and "+12345" have the right length but contain a character that
    // is no hex digit, so a lenient number parser would wrongly accept them.
    const Case cases[] = {
        {"#FF112233", 0xFF112233, 0x33FF1122},  {"#123", std::nullopt, std::nullopt},
        {"F3FFEF", 0xFFF3FFEF, 0xFFF3FFEF},     {"  #F3FFEF ", 0xFFF3FFEF, 0xFFF3FFEF},
        {"#F3#FF#EF", 0xFFF3FFEF, 0xFFF3FFEF},  {"#GG1122", std::nullopt, std::nullopt},
        {"0x1234", std::nullopt, std::nullopt}, {"+12345", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},       {"#1234567", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = stop(QString::fromLatin1(c.text)).parsedColor();
        EXPECT_EQ(parsed.has_value(), c.stopColor.has_value()) << c.text;
        // The values are compared only when both exist; the check above has already reported a
        // mismatch.
        if (parsed && c.stopColor) {
            EXPECT_EQ(parsed->rgba(), *c.stopColor) << c.text;
        }
        const auto bg = skin_background::parseColor(QString::fromLatin1(c.text));
        EXPECT_EQ(bg.has_value(), c.backgroundColor.has_value()) << c.text;
        if (bg && c.backgroundColor) {
            EXPECT_EQ(bg->rgba(), *c.backgroundColor) << c.text;
        }
    }
    EXPECT_FALSE(stop(std::nullopt).parsedColor());
    EXPECT_FALSE(skin_background::parseColor(std::nullopt));
}

TEST(SkinColors, AccentIsTheButtonColourAtFourteenPercentOrTheDarkenedStop) {
    const auto accent = stop("#F3FFEF", "#78BC9A").parsedColorDarkened();
    ASSERT_TRUE(accent);
    EXPECT_EQ(accent->rgb(), QColor(0x78, 0xBC, 0x9A).rgb());
    // Alpha is stored in 8 bits, so 0.14 comes back as about 0.141 and needs a tolerance.
    EXPECT_NEAR(accent->alphaF(), 0.14, 0.005);

    // A button text of the wrong length ends the search, unlike one of the right length with bad
    // digits, which falls back to the stop below.
    EXPECT_FALSE(stop("#F3FFEF", "#78BC9AA").parsedColorDarkened()) << "7 digits: no accent, no fallback";

    // No button colour, and button digits that do not parse: the stop colour darkened in HSL.
    for (const std::optional<QString>& button :
         {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("#ZZZZZZ")}) {
        const auto darkened = stop("#CCF9FF", button).parsedColorDarkened();
        ASSERT_TRUE(darkened) << button.value_or("none").toStdString();
        const QColor base = QColor(0xCC, 0xF9, 0xFF).toHsl();
        // #CCF9FF has lightness 0.9 and saturation 1, so about 0.765 and 0.9 are expected.
        EXPECT_NEAR(darkened->toHsl().lightnessF(), base.lightnessF() * 0.85, 0.01);
        EXPECT_NEAR(darkened->toHsl().hslSaturationF(), base.hslSaturationF() * 0.9, 0.01);
        EXPECT_EQ(darkened->alpha(), 255);
    }
    EXPECT_FALSE(stop("#12", std::nullopt).parsedColorDarkened()) << "an unreadable stop stays none";
}

TEST(SkinColors, ShareTemplateStyleFollowsLuminanceAndStopOrder) {
    NoteSkinList skin;
    // The stops are given in reverse, white at 1.0 before black at 0.0, so the result shows that
    // they are sorted by position.
    skin.content = NoteSkinItem{{stop("#FFFFFF", std::nullopt, 1.0), stop("#000000", std::nullopt, 0.0)}, {}};
    const ShareTemplateStyle s = SetNoteSkinServices::skinToShareTemplateStyle(skin);
    EXPECT_EQ(s.textColor.rgba(), 0xFFF9F9F9) << "the first sorted colour is black";
    ASSERT_EQ(s.gradientColors.size(), 2);
    EXPECT_EQ(s.gradientColors.first().rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(s.gradientColors.last().rgb(), QColor(Qt::white).rgb());
    // Halfway between black and white, so the card takes both ends of the gradient into account.
    EXPECT_NEAR(s.cardColor.redF(), 0.5, 0.01);

    NoteSkinList light;
    light.content = NoteSkinItem{{stop("#F3FFEF", "#78BC9A")}, {}};
    const ShareTemplateStyle l = SetNoteSkinServices::skinToShareTemplateStyle(light);
    EXPECT_EQ(l.textColor.rgba(), 0xFF1B1B1B);
    // A single stop is used twice, because the gradient always has a start and an end here.
    EXPECT_EQ(l.gradientColors, (QList<QColor>{QColor(0xF3, 0xFF, 0xEF), QColor(0xF3, 0xFF, 0xEF)}));
    EXPECT_EQ(l.cardColor.rgb(), QColor(0xF3, 0xFF, 0xEF).rgb());
    EXPECT_NEAR(l.cardBorderColor.alphaF(), 0.14, 0.005);

    NoteSkinList listOnly;
    listOnly.content = NoteSkinItem{{stop("#123456", std::nullopt, 0.0, SkinType::list)}, {}};
    const ShareTemplateStyle lo = SetNoteSkinServices::skinToShareTemplateStyle(listOnly);
    // The text stays dark although #123456 is dark too: a list stop supplies the gradient but does
    // not decide the text colour.
    EXPECT_EQ(lo.textColor.rgba(), 0xFF1B1B1B);
    EXPECT_EQ(lo.gradientColors.first().rgb(), QColor(0x12, 0x34, 0x56).rgb());

    const ShareTemplateStyle none = SetNoteSkinServices::skinToShareTemplateStyle(NoteSkinList{});
    // A skin without content still gives a complete style with its own default colours.
    EXPECT_EQ(none.gradientColors,
              (QList<QColor>{QColor::fromRgba(0xFFF9F9F9), QColor::fromRgba(0xFFF9F9F9)}));
    EXPECT_EQ(none.cardColor.rgba(), 0xFFFFFFFF);
    EXPECT_NEAR(none.dividerColor.alphaF(), 0.7, 0.01);
}
