/*
 * Produces the application-wide style sheet by filling a text template with a theme's colours,
 * radii and font sizes, and installs it on the running QApplication. Widgets are matched by object
 * name or by dynamic properties such as styleRole. Because Qt doesn't re-evaluate property
 * selectors by itself when a property changes, repolish makes a widget pick up its new rules
 * afterwards.
 */
#include "foundation/ui/app_style_sheet.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace vorlen {

namespace {

// Each rule names its colours and sizes as %{key}; the table below fills them from the theme.
constexpr const char* kSheet = R"(
QPushButton[styleRole="flat"], QToolButton[styleRole="flat"] { background: %{clear}; border: none;
    padding: 0px; margin: 0px; min-width: 0px; min-height: 0px; }
QPushButton[styleRole="flat"]:pressed, QToolButton[styleRole="flat"]:pressed { background: %{pressedGreen}; }

#topToastPill { background: %{surface}; border-radius: %{toastRadius}px; }
QLabel#topToastText { color: %{toastText}; }
QLabel#emptyViewText { font-size: %{body}px; color: %{emptyText}; }
#loadingOverlayBox { background: %{loadingBox}; border-radius: 8px; }
#loadingOverlayBox QLabel { color: %{onDark}; }
#commonDialogCard { background: %{surface}; border-radius: %{cardRadius}px; }
QLabel#commonDialogTitle { font-size: %{title}px; color: %{primaryText}; }
QLabel#commonDialogContent { font-size: %{large}px; }
QWidget[styleRole="dialogLine"] { background: %{buttonBar}; }
QPushButton[styleRole="dialogButton"] { border: none; background: %{clear}; font-size: %{large}px; }
QPushButton[styleRole="dialogButton"]:pressed { background: %{pressedGreen}; }

#loginRight { background: %{surface}; }
#loginPage QPushButton#closeButton { border: none; border-radius: %{chipRadius}px; color: %{secondaryText}; }
#loginPage QPushButton#closeButton:hover { background: %{fieldBackground}; }
QPushButton#methodButton { border: 1px solid %{divider}; border-radius: 20px; color: %{brandGreen};
    background: %{surface}; }
QWidget[styleRole="methodDividerLine"] { background: %{divider}; }
QLabel[styleRole="methodDividerText"] { color: %{tertiaryText}; font-size: %{caption}px; }
QWidget#qrFrame { border: 1px solid %{divider}; border-radius: %{cardRadius}px; }
QLabel#qrImage { border: none; color: %{tertiaryText}; }
QPushButton#expiryMask { background: %{qrMask}; color: %{onDark}; border: none;
    border-radius: %{cardRadius}px; font-size: %{small}px; }
QLabel#downloadChip { background: %{fieldBackground}; border-radius: %{chipRadius}px; padding: 4px 12px;
    color: %{primaryText}; }
#downloadPopup { background: %{surface}; border-radius: %{popupRadius}px; border: 1px solid %{popupBorder}; }
QLineEdit[styleRole="signInField"] { border: none; border-radius: %{fieldRadius}px;
    background: %{fieldBackground}; padding: 0 12px; font-size: %{body}px; color: %{primaryText}; }
QPushButton#sendCodeButton { color: %{brandGreen}; border: none; font-size: %{body}px; }
QPushButton#noCodeLink { color: %{secondaryText}; border: none; font-size: %{caption}px; }
QPushButton[styleRole="signInSubmit"] { background: %{brandGreen}; color: %{onDark}; border: none;
    border-radius: %{fieldRadius}px; font-size: %{emphasis}px; }
QPushButton[styleRole="signInSubmit"][canSubmit="false"] { background: %{disabledGreen}; }
QPushButton[styleRole="bindBack"] { border: none; font-size: %{icon}px; color: %{primaryText}; }
QLabel[styleRole="bindTitle"] { font-size: %{title}px; color: %{primaryText}; }
QLabel[styleRole="bindNote"] { font-size: %{caption}px; color: %{secondaryText}; }

#userPortraitView { background: %{surface}; }
QLabel[styleRole="portraitTitle"] { font-size: %{heading}px; font-weight: bold; color: %{primaryText}; }
QLabel[styleRole="portraitLead"] { color: %{secondaryText}; }
QLabel[styleRole="portraitSubtitle"] { font-size: %{emphasis}px; color: %{primaryText}; margin-top: 12px; }
QPushButton[styleRole="portraitMain"] { background: %{brandGreen}; color: %{onDark}; border: none;
    border-radius: %{fieldRadius}px; }
QPushButton[styleRole="portraitChip"] { background: %{fieldBackground}; border: 1px solid %{clear};
    border-radius: %{fieldRadius}px; color: %{primaryText}; }
QPushButton[styleRole="portraitChip"]:checked { background: %{appColorAlpha10}; border-color: %{brandGreen};
    color: %{brandGreen}; }

QFrame[styleRole="findStripLine"] { color: %{editorMenuBorder}; }
)";

}  // namespace

// The result depends on the given theme alone, and nothing is installed here. Each placeholder in
// the template needs a row in the table below: one without a row would stay in the text as a
// literal %{key}, which is not valid style-sheet syntax. A new colour or size therefore has to be
// added in both places under exactly the same spelling.
QString applicationStyleSheet(const Theme& theme) {
    const ThemeColors& c = theme.colors;
    // Colours go through Theme::css, which keeps their alpha. Radii are used as they are, but font
    // sizes pass through fontPx: at a text scale of 1.5, body grows from 14 to 21 while cardRadius
    // stays 6. The numbers carry no unit, since the template writes px after the placeholder.
    const std::pair<const char*, QString> values[] = {
        {"pressedGreen", Theme::css(c.pressedGreen)},
        {"surface", Theme::css(c.surface)},
        {"onDark", Theme::css(c.onDark)},
        {"clear", Theme::css(c.clear)},
        {"toastText", Theme::css(c.toastText)},
        {"emptyText", Theme::css(c.emptyText)},
        {"loadingBox", Theme::css(c.loadingBox)},
        {"buttonBar", Theme::css(c.buttonBar)},
        {"primaryText", Theme::css(c.primaryText)},
        {"secondaryText", Theme::css(c.secondaryText)},
        {"tertiaryText", Theme::css(c.tertiaryText)},
        {"brandGreen", Theme::css(c.brandGreen)},
        {"appColorAlpha10", Theme::css(c.appColorAlpha10)},
        {"disabledGreen", Theme::css(c.disabledGreen)},
        {"fieldBackground", Theme::css(c.fieldBackground)},
        {"divider", Theme::css(c.divider)},
        {"popupBorder", Theme::css(c.popupBorder)},
        {"qrMask", Theme::css(c.qrMask)},
        {"editorMenuBorder", Theme::css(c.editorMenuBorder)},
        {"toastRadius", QString::number(theme.sizes.toastRadius)},
        {"cardRadius", QString::number(theme.sizes.cardRadius)},
        {"chipRadius", QString::number(theme.sizes.chipRadius)},
        {"popupRadius", QString::number(theme.sizes.popupRadius)},
        {"fieldRadius", QString::number(theme.sizes.fieldRadius)},
        {"caption", QString::number(theme.fontPx(theme.fonts.caption))},
        {"small", QString::number(theme.fontPx(theme.fonts.small))},
        {"body", QString::number(theme.fontPx(theme.fonts.body))},
        {"emphasis", QString::number(theme.fontPx(theme.fonts.emphasis))},
        {"large", QString::number(theme.fontPx(theme.fonts.large))},
        {"title", QString::number(theme.fontPx(theme.fonts.title))},
        {"heading", QString::number(theme.fontPx(theme.fonts.heading))},
        {"icon", QString::number(theme.fontPx(theme.fonts.icon))},
    };
    // A fresh copy for each call; the template keeps its placeholders, so another theme can be
    // applied later.
    QString sheet = QString::fromUtf8(kSheet);
    // The order of the rows doesn't matter: the inserted values are colours or plain numbers and
    // never contain a placeholder that a later pass could replace.
    for (const auto& [key, value] : values) {
        // Replaces all occurrences of the key at once. The closing brace is part of the search
        // text, so a key can't match the beginning of a longer one, and the braces of the style
        // rules themselves are left alone because no percent sign precedes them.
        sheet.replace(QStringLiteral("%{") + QLatin1String(key) + u'}', value);
    }
    return sheet;
}

// Must run after the QApplication has been created. setStyleSheet replaces the application's
// previous sheet as a whole, so repeated calls don't pile up rules, but a sheet set by other code
// is lost.
void installApplicationStyleSheet() {
    // The cast gives null when there is no application object yet or when it is not a
    // QApplication, as in a program without widgets; the call then does nothing.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(applicationStyleSheet(Theme::current()));
    }
}

// Call this after changing a property that a selector tests. When canSubmit on a signInSubmit
// button turns to "false", for example, the disabledGreen background applies only once the button
// has been polished again. A null widget is ignored.
void repolish(QWidget* widget) {
    if (widget) {
        // Unpolishing comes first so that the style drops what it set up for the old property
        // values; polishing then matches the rules against the current ones.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        // Schedules a repaint, so the new look shows even if the style change didn't trigger one.
        widget->update();
    }
}

}  // namespace vorlen
