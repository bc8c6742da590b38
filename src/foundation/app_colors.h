#pragma once

#include <QColor>

namespace vorlen {

/// The palette colours with a fixed meaning across the application.
struct AppColors final {
    static inline const QColor brandGreen{0x08, 0xB8, 0x60};
    /// The brand green at 10 % opacity.
    static inline const QColor appColorAlpha10{0x08, 0xB8, 0x60, 26};
    static inline const QColor primaryText{0x17, 0x18, 0x18};
    static inline const QColor secondaryText{0x7C, 0x82, 0x8D};
    static inline const QColor tertiaryText{0xA3, 0xA8, 0xB0};
    static inline const QColor blue{0x3F, 0x7F, 0xD7};
    static inline const QColor dangerRed{0xEB, 0x30, 0x30};
    static inline const QColor lightGreen{0x4B, 0xD1, 0x85};
    static inline const QColor paleGreen{0xCE, 0xF1, 0xDF};
};

}  // namespace vorlen
