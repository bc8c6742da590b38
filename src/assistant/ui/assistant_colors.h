#pragma once

#include <QColor>

namespace vorlen::assistant::ui {

/// The welcome panel's preset question under the pointer.
inline const QColor kHintHoverGreen{0x1B, 0xBE, 0x69};

/// The new-chat button's text and icon at rest.
inline const QColor kNewChatRest{0x29, 0x2D, 0x32};
/// The input bar's and the selection's active green.
inline const QColor kActiveGreen{0x08, 0xB8, 0x60};
/// The question bubble's faint green gradient.
inline const QColor kBubbleStart{0xE8, 0xF8, 0xEF};
inline const QColor kBubbleEnd{0xF3, 0xFB, 0xF6};
/// The history dialog's delete confirmation.
inline const QColor kDeleteRed{0xEB, 0x30, 0x30};

}  // namespace vorlen::assistant::ui
