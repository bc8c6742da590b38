#pragma once

#include "foundation/remote_log/point_action_type.h"

#include <functional>

namespace vorlen::editor {

/// Where the editor's usage points go: the usage log by default; tests install a recorder.
class EditorUsagePoints final {
public:
    using Sink = std::function<void(PointActionType)>;
    static void report(PointActionType type);
    /// An empty sink restores the default.
    static void setSink(Sink sink);
};

}  // namespace vorlen::editor
