/*
 * Hands a usage point to the installed sink, or to UserActionManager when none is set; the sink is
 * one process-wide object, created on first use.
 */
#include "editor/usage_points.h"

#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::editor {

namespace {
EditorUsagePoints::Sink& sink() {
    static EditorUsagePoints::Sink s;
    return s;
}
}  // namespace

void EditorUsagePoints::report(PointActionType type) {
    if (sink()) {
        sink()(type);
        return;
    }
    UserActionManager::instance().sendOldAction(type);  // fire and forget
}

void EditorUsagePoints::setSink(Sink s) {
    sink() = std::move(s);
}

}  // namespace vorlen::editor
