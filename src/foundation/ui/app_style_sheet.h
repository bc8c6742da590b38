#pragma once

#include "foundation/theme.h"

#include <QString>

class QWidget;

namespace vorlen {

/// The application's one style sheet, built from `theme`. Views name their parts (object name or
/// the "styleRole" property) and the sheet styles them; nothing else sets a style sheet.
[[nodiscard]] QString applicationStyleSheet(const Theme& theme);
/// Installs the sheet of the current theme on the application.
void installApplicationStyleSheet();
/// Re-applies the sheet to `widget` after a property its selectors read has changed.
void repolish(QWidget* widget);

}  // namespace vorlen
