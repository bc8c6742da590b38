#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "db/db_change.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_node.h"

namespace vorlen::db {

class FolderDao;

/// The folder repository: the tree of the left navigation, folders stored from the server,
/// and local moves, reorders, renames, recycling and deletes. Failures are logged and given
/// back as false, 0, an empty list or an error result. Folder counts never go below 0.
class FolderHelper final {
public:
    /// The folder store of the current services object, else the process's own.
    static FolderHelper& instance();
    /// Makes `helper` the one `instance()` answers (nullptr: the process's own again).
    static void setCurrent(FolderHelper* helper);
    /// A repository over the file at `databasePath` (tests, tools); empty: the data folder's
    /// file of the process's run environment.
    explicit FolderHelper(QString databasePath = {});
    /// A repository over the file of `environment`'s current run environment in `folder`.
    FolderHelper(QString folder, const Environment& environment);
    ~FolderHelper();
    FolderHelper(const FolderHelper&) = delete;
    FolderHelper& operator=(const FolderHelper&) = delete;

    [[nodiscard]] AppDatabase& database() { return _db; }
    [[nodiscard]] FolderDao& dao();

    /// Top-level nodes of the signed-in user's live folders with their subtrees; pinned first,
    /// then smaller sort. Ancestors of `selectedId` are expanded.
    [[nodiscard]] QList<FolderNode> buildFolderTree(std::optional<qint64> selectedId = std::nullopt);
    [[nodiscard]] static FolderItem adaptToFolderItem(const FolderNode& node);

    /// Stores the maps (lower camel-case keys) in one transaction, replacing rows with the same
    /// id or unique id. All or nothing.
    bool batchInsertFolders(const QList<QJsonObject>& folders);
    int deleteAllUserFolders(qint64 userId);
    /// Runs `action` in one transaction of the repository's connection; false (rolled back)
    /// when it returns false or throws.
    bool transaction(const std::function<bool()>& action);

    [[nodiscard]] QString generateNonConflictingName(const QString& name, qint64 parentId, qint64 userId);
    bool moveFolder(qint64 folderId, qint64 newParentId);
    bool moveFolderWithSort(qint64 folderId, qint64 targetId, bool isBefore);
    /// Fails with the refusal's message ("同级目录下已存在相同名称的文件夹", …).
    DbResult renameFolder(qint64 folderId, const QString& newName);
    bool moveToRecycle(qint64 folderId);
    bool restoreFromRecycle(qint64 folderId);
    bool deleteFolder(qint64 folderId);
    /// Live, unarchived top-level notes of the folder; nothing when the note store fails.
    [[nodiscard]] std::optional<qint64> getFolderRealFilesNumber(qint64 folderId);
    /// The same count for every folder of the signed-in user at once (folder id → notes; folders
    /// without notes are absent), one grouped query; nothing when the note store fails.
    [[nodiscard]] static std::optional<QHash<qint64, qint64>> getFolderRealFilesNumbers();
    /// Its statement (one bound value: the user id); its terms are those of the partial index
    /// idx_note_folder_counts (made at every open of the store), which it reads alone: named, so
    /// that the planner's statistics never send it through the rows.
    static inline const QString kFolderCountsSql = QStringLiteral(
        "SELECT folder_id, COUNT(*) AS total FROM TABLE_NOTE_LIST INDEXED BY idx_note_folder_counts "
        "WHERE userId = ? AND status = 1 AND "
        "is_archive != 1 AND (parent_id IS NULL OR parent_id = '') AND folder_id > 0 GROUP BY folder_id");

    /// The signed-in user's numeric id; throws when nobody is signed in.
    [[nodiscard]] static qint64 currentUserOrThrow();
    /// A fresh 32-character unique id (hex of a random UUID).
    [[nodiscard]] static QString generateUniqueId();

private:
    [[nodiscard]] QStringList notesOfFolder(qint64 folderId) const;
    static bool moveNotesToRecycle(const QStringList& uniqueIds, const QVariant& folderValue);
    void placeUnder(qint64 parentId, std::optional<qint64> userId, qint64& level, QString& path);
    void moveFolderSteps(qint64 folderId, qint64 newParentId);
    void moveWithSortSteps(qint64 folderId, qint64 targetId, bool isBefore);

    AppDatabase _db;
};

}  // namespace vorlen::db
