#pragma once

#include <QString>

namespace vorlen::safety_box {

/// The timing log of one opening of the box: from the password check to the first frame that
/// shows notes. One run at a time, on the UI thread.
class SafetyBoxPerformanceTracker final {
public:
    SafetyBoxPerformanceTracker() = delete;

    static void start();
    static void mark(const QString& stage, const QString& detail = {});
    static void cancel(const QString& reason);
    static void finish(const QString& detail);
    [[nodiscard]] static bool isRunning();
};

}  // namespace vorlen::safety_box
