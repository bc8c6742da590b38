#pragma once

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "models/folder_create_sync_model.h"
#include "sync/socket_models.h"

namespace vorlen::db {
class AppDatabase;
class FolderHelper;
}  // namespace vorlen::db

namespace vorlen {

/// Applies folder changes pushed by the server (and this device's accepted batch moves of
/// notes) to the folder file and the note rows. Every operation gives true when applied (or
/// nothing was needed) and calls `onDone` once after writing; never throws.
class FolderSyncOperate final {
public:
    using Done = std::function<void(SocketDataType)>;

    static FolderSyncOperate& instance();
    /// Over a repository and a second connection to the same folder file.
    FolderSyncOperate(db::FolderHelper& helper, std::unique_ptr<db::AppDatabase> database);
    ~FolderSyncOperate();

    bool syncCreateFolder(const FolderCreateSyncModel& model, const Done& onDone);
    bool syncRenameFolder(const QJsonObject& payload, const Done& onDone);
    bool syncMoveFolder(const QJsonObject& payload, const Done& onDone);
    bool syncDragMoveFolder(const QJsonObject& payload, const Done& onDone);
    bool syncDeleteFolder(const QJsonObject& payload, const Done& onDone);
    /// A pushed move: the notes take the push's time (`serverTime`, the server's for the move)
    /// where it is later than theirs, so that a pull that was out with their older copies, at
    /// the times they had, does not undo it; a note with a change waiting keeps its time.
    bool syncBatchMoveFolderNotes(const QJsonObject& payload, const Done& onDone,
                                  std::optional<qint64> serverTime = std::nullopt);
    /// The local form: `action` 1 moves the notes into `folderId`, anything else out of it.
    bool batchMoveNotesToFolder(const QStringList& uniqueIds, qint64 folderId, qint64 action);

    [[nodiscard]] db::AppDatabase& database() { return *_db; }

private:
    bool moveNotes(const QStringList& uniqueIds, qint64 folderId, qint64 action,
                   std::optional<qint64> serverTime = std::nullopt);
    void adjustCountsAfterMoveIn(qint64 folderId, const QStringList& uniqueIds,
                                 const QHash<qint64, QStringList>& previous);

    db::FolderHelper& _helper;
    std::unique_ptr<db::AppDatabase> _db;
};

}  // namespace vorlen
