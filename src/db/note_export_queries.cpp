/*
 * Reads the current user's exportable notes in one query and converts them row by row, so one bad
 * row costs only itself.
 */
#include "db/note_export_queries.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_row_reader.h"
#include "foundation/local_log.h"

namespace vorlen::db {

// A NULL is_vault counts as outside the box, and auto_id orders notes sharing a create_time,
// higher id first.
QList<ContentBean> NoteExportQueries::findExportableNotes() {
    // The type column holds the kind's number as text.
    static const QString kSql = QStringLiteral(
        "SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND status = 1 AND is_archive = 0 "
        "AND (is_vault = 0 OR is_vault IS NULL) AND type IN ('1', '2', '9', '30', '31') "
        "ORDER BY create_time DESC, auto_id DESC");
    QString error;
    const std::optional<Rows> rows =
        DBManager::instance().select(kSql, {DbCurrentUser::currentUserId()}, &error);
    QList<ContentBean> notes;
    // The caller gets an empty list both here and when no note matches; only the log tells them
    // apart.
    if (!rows) {
        LogUtils::e(QStringLiteral("查询导出笔记失败: ") + error);
        return notes;
    }
    int unreadable = 0;
    for (const RowMap& row : *rows) {
        auto read = noteFromRow(row);
        if (read.ok()) {
            notes.append(std::move(read).value());
        } else {
            ++unreadable;
        }
    }
    // One warning carries the total, since the returned list does not show that rows were skipped.
    if (unreadable > 0) {
        LogUtils::w(QStringLiteral("导出笔记: 无法读取的行 %1").arg(unreadable));
    }
    return notes;
}

}  // namespace vorlen::db
