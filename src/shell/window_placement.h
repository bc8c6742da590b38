#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

#include "foundation/result.h"

namespace vorlen {

class KeyValueStore;

/// A display as the window system reports it: its full rectangle and, when known, the visible
/// part (without the task bar).
struct DisplayArea {
    QRect geometry;
    std::optional<QRect> available;
    /// The visible rectangle: the available one, else the full one.
    [[nodiscard]] QRect visible() const { return available.value_or(QRect(QPoint(0, 0), geometry.size())); }
};

/// The main window's size and placement rules, in logical pixels.
namespace window_placement {

inline constexpr QSize kSignInSize{840, 500};
inline constexpr QSize kHomeFallback{1280, 820};
inline constexpr QSize kHomeMinimum{920, 640};
inline constexpr QSize kRestoreMinimum{400, 300};

/// The home size for a display whose visible size is `visible`.
[[nodiscard]] QSize homeDefaultSize(QSize visible);
/// The window size now: the sign-in size while signed out, the stored size when both are above 0,
/// else the home default of the primary display (the fallback when there is none).
[[nodiscard]] QSize windowSize(bool signedOut, double storedWidth, double storedHeight,
                               const std::optional<DisplayArea>& primary);
[[nodiscard]] QSize minimumSize(bool signedOut, const std::optional<DisplayArea>& primary);

/// Where the stored bounds open now: onto the display holding their centre, else one they
/// overlap, else the primary one, clamped so that at least 400 by 300 show. Nothing when no bounds
/// are stored; an error when the target display is smaller than that minimum.
[[nodiscard]] Result<std::optional<QRect>> restoredBounds(double left, double top, double width,
                                                          double height, const QList<DisplayArea>& displays,
                                                          const DisplayArea& primary);

}  // namespace window_placement
}  // namespace vorlen
