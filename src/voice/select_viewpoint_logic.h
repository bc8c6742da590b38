#pragma once

#include <QString>

#include <optional>

#include "models/record_scene_model.h"

namespace vorlen {

class KeyValueStore;

/// The rules of the viewpoint choice for a recognised recording scene: the remembered choice per
/// user and scene, the preselection, and the confirmation that binds the viewpoint to the note.
class SelectViewpointLogic final {
public:
    SelectViewpointLogic() = delete;

    /// "viewpoint_cache_<user id>_<scene id>".
    [[nodiscard]] static QString cacheKey(const QString& userId, const RecordSceneModel& scene);
    /// The remembered viewpoint when it is still offered; without a remembered one the default
    /// (is_default 1), else the first; a remembered id no longer offered, or unreadable, gives
    /// the first.
    [[nodiscard]] static std::optional<ViewpointModel> preselect(const RecordSceneModel& scene,
                                                                 const QString& cached);
    /// Remembers the choice and binds it to the note on the server (answered in the log only).
    static void confirm(KeyValueStore* store, const QString& userId, const RecordSceneModel& scene,
                        const ViewpointModel& viewpoint, const QString& noteId);
};

}  // namespace vorlen
