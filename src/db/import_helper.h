#pragma once

#include <QList>
#include <QString>

#include "db/db_change.h"
#include "db/row_map.h"

namespace vorlen::db {

/// The local log of import uploads (TABLE_NOTE_IMPORT_LOG), one row per file and user.
/// Rows are the import item's row form (user_id, file_id, name, path, localPath, size, hash,
/// source, uploadStatus, created_at, updated_at).
class ImportHelper final {
public:
    explicit ImportHelper(QString table = QStringLiteral("TABLE_NOTE_IMPORT_LOG"))
        : _table(std::move(table)) {}

    DbResult insertImportLog(const RowMap& row);
    /// A list value is a group of alternatives (a null element tests IS NULL); keys must be columns.
    [[nodiscard]] Rows queryImportLog(const RowMap& conditions);
    /// Rewrites every column but the keys; null (or "null") values become the empty text.
    DbResult updateImportLogStatus(const RowMap& row);
    DbResult deleteImportLog(const QString& fileId, qint64 userId);

private:
    QString _table;
};

}  // namespace vorlen::db
