#pragma once

namespace vorlen {

/// Keeps the system from sleeping while a recording runs. On Linux this is a logged no-op:
/// desktop sessions here do not suspend under an active audio capture.
class WakeLock final {
public:
    static void enable();
    static void disable();
    [[nodiscard]] static bool enabled();
};

}  // namespace vorlen
