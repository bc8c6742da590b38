#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "db/folder/folder_row.h"

namespace vorlen::db {

class AppDatabase;

/// Single statements and small queries on "vl_folder". Every operation throws on a database
/// or validation failure; the repository catches and reports.
class FolderDao final {
public:
    explicit FolderDao(AppDatabase& db) : _db(db) {}

    /// Rows of the user, smaller sort first.
    [[nodiscard]] QList<Folder> getAllFolders(qint64 userId);
    /// The folder of that id owned by `userId`, the signed-in user when not given.
    [[nodiscard]] std::optional<Folder> getFolderById(qint64 id, std::optional<qint64> userId = std::nullopt);
    [[nodiscard]] std::optional<Folder> getFolderByUniqueId(const QString& uniqueId);
    /// Plain insert of the present fields; the new row's id.
    qint64 createFolder(const FoldersCompanion& folder);
    /// Insert that replaces a row with the same id or unique id.
    qint64 insertOrReplace(const FoldersCompanion& folder);
    /// Writes the present fields (but `id`) into the row with that id; true when it matched.
    bool updateFolder(const FoldersCompanion& folder);
    void updateFolderFilesNumber(qint64 id, qint64 number);
    int updateFilesNumber(qint64 id, qint64 number);
    /// Adds `delta` to the count, never going below 0; the rows matched.
    int addFilesNumber(qint64 id, qint64 delta);
    int updateFolderSort(qint64 id, qint64 sort);
    int moveToRecycle(qint64 id);
    int restoreFromRecycle(qint64 id);
    int setRecycle(const QList<qint64>& ids, qint64 value);
    int deleteAllUserFolders(qint64 userId);
    /// The id itself, then its descendants of that user, depth first. A parent cycle is cut
    /// (each folder is visited once) and logged.
    [[nodiscard]] QList<qint64> getFolderAndChildrenIds(qint64 id, qint64 userId);
    /// Throws when more than one row has that name under that parent.
    [[nodiscard]] bool isFolderNameExists(const QString& name, qint64 parentId, qint64 userId);

    int incrementFolderSortAfter(qint64 userId, qint64 parentId, qint64 bound);
    int increment2FolderSortAfter(qint64 userId, qint64 parentId, qint64 bound);
    int incrementFolderSortInRange(qint64 userId, qint64 parentId, qint64 start, qint64 end);
    int incrementFolderSortInRangeExcludeStart(qint64 userId, qint64 parentId, qint64 start, qint64 end);
    int decrementFolderSortInRange(qint64 userId, qint64 parentId, qint64 start, qint64 end);
    int decrementFolderSortInRangeIncludeEnd(qint64 userId, qint64 parentId, qint64 start, qint64 end);

private:
    qint64 insert(const FoldersCompanion& folder, bool replace);
    int shiftSort(const QString& expression, const QString& condition, const QVariantList& values);
    [[nodiscard]] QList<Folder> select(const QString& where, const QVariantList& values,
                                       const QString& tail = {});

    AppDatabase& _db;
};

}  // namespace vorlen::db
