/*
 * Supplies the shared light and dark themes and turns their sizes and colours into forms that Qt
 * fonts and style sheets take. Each theme is built on first use and then handed out by const
 * reference, so callers may keep the reference but can't alter it. The palette decides the scheme
 * through systemScheme, and forScheme maps that to a theme.
 */
#include "foundation/theme.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace vorlen {

int Theme::fontPx(int px) const {
    // Rounds to the nearest pixel, halves upward: 13 at a scale of 1.5 is 19.5 and gives 20. The
    // floor of 1 matters because QFont::setPixelSize rejects zero and below.
    return std::max(1, static_cast<int>(std::lround(px * textScale)));
}

QFont Theme::font(int px, bool bold) const {
    QFont f = QGuiApplication::font();
    f.setPixelSize(fontPx(px));
    f.setBold(bold);
    return f;
}

const Theme& Theme::current() {
    static const Theme theme;
    return theme;
}

namespace {

Theme darkTheme() {
    // Starts from the member defaults, so a colour not assigned below stays the same as in the
    // light theme.
    Theme t;
    ThemeColors& c = t.colors;
    // Page surfaces and the texts and lines drawn straight on them; a note keeps its light face
    // and what is drawn on it.
    c.fieldBackground = QColor(0x1E, 0x1F, 0x22);
    c.surface = QColor(0x2B, 0x2D, 0x31);
    c.leftPanelBackground = QColor(0x25, 0x26, 0x29);
    c.subMenuBackground = QColor(0x25, 0x26, 0x29);
    c.leftPanelRowHover = QColor(0x34, 0x36, 0x3A);
    c.divider = QColor(0x3A, 0x3C, 0x40);
    c.controlBorder = QColor(0x3A, 0x3C, 0x40);
    c.controlHover = QColor(0x34, 0x36, 0x3A);
    c.emptyText = QColor(0xFF, 0xFF, 0xFF, 96);
    c.dialogScrim = QColor(0, 0, 0, 170);
    c.toastShadow = QColor(0, 0, 0, 90);
    c.menuShadow = QColor(0, 0, 0, 60);
    c.shimmerBase = c.shimmerDarkBase;
    c.shimmerShine = c.shimmerDarkShine;
    return t;
}

}  // namespace

const Theme& Theme::forScheme(ColorScheme scheme) {
    static const Theme dark = darkTheme();
    return scheme == ColorScheme::dark ? dark : current();
}

ColorScheme Theme::schemeOf(const QPalette& palette) {
    // Lightness runs from 0 to 255; a tie counts as light.
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme Theme::systemScheme() {
    return schemeOf(QGuiApplication::palette());
}

QString Theme::css(const QColor& colour) {
    // QColor::name() leaves out alpha, so it serves opaque colours only. pressedGreen, with alpha
    // 25, becomes "rgba(8, 184, 96, 25)", the alpha staying on the 0 to 255 scale.
    if (colour.alpha() == 255) {
        return colour.name();
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

}  // namespace vorlen
