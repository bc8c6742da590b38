#include "db/db_block_manager.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/sql_util.h"
#include "db/typed/book_helper.h"
#include "foundation/local_log.h"

namespace vorlen::db {

DbResult DBBlockManager::updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId) {
    return BookHelper::instance().updateBookIdByUniqueIds(uniqueIds, bookId);
}

DbResult DBBlockManager::clearBookIdByUniqueIds(const QStringList& uniqueIds) {
    return BookHelper::instance().clearBookIdByUniqueIds(uniqueIds);
}

DbResult DBBlockManager::clearBookIdByBook(qint64 bookId) {
    return BookHelper::instance().clearBookIdByBook(bookId);
}

QList<ContentBean> DBBlockManager::getTaggedNoteList(const QStringList& tagNames) {
    if (tagNames.isEmpty()) {
        return {};
    }
    NoteListFilter filter;
    filter.tagNames = tagNames;
    QList<ContentBean> out;
    for (const NoteListItem& item : NoteListActionHelper::instance().queryNoteList(filter)) {
        if (auto note = NoteListActionHelper::toNote(item)) {
            out.append(*note);
        }
    }
    return out;
}

QStringList DBBlockManager::getTaggedNoteIds(const QStringList& tagNames) {
    if (tagNames.isEmpty()) {
        return {};
    }
    SQLite::Database* db = DBManager::instance().myDB();
    if (!db) {
        return {};
    }
    const QString userId = DbCurrentUser::currentUserId();
    // One pass from the tags' rows: each tagged note is looked up once, and an append record
    // once more for its parent, which is the note it lists. Both lookups are covered by the
    // note index that leads with the user and the unique id, so no note row is read. A note
    // reached twice (two of the tags, or several of its records) comes out twice in a row,
    // with the same sort key and row id: the reader keeps the first.
    const QString statement =
        QStringLiteral(
            "SELECT CASE WHEN n.parent_id > '' THEN p.unique_id ELSE n.unique_id END AS id, "
            "CASE WHEN n.parent_id > '' THEN p.is_top ELSE n.is_top END AS top, "
            "CASE WHEN n.parent_id > '' THEN p.create_time ELSE n.create_time END AS created, "
            "CASE WHEN n.parent_id > '' THEN p.auto_id ELSE n.auto_id END AS row "
            "FROM TABLE_BLOCK_TAG t CROSS JOIN TABLE_NOTE_LIST n ON n.userId = ? AND "
            "n.unique_id = t.unique_id AND n.status == 1 "
            "LEFT JOIN TABLE_NOTE_LIST p ON n.parent_id > '' AND p.userId = ? AND p.unique_id = n.parent_id "
            "WHERE t.name IN (%1) AND CASE WHEN n.parent_id > '' THEN p.status == 1 AND "
            "(p.parent_id IS NULL OR p.parent_id == '') AND (p.is_vault IS NULL OR p.is_vault == 0) "
            "ELSE (n.parent_id IS NULL OR n.parent_id == '') AND (n.is_vault IS NULL OR n.is_vault == 0) END "
            "ORDER BY top DESC, created DESC, row DESC")
            .arg(sql::placeholders(tagNames.size()));
    QVariantList values{userId, userId};
    for (const QString& n : tagNames) {
        values.append(n);
    }
    QStringList ids;
    try {
        SQLite::Statement st(*db, statement.toStdString());
        sql::bindAll(st, values);
        qint64 lastRow = 0;
        bool first = true;
        while (st.executeStep()) {
            const qint64 row = st.getColumn(3).getInt64();
            if (!first && row == lastRow) {
                continue;
            }
            first = false;
            lastRow = row;
            ids.append(QString::fromUtf8(st.getColumn(0).getText()));
        }
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("tagged note ids: ") + QString::fromUtf8(e.what()));
        return {};
    }
    return ids;
}

}  // namespace vorlen::db
