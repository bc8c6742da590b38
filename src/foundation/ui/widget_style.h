#pragma once

#include <QString>

class QWidget;

namespace vorlen {

/// The shared flat button look: transparent, no padding or minimum size, brand green at
/// alpha 25 while pressed.
[[nodiscard]] QString commonButtonStyle();
/// Gives a clickable area the hand cursor.
void setMouseGestures(QWidget* area);

}  // namespace vorlen
