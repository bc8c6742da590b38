/*
 * Builds the SQL for one task table and runs it through DBManager. Table and column names are
 * spliced into the text while values are bound to placeholders, so upsertTask() and updateTask()
 * pass the column names through safeColumns() before they build a statement. Both log a failed
 * statement and still return its result to the caller.
 */
#include "transfer/transfer_database_helper.h"

#include <QRegularExpression>

#include "db/db_manager.h"
#include "foundation/local_log.h"

namespace vorlen {

namespace {

// Column names are the task records' own; anything else is refused rather than put into SQL.
bool safeColumns(const db::RowMap& row) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (const QString& k : row.keys()) {
        if (!name.match(k).hasMatch()) {
            return false;
        }
    }
    // An empty row is refused as well, since it would leave the column list or the SET list blank.
    return !row.isEmpty();
}

}  // namespace

db::DbResult TransferDatabaseHelper::upsertTask(const db::RowMap& row) {
    if (!safeColumns(row) || !row.contains(QStringLiteral("id"))) {
        return db::dbFailure(QStringLiteral("invalid task columns"));
    }
    const QStringList keys = row.keys();
    QStringList marks;
    QStringList sets;
    for (const QString& k : keys) {
        marks.append(QStringLiteral("?"));
        // The id is the conflict key, so it is inserted but never rewritten.
        if (k != QLatin1String("id")) {
            sets.append(k + QStringLiteral(" = excluded.") + k);
        }
    }
    // For the columns id and name this ends as INSERT INTO uploadTasks (id, name) VALUES (?, ?) ON
    // CONFLICT(id) DO UPDATE SET name = excluded.name. A row holding only an id has nothing to set
    // and ends in DO NOTHING.
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(id) DO ")
                      .arg(_table, keys.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    sql += sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(", ");
    const db::DbResult r = db::DBManager::instance().execute(sql, row.values());
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("%1 upsert failed: %2").arg(_table, r.error().message));
    }
    return r;
}

db::DbResult TransferDatabaseHelper::updateTask(const QString& id, const db::RowMap& row) {
    if (!safeColumns(row)) {
        return db::dbFailure(QStringLiteral("invalid task columns"));
    }
    QStringList sets;
    for (const QString& k : row.keys()) {
        sets.append(k + QStringLiteral(" = ?"));
    }
    QVariantList values = row.values();
    // Placeholders bind by position: the id goes last to match the WHERE clause, after the values
    // in the order of their columns.
    values.append(id);
    const db::DbResult r = db::DBManager::instance().execute(
        QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(_table, sets.join(QStringLiteral(", "))), values);
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("%1 update failed: %2").arg(_table, r.error().message));
    }
    return r;
}

db::Rows TransferDatabaseHelper::getTaskById(const QString& id) {
    return db::DBManager::instance()
        .select(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(_table), {id})
        .value_or(db::Rows{});
}

UploadDatabaseHelper& UploadDatabaseHelper::instance() {
    static UploadDatabaseHelper h;
    return h;
}

// Removes all rows of the note in one statement; a failure is not logged here, so the caller has
// to look at the result.
db::DbResult UploadDatabaseHelper::deleteTasksByNoteId(const QString& noteId) {
    return db::DBManager::instance().execute(QStringLiteral("DELETE FROM %1 WHERE noteId = ?").arg(_table),
                                             {noteId});
}

DownloadDatabaseHelper& DownloadDatabaseHelper::instance() {
    static DownloadDatabaseHelper h;
    return h;
}

}  // namespace vorlen
