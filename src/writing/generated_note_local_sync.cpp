/*
 * Looks a note up by unique id and stores the snapshot only on a miss, then passes the copy found,
 * or failing that the snapshot, to onAvailable and the caller.
 */
#include "writing/generated_note_local_sync.h"

namespace vorlen::writing {

Result<ContentBean> GeneratedNoteLocalSync::ensureAvailable(const ContentBean& snapshot, const Ports& ports) {
    const QString uniqueId = snapshot.unique_id.value_or(QString());
    if (uniqueId.isEmpty()) {
        return Result<ContentBean>::failure(ErrorCode::kInvalid, QStringLiteral("生成笔记缺少唯一标识"));
    }
    std::optional<ContentBean> note = ports.findLocal ? ports.findLocal(uniqueId) : std::nullopt;
    if (!note) {
        if (ports.saveLocal) {
            const Result<void> saved = ports.saveLocal(snapshot);
            if (!saved.ok()) {
                return Result<ContentBean>::failure(saved.error());
            }
        }
        // Reads again after the write, so a stored copy is preferred to the snapshot; without
        // findLocal the snapshot stands in.
        note = ports.findLocal ? ports.findLocal(uniqueId) : std::nullopt;
    }
    const ContentBean used = note.value_or(snapshot);
    if (ports.onAvailable) {
        ports.onAvailable(used);
    }
    return Result<ContentBean>::success(used);
}

}  // namespace vorlen::writing
