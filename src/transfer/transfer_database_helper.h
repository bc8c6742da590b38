#pragma once

#include <QString>

#include "db/db_change.h"
#include "db/row_map.h"

namespace vorlen {

/// Statements on one task table of the note store ("uploadTasks" or "downloadTasks"). Column
/// names come from the task records of this program, never from outside; values are bound.
class TransferDatabaseHelper {
public:
    explicit TransferDatabaseHelper(QString table) : _table(std::move(table)) {}
    virtual ~TransferDatabaseHelper() = default;

    /// Insert, or update the row with the same id; columns missing from `row` are left as stored.
    db::DbResult upsertTask(const db::RowMap& row);
    db::DbResult updateTask(const QString& id, const db::RowMap& row);
    /// The rows with that id (an empty list when none or on failure).
    [[nodiscard]] db::Rows getTaskById(const QString& id);
    [[nodiscard]] const QString& table() const { return _table; }

protected:
    QString _table;
};

class UploadDatabaseHelper final : public TransferDatabaseHelper {
public:
    UploadDatabaseHelper() : TransferDatabaseHelper(QStringLiteral("uploadTasks")) {}
    static UploadDatabaseHelper& instance();
    db::DbResult deleteTasksByNoteId(const QString& noteId);
};

class DownloadDatabaseHelper final : public TransferDatabaseHelper {
public:
    DownloadDatabaseHelper() : TransferDatabaseHelper(QStringLiteral("downloadTasks")) {}
    static DownloadDatabaseHelper& instance();
};

}  // namespace vorlen
