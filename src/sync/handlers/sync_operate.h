#pragma once

#include <functional>

#include "models/tag_sync_models.h"
#include "sync/socket_models.h"

namespace vorlen {

/// Applies tag changes pushed by the server to the tag rows, the note-tag links and the notes
/// that carry the tags. The current user is the store's signed-in user.
class SyncOperate final {
public:
    using Changed = std::function<void(SocketDataType)>;

    static SyncOperate& instance();

    /// A tag created, pinned, sorted or marked deleted elsewhere; `onDone` always runs.
    void tagManagerSync(const TagManagerSyncModel& model, const std::function<void()>& onDone);
    /// One old name: a rename; several: a merge. `pushTime` stamps rewritten notes (0: now).
    void tagRenameSync(const TagRenameSyncModel& model, qint64 pushTime, const Changed& onDone);
    /// Tags deleted alone ("is_only_delete" 1) or with their notes.
    void tagLinkBlockDelete(const TagDeleteSyncModel& model, qint64 pushTime, const Changed& onDone);

private:
    void rename(const QString& oldName, const TagRenameSyncModel& model, qint64 stamp, const Changed& onDone);
    void merge(const QStringList& oldNames, const TagRenameSyncModel& model, qint64 stamp,
               const Changed& onDone);
};

}  // namespace vorlen
