/*
 * Turns Delta attributes into Qt character and block formats and works out the text sizes. The
 * virtual methods of MirrorStyle forward to the static functions here, so a derived style can
 * replace single parts and keep the rest. Text is formatted in two steps: charFormat() for the
 * run's own attributes, then applyLineStyle() for those of its line, which may overwrite the
 * first. The text scale is read at each call, so formats already in a document keep their old size
 * until they are made again.
 */
#include "editor/ui/mirror_formats.h"

#include "editor/ui/mirror_properties.h"
#include "foundation/app_globals.h"
#include "foundation/json_util.h"
#include "foundation/theme.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace vorlen::editor {

namespace {

constexpr double kBodyFontPx = 14;

// The resolution Qt turns point sizes into pixels with, for fonts not bound to a device.
double fontDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::max(1.0, double(qRound(screen->logicalDotsPerInchY()))) : 96.0;
}

// The tolerance absorbs floating-point noise from the scale factor: 14 * 1.5 counts as whole, 14 *
// 1.1 = 15.4 does not.
bool isWhole(double px) {
    return std::abs(px - std::round(px)) < 1e-6;
}

QString compactJson(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Delta colours are "#rrggbb" or "#aarrggbb" (alpha first), as the highlight colours are stored.
QColor colorOf(const QString& text) {
    QString t = text.trimmed();
    // A bare six or eight digit value such as "ff0000" gets the missing hash. Text that still does
    // not parse yields an invalid colour, which callers must test before use.
    if (!t.startsWith(QLatin1Char('#')) && (t.size() == 6 || t.size() == 8)) {
        t.prepend(QLatin1Char('#'));
    }
    QColor c = QColor::fromString(t);
    return c.isValid() ? c : QColor();
}

// Only a JSON number counts as a level; a missing header or one stored as a string gives 0, which
// means body text.
int headerLevel(const QJsonObject& lineAttrs) {
    const QJsonValue h = lineAttrs.value(QStringLiteral("header"));
    return h.isDouble() ? h.toInt() : 0;
}

}  // namespace

QTextCharFormat MirrorStyle::charFormat(const QJsonObject& attrs) const {
    return MirrorFormats::charFormat(attrs);
}

QTextBlockFormat MirrorStyle::blockFormat(const QJsonObject& lineAttrs) const {
    return MirrorFormats::blockFormat(lineAttrs);
}

void MirrorStyle::applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs) const {
    MirrorFormats::applyLineStyle(format, lineAttrs);
}

QFont MirrorStyle::bodyFont() const {
    return MirrorFormats::bodyFont();
}

double MirrorStyle::baseFontSize() const {
    return MirrorFormats::baseFontSize();
}

// One shared instance, made at the first call and kept until the program ends, so references to it
// can be held.
const MirrorStyle& MirrorStyle::standard() {
    static const MirrorStyle style;
    return style;
}

double MirrorFormats::textScale() {
    const double s = AppGlobals::textScaleNotifier().value();
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

double MirrorFormats::baseFontSize() {
    return kBodyFontPx * textScale();
}

double MirrorFormats::headingFontSize(int level) {
    static constexpr double sizes[] = {17, 16, 15, 14, 14, 14};
    // The clamp keeps the index inside the table: level 0 reads the first size and level 9 the
    // last.
    return sizes[std::clamp(level, 1, 6) - 1] * textScale();
}

QFont MirrorFormats::bodyFont() {
    QFont f;
    setPixelSize(f, baseFontSize());
    return f;
}

// Fractional sizes go through points because a QFont pixel size is an int. At 96 dpi, 15.4 px
// becomes 15.4 * 72 / 96 = 11.55 pt.
void MirrorFormats::setPixelSize(QFont& font, double px) {
    px = std::max(1.0, px);
    if (isWhole(px)) {
        font.setPixelSize(int(std::round(px)));
    } else {
        font.setPointSizeF(px * 72.0 / fontDpi());
    }
}

// Each branch clears the other size property. pixelSizeOf() looks at the pixel property first, so
// a stale one would hide a newly set point size.
void MirrorFormats::setPixelSize(QTextCharFormat& format, double px) {
    px = std::max(1.0, px);
    if (isWhole(px)) {
        format.clearProperty(QTextFormat::FontPointSize);
        format.setProperty(QTextFormat::FontPixelSize, int(std::round(px)));
    } else {
        format.clearProperty(QTextFormat::FontPixelSize);
        format.setFontPointSize(px * 72.0 / fontDpi());
    }
}

// Reverses setPixelSize() with the same dpi: 11.55 pt at 96 dpi reads back as 15.4.
double MirrorFormats::pixelSizeOf(const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::FontPixelSize)) {
        return format.intProperty(QTextFormat::FontPixelSize);
    }
    if (format.hasProperty(QTextFormat::FontPointSize)) {
        return format.fontPointSize() * fontDpi() / 72.0;
    }
    return 0;
}

// The order of the tests decides conflicts, since later ones overwrite earlier ones. Flags count
// only when they hold JSON true.
QTextCharFormat MirrorFormats::charFormat(const QJsonObject& attrs) {
    QTextCharFormat f;
    if (!attrs.isEmpty()) {
        f.setProperty(mirror_property::kRawAttributes, compactJson(attrs));
    }
    if (attrs.value(QStringLiteral("bold")).toBool()) {
        f.setFontWeight(QFont::Bold);
    }
    if (attrs.value(QStringLiteral("italic")).toBool()) {
        f.setFontItalic(true);
    }
    if (attrs.value(QStringLiteral("underline")).toBool()) {
        f.setFontUnderline(true);
    }
    if (attrs.value(QStringLiteral("strike")).toBool()) {
        f.setFontStrikeOut(true);
    }
    if (attrs.value(QStringLiteral("code")).toBool()) {
        f.setFontFamilies({QStringLiteral("monospace")});
        f.setBackground(Theme::current().colors.editorInlineCode);
    }
    if (const QColor c = colorOf(attrs.value(QStringLiteral("color")).toString()); c.isValid()) {
        f.setForeground(c);
    }
    // Runs after the inline code branch, so an explicit background replaces the code background.
    if (const QColor c = colorOf(attrs.value(QStringLiteral("background")).toString()); c.isValid()) {
        f.setBackground(c);
    }
    // The accent colour replaces a colour set above, and the underline is added even if the run
    // has none of its own.
    if (attrs.contains(QStringLiteral("link"))) {
        f.setAnchor(true);
        f.setAnchorHref(json::textForm(attrs.value(QStringLiteral("link"))));
        f.setForeground(Theme::current().colors.editorAccent);
        f.setFontUnderline(true);
    }
    if (attrs.value(QStringLiteral("type")).toString() == QLatin1String("tag")) {
        f.setForeground(Theme::current().colors.editorAccent);
    }
    return f;
}

QStringList MirrorFormats::headingFontFamilies() {
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")};
}

QStringList MirrorFormats::codeBlockFontFamilies() {
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")};
}

// Must run after charFormat(): code-block and checked lines override the run's own colour, and a
// heading sets size, weight and family whatever the run asked for.
void MirrorFormats::applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs) {
    const int level = headerLevel(lineAttrs);
    if (level >= 1) {
        setPixelSize(format, headingFontSize(level));
        format.setFontWeight(QFont::Bold);
        format.setFontFamilies(headingFontFamilies());
    }
    // On a line that is also a heading, only the families are replaced here; size and weight stay
    // those of the heading.
    if (lineAttrs.contains(QStringLiteral("code-block"))) {
        format.setForeground(Theme::current().colors.editorAccent);
        format.setFontFamilies(codeBlockFontFamilies());
    }
    const QString list = lineAttrs.value(QStringLiteral("list")).toString();
    if (list == QLatin1String("checked")) {
        format.setForeground(Theme::current().colors.editorHint);
        format.setFontStrikeOut(true);
    }
    // The quote colour gives way to any foreground already set, be it the run's own or one from
    // the code-block or checked branch above.
    if (lineAttrs.contains(QStringLiteral("blockquote")) &&
        !format.hasProperty(QTextFormat::ForegroundBrush)) {
        format.setForeground(Theme::current().colors.editorFaintText);
    }
}

QTextBlockFormat MirrorFormats::blockFormat(const QJsonObject& lineAttrs) {
    QTextBlockFormat f;
    if (!lineAttrs.isEmpty()) {
        f.setProperty(mirror_property::kRawAttributes, compactJson(lineAttrs));
    }
    const int level = headerLevel(lineAttrs);
    f.setLineHeight(level >= 1 ? 150 : 185, QTextBlockFormat::ProportionalHeight);
    if (level >= 1) {
        f.setBottomMargin(level <= 2 ? 10 : 6);
    }
    // Left margins add up: indent 2 in a list gives 2 * 24 + 22 = 70, and a quote on the same line
    // makes it 84.
    const int indent = std::clamp(lineAttrs.value(QStringLiteral("indent")).toInt(), 0, 8);
    double left = indent * kIndentStep;
    if (lineAttrs.contains(QStringLiteral("list"))) {
        left += kListMarkerWidth;
        // Replaces the bottom margin a heading set above, so a level 1 heading in a list gets 6
        // instead of 10.
        f.setBottomMargin(6);
    }
    if (lineAttrs.contains(QStringLiteral("blockquote"))) {
        left += 14;
    }
    if (lineAttrs.contains(QStringLiteral("code-block"))) {
        f.setBackground(Theme::current().colors.editorCodeBlock);
        // Overrides the line height chosen earlier, for headings too.
        f.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
        f.setTopMargin(6);
    }
    f.setLeftMargin(left);
    // Any other value, including a missing one, leaves the alignment unset.
    const QString align = lineAttrs.value(QStringLiteral("align")).toString();
    if (align == QLatin1String("center")) {
        f.setAlignment(Qt::AlignHCenter);
    } else if (align == QLatin1String("right")) {
        f.setAlignment(Qt::AlignRight);
    } else if (align == QLatin1String("justify")) {
        f.setAlignment(Qt::AlignJustify);
    }
    return f;
}

}  // namespace vorlen::editor
