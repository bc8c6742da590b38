#pragma once

#include <QRect>
#include <QSize>

namespace vorlen::discovery {

/// Where the symbol picker goes beside its anchor (the editor's symbol row), in window
/// coordinates: below the anchor unless there is more room above it.
struct SymbolPanelPlacement {
    static constexpr int kGap = 8;
    static constexpr int kMargin = 16;
    static constexpr int kMinHeight = 120;
    static constexpr int kMaxHeight = 400;
    static constexpr int kMinWidth = 280;
    static constexpr int kMaxWidth = 400;

    bool below = true;
    int maxHeight = kMaxHeight;
    int width = kMinWidth;
    int left = 0;
    /// Opening below: the panel's top. Opening above: the panel's bottom edge.
    int edge = 0;

    /// The panel's rectangle once its content asks for `height` (cut to `maxHeight`).
    [[nodiscard]] QRect rect(int height) const;
};

/// The placement in a window of `window` for an anchor at `anchor` (window coordinates).
[[nodiscard]] SymbolPanelPlacement placeSymbolPanel(QSize window, const QRect& anchor);

}  // namespace vorlen::discovery
