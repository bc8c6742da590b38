#pragma once

#include <QString>

namespace vorlen {

class KeyValueStore;

/// Where the floating recording pill rests: its top and its distance from the right edge.
class FloatingWindowPositionManager final {
public:
    static inline const QString kTopKey = QStringLiteral("floating_window_top");
    static inline const QString kRightKey = QStringLiteral("floating_window_right");
    static constexpr double kDefaultTop = 100.0;
    static constexpr double kDefaultRight = 16.0;

    struct Position {
        double top = kDefaultTop;
        double right = kDefaultRight;
    };
    /// Both stored values, or both defaults when one is missing or not a number.
    [[nodiscard]] static Position getSavedPosition(const KeyValueStore* store);
    static void savePosition(KeyValueStore* store, double top, double right);
};

}  // namespace vorlen
