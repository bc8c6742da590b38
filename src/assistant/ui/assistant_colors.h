#pragma once

#include <QColor>

namespace vorlen::assistant::ui {

/// The welcome panel's preset question under the pointer.
inline const QColor kHintHoverGreen{0x1B, 0xBE, 0x69};

}  // namespace vorlen::assistant::ui
