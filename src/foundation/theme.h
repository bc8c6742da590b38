#pragma once

#include "foundation/app_colors.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPalette;

namespace vorlen {

/// The brightness of the system's colour scheme, which the theme follows.
enum class ColorScheme { light, dark };

/// Every colour the views style or paint with, named by its role.
struct ThemeColors final {
    // The brand palette (the same values as `AppColors`).
    QColor brandGreen = AppColors::brandGreen;
    QColor appColorAlpha10 = AppColors::appColorAlpha10;
    QColor primaryText = AppColors::primaryText;
    QColor secondaryText = AppColors::secondaryText;
    QColor tertiaryText = AppColors::tertiaryText;
    QColor blue = AppColors::blue;
    QColor dangerRed = AppColors::dangerRed;
    QColor lightGreen = AppColors::lightGreen;
    QColor paleGreen = AppColors::paleGreen;
    QColor warningOrange{0xF5, 0xA6, 0x23};
    /// The brand green while disabled (a pale button that still takes the click).
    QColor disabledGreen{0xC5, 0xE9, 0xCF};
    /// A pressed flat button: the brand green at alpha 25.
    QColor pressedGreen{0x08, 0xB8, 0x60, 25};

    // Surfaces, lines and overlays.
    QColor surface{0xFF, 0xFF, 0xFF};
    QColor onDark{0xFF, 0xFF, 0xFF};
    QColor clear{0, 0, 0, 0};
    QColor fieldBackground{0xF5, 0xF6, 0xF7};
    QColor divider{0xE5, 0xE6, 0xE8};
    QColor popupBorder{0xEE, 0xEE, 0xEE};
    QColor buttonBar{0xEE, 0xEE, 0xEE};
    QColor placeholderFill{0xEE, 0xF0, 0xF3};
    QColor placeholderBar{0xD5, 0xD9, 0xDF};
    QColor dialogScrim{0, 0, 0, 138};
    QColor qrMask{0, 0, 0, 150};
    QColor loadingBox{0, 0, 0, 190};
    QColor toastShadow{0, 0, 0, 30};
    QColor toastText{0x33, 0x33, 0x33};
    QColor emptyText{0, 0, 0, 64};

    // The editor: text, marks, embeds and pop-ups.
    QColor editorText{0, 0, 0, 222};
    /// Placeholder-like text at 60 % of the editor's 87 % black.
    QColor editorFaintText{0, 0, 0, int(255 * 0.87 * 0.6)};
    QColor editorSelection{0x33, 0x99, 0xFF, 0x55};
    QColor editorGreen{0x22, 0xAA, 0x55};
    QColor editorGreenBackground{0xE8, 0xF7, 0xEE};
    QColor editorMarkedRow{0xE3, 0xF6, 0xE6};
    QColor editorHoverRow{0xF2, 0xF2, 0xF2};
    QColor editorAccent{0x1E, 0x6F, 0xFF};
    QColor editorMentionBackground{0xE8, 0xF0, 0xFF};
    QColor editorHighlightMark{0xEA, 0xF5, 0x12};
    QColor editorErrorRed{0xE5, 0x39, 0x35};
    QColor editorErrorBackground{0xFF, 0xEB, 0xEE};
    QColor editorDarkText{0x33, 0x33, 0x33};
    QColor editorMediumText{0x66, 0x66, 0x66};
    QColor editorHint{0x99, 0x99, 0x99};
    QColor editorSwatchRing{0xAA, 0xAA, 0xAA};
    QColor editorLightLine{0xCC, 0xCC, 0xCC};
    QColor editorScrollHandle{0xC4, 0xC7, 0xCC};
    QColor editorPopupBorder{0xE3, 0xE5, 0xE8};
    QColor editorMenuBorder{0xE0, 0xE0, 0xE0};
    QColor editorRule{0xE5, 0xE5, 0xE5};
    QColor editorChip{0xF2, 0xF3, 0xF5};
    QColor editorInlineCode{0xEE, 0xEE, 0xEE};
    QColor editorActiveFace{0xEE, 0xEE, 0xEE};
    QColor editorCodeBlock{0xF3, 0xF4, 0xF6};
    QColor editorPlaceholder{0xF0, 0xF1, 0xF3};
    QColor editorTableStripe{0xF5, 0xF6, 0xF7};
    QColor editorErrorBox{0xF5, 0xF5, 0xF5};
    QColor editorStripBackground{0xF7, 0xF8, 0xFA};
    QColor editorFileIcon{0x5B, 0x8D, 0xEF};
    QColor editorVideoBox{0x2B, 0x2D, 0x31};
    QColor editorProgressCircle{0, 0, 0, 110};

    // Shared controls.
    QColor iconGrey{0xA3, 0xA8, 0xB0};
    QColor closeIcon{0x7C, 0x82, 0x8D};
    QColor black{0, 0, 0};
    /// The thin grey line around menus, buttons, password cells and dividers.
    QColor controlBorder{0xE3, 0xE4, 0xE5};
    /// The face under the pointer: hover regions, emoji cells, notices.
    QColor controlHover{0xF3, 0xF3, 0xF3};
    QColor dialogText{0x24, 0x24, 0x24};
    QColor dialogCancelFill{0x24, 0x24, 0x24, 15};
    QColor dialogConfirmFill = AppColors::dangerRed;
    QColor fileExistQuestion{0, 0, 0, 0xF0};
    QColor fileExistExplain{0x88, 0x8C, 0x92};
    QColor fileExistButtonFill{0x4F, 0x5B, 0x66, 20};
    QColor fileExistReplaceText{0xF5, 0x22, 0x2D};
    QColor menuHoverRow{0xE3, 0xE4, 0xE5, 128};
    /// The drop menu's closed face and its section titles.
    QColor menuMutedText{0x7C, 0x82, 0x8D};
    QColor menuLabel{0x08, 0x11, 0x31};
    QColor menuIcon{0x7C, 0x83, 0x8E};
    /// The darkest of the pop-up menu's soft shadow rings; each ring further out is fainter.
    QColor menuShadow{0, 0, 0, 20};
    QColor checkedGreen{0x1B, 0xBE, 0x69};
    QColor switchTrackOff{0xC9, 0xC8, 0xD0};
    QColor popoverFill{0xE2, 0xF2, 0xE9};
    QColor progressTrack{0xEE, 0xEE, 0xEE};
    QColor passwordBackground{0xF9, 0xF9, 0xF9};
    QColor tooltipBubble{0, 0, 0, 128};
    QColor hoverTooltipBubble{0, 0, 0, 153};
    QColor shimmerBase{0xE0, 0xE0, 0xE0};
    QColor shimmerShine{0xF5, 0xF5, 0xF5};
    QColor shimmerDarkBase{0x42, 0x42, 0x42};
    QColor shimmerDarkShine{0x75, 0x75, 0x75};
    // A note's own background and its share card.
    QColor notePlainBackground{0xFF, 0xFF, 0xFF};
    QColor batchSelectedCard{0xE6, 0xF8, 0xEF};  // a note card ticked in batch mode
    /// A note with no skin whose mode asks for the plain dark background, in a dark theme.
    QColor noteDarkPlainBackground{0xF9, 0xF9, 0xF9};
    /// The 10 % black veil over a skinned note in a dark theme.
    QColor skinDarkVeil{0, 0, 0, 26};
    QColor shareDarkText{0x1B, 0x1B, 0x1B};
    QColor shareLightText{0xF9, 0xF9, 0xF9};
    QColor shareCard{0xFF, 0xFF, 0xFF};
    /// A share card's border and divider when its skin gives no darkened colour: the border grey at 70 %.
    QColor shareFallbackAccent = withAlpha(QColor(0xE3, 0xE4, 0xE5), 0.7);
    // The shell: the update progress dialog's link to the manual download, and under the pointer.
    QColor updateLink{0x6A, 0x6A, 0x6A};
    QColor updateLinkHover{0x37, 0xA0, 0xFF};

    // The left panel of the notes page.
    QColor leftPanelBackground{0xF9, 0xF9, 0xF9};
    QColor leftPanelRowHover{0xE8, 0xEA, 0xEA};
    /// A red menu entry under the pointer.
    QColor dangerRedHover{0x7F, 0x21, 0x1F};
    // Search, list filters and the note heatmap.
    QColor heatmapEmpty{0xF1, 0xF1, 0xF1};
    QColor filterToggleOff{0xF7, 0xF7, 0xF7};
    QColor filterToggleHover{0xE8, 0xEA, 0xEA};
    QColor chipLabel{0x23, 0x24, 0x24};
    QColor historyHoverRow{0xD2, 0xF2, 0xE1, 51};
    QColor sortRowHover{0xF0, 0xF0, 0xF0};
    QColor subMenuBackground{0xF9, 0xF9, 0xF9};
    // Append records under a note.
    QColor appendCardBackground{0xF7, 0xF7, 0xF7};
    QColor appendCardText{0x9E, 0x9E, 0x9E};
    QColor appendDeleteHover{0xFA, 0x55, 0x55};
    // The note detail: the append box, the tabs, the mind map, the export menu, the media header.
    QColor appendInputBorder{0xE8, 0xEA, 0xEA};
    QColor appendInputShadow{0, 0, 0, 20};
    QColor appendEmptyText{0xBD, 0xBD, 0xBD};
    QColor templateMenuShadow{0, 0, 0, 40};
    /// The strip that fades the mind map into its bottom bar: white at about 10 % and 80 %.
    QColor mindMapFadeTop{0xFF, 0xFF, 0xFF, 26};
    QColor mindMapFadeMiddle{0xFF, 0xFF, 0xFF, 204};
    /// The round play mark on a media header: its shadow ring and its triangle.
    QColor mediaPlayRing{0, 0, 0, 60};
    QColor mediaPlayMark{0x33, 0x33, 0x33};
    /// The export menu's rows and chips, and a row under the pointer or a checked chip (brand green at 5 %).
    QColor exportMenuRow{0xF9, 0xF9, 0xF9};
    QColor exportMenuHover{0x08, 0xB8, 0x60, 13};
    /// The original text's search navigation pill.
    QColor searchNavigationPill{0x4C, 0x4C, 0x4C, 230};
    /// The question-and-answer chip: its green-to-lime ground (at 10 %) and its text.
    QColor qaChipGroundFrom{0x83, 0xDC, 0x4F, 0x1A};
    QColor qaChipGroundTo{0x1C, 0xBF, 0x6A, 0x1A};
    QColor qaChipTextFrom{0x1B, 0xBE, 0x69};
    QColor qaChipTextTo{0xA5, 0xE6, 0x3C};
    // Recording and its summary: hints, the recording bar's buttons, the current row.
    QColor voiceHintText{0x8A, 0x8F, 0x99};
    QColor recordingBar{0xEA, 0xF2, 0xFD};
    QColor recordingBarHover{0xDC, 0xE9, 0xFB};
    QColor recordingBarPressed{0xCC, 0xDF, 0xF9};
    QColor recordingBarDisabled{0xF2, 0xF4, 0xF7};
    QColor recordingStop{0xEF, 0x79, 0x79};
    QColor recordingStopHover{0xE9, 0x6A, 0x6A};
    QColor recordingStopPressed{0xDD, 0x5C, 0x5C};
    QColor summaryCurrentRow{0xE8, 0xF7, 0xEE};
    // Note cards: the video mark's shadow, and the drawn map of a place note.
    QColor cardVideoMarkShadow{0, 0, 0, 70};
    QColor mapGround{0xEE, 0xF1, 0xE8};
    QColor mapBlock{0xE2, 0xE6, 0xDC};
    QColor mapPark{0xCF, 0xE8, 0xC4};
    QColor mapRiver{0xB8, 0xD8, 0xF0};
    QColor mapStreet{0xFF, 0xFF, 0xFF};
    QColor mapMainRoad{0xFF, 0xE0, 0x9A};
    // The composer: the dictation button while recording, the bottom bar's divider, the send arrow.
    QColor composerDivider{0xE8, 0xE6, 0xED};
    QColor sendArrowHover{0xFF, 0xFF, 0xFF, 97};
    /// The round scroll arrow: each ring of its soft shadow, and its chevron.
    QColor scrollArrowShadow{0, 0, 0, 5};
    QColor scrollArrowChevron{0x9E, 0xA3, 0xAA};
    // The assistant: the veil over a video snapshot, the history's row divider.
    QColor snapshotVeil{0, 0, 0, 40};
    QColor historyDivider{0, 0, 0, 20};
    // Sharing: a template tile without a picture, the card's plain gradient, the avatar's ring.
    QColor shareTileFallback{0xEE, 0xEE, 0xEE};
    QColor shareCardPlainGround{0xF9, 0xF9, 0xF9};
    QColor shareAvatarRing{0xEE, 0xEE, 0xEE};
    // Discovery: the search field's clear button, resting, under the pointer and pressed.
    QColor searchClear{0, 0, 0, 51};
    QColor searchClearHover{0, 0, 0, 77};
    QColor searchClearPressed{0, 0, 0, 26};
    /// The grey box of a detail tab's count.
    QColor detailTabBadge{0xF3, 0xF3, 0xF3};

    /// `c` at opacity `alpha` (0 to 1): the faded forms views paint of a theme colour.
    [[nodiscard]] static QColor withAlpha(QColor c, qreal alpha) {
        c.setAlphaF(float(alpha));
        return c;
    }
};

/// Corner radii and fixed sizes shared by several views, in pixels.
struct ThemeSizes final {
    int fieldRadius = 8;
    int cardRadius = 6;
    int popupRadius = 10;
    int chipRadius = 14;
    int toastRadius = 18;
};

/// Font sizes in pixels before the text scale.
struct ThemeFonts final {
    int caption = 12;
    int small = 13;
    int body = 14;
    int emphasis = 15;
    int large = 16;
    int title = 18;
    int heading = 20;
    int icon = 22;
};

/// The look of every view: colours, sizes, fonts and the text scale the font sizes go through.
struct Theme final {
    ThemeColors colors;
    ThemeSizes sizes;
    ThemeFonts fonts;
    qreal textScale = 1.0;

    /// A font size after the text scale, never below one pixel.
    [[nodiscard]] int fontPx(int px) const;
    /// The application font at `px` (scaled), optionally bold.
    [[nodiscard]] QFont font(int px, bool bold = false) const;

    /// The theme the views use.
    [[nodiscard]] static const Theme& current();
    /// The light theme (the one `current` gives) or its dark counterpart: dark page surfaces and
    /// texts on them; notes keep their light face and what is drawn on it.
    [[nodiscard]] static const Theme& forScheme(ColorScheme scheme);
    /// Dark when the palette's window is darker than its text (the system's dark mode).
    [[nodiscard]] static ColorScheme schemeOf(const QPalette& palette);
    /// The scheme of the application's palette now.
    [[nodiscard]] static ColorScheme systemScheme();
    /// A colour as style-sheet and rich-text CSS: #rrggbb when opaque, else rgba(r, g, b, a).
    [[nodiscard]] static QString css(const QColor& colour);
};

}  // namespace vorlen
