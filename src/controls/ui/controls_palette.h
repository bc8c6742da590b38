/*
 * Holds fixed colour constants that widgets read directly, with no instance and no state that
 * changes. Some are opaque and others carry alpha, so what those look like depends on what is
 * painted beneath them.
 */
#pragma once

#include <QColor>

#include "foundation/app_colors.h"

namespace vorlen::controls {

/// The colours the shared controls give a meaning to, in one place for the theme.
struct ControlsPalette final {
    // fromRgba reads 0xAARRGGBB, so the leading FF means opaque; the plain QRgb constructor would
    // drop the alpha.
    static inline const QColor dialogText = QColor::fromRgba(0xFF242424);
    static inline const QColor confirmRed = AppColors::dangerRed;
    static inline const QColor replaceRed = QColor::fromRgba(0xFFF5222D);
    // The fourth argument is alpha out of 255: 15 is about 6 percent, a faint tint over the
    // background.
    static inline const QColor cancelFill = QColor(0x24, 0x24, 0x24, 15);
    static inline const QColor barFill = QColor(0x4F, 0x5B, 0x66, 20);
    // The top byte F0 is 240 of 255, so this is black at about 94 percent.
    static inline const QColor existQuestion = QColor::fromRgba(0xF0000000);
    static inline const QColor existExplain = QColor::fromRgba(0xFF888C92);
    static inline const QColor border = QColor::fromRgba(0xFFE3E4E5);
    static inline const QColor menuHover = QColor(0xE3, 0xE4, 0xE5, 128);
    static inline const QColor hover = QColor::fromRgba(0xFFF3F3F3);
    static inline const QColor menuGrey = QColor::fromRgba(0xFF7C828D);
    static inline const QColor menuLabel = QColor::fromRgba(0xFF081131);
    static inline const QColor menuIcon = QColor::fromRgba(0xFF7C838E);
    // Same value as border but a separate constant, so changing one leaves the other alone.
    static inline const QColor switchOff = QColor::fromRgba(0xFFE3E4E5);
    static inline const QColor tooltipFill = QColor::fromRgba(0xFF171818);
    static inline const QColor checked = QColor::fromRgba(0xFF1BBE69);
    static inline const QColor trackOff = QColor::fromRgba(0xFFC9C8D0);
    static inline const QColor popoverFill = QColor::fromRgba(0xFFE2F2E9);
    static inline const QColor progressTrack = QColor::fromRgba(0xFFEEEEEE);
    static inline const QColor passwordBackground = QColor::fromRgba(0xFFF9F9F9);
};

}  // namespace vorlen::controls
