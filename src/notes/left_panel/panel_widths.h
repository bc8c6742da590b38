#pragma once

#include "foundation/observable_value.h"

namespace vorlen::left_panel {

/// The widths the three columns of the notes page share, one set per window. The notes page's
/// top bar writes `contentRightTopWidth`, the assistant its panel width, the left panel the rest.
struct PanelWidths {
    ObservableValue<double> contentRightTopWidth{0.0};
    /// The left panel's width while expanded, 0 while collapsed.
    ObservableValue<double> leftPanelWidth{0.0};
    /// The assistant's side panel while it is open, 0 while closed.
    ObservableValue<double> assistantPanelWidth{0.0};
    /// True from the first step of a drag of the panel's edge to its end.
    ObservableValue<bool> isLeftPanelDragging{false};
};

}  // namespace vorlen::left_panel
