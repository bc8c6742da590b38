#include "db/db_block_manager.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/sql_util.h"
#include "db/typed/book_helper.h"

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
    const QString names = sql::placeholders(tagNames.size());
    const QString userId = DbCurrentUser::currentUserId();
    // The notes the tags name, and the parents of the live append records they name; each is then
    // looked up by its id (the cross join keeps them outermost: left to choose, the planner walks
    // every note of the user in list order to skip the sort). An append record's parent is never
    // empty here, so top-level notes with an empty id are not taken for its parent.
    const QString statement =
        QStringLiteral(
            "WITH c(id) AS (SELECT t1.unique_id FROM TABLE_BLOCK_TAG t1 WHERE t1.name IN (%1) UNION "
            "SELECT n2.parent_id FROM TABLE_BLOCK_TAG t2 CROSS JOIN TABLE_NOTE_LIST n2 ON n2.unique_id = "
            "t2.unique_id WHERE t2.name IN (%1) AND n2.userId = ? AND n2.status == 1 AND n2.parent_id > '') "
            "SELECT n1.unique_id AS unique_id FROM c CROSS JOIN TABLE_NOTE_LIST n1 ON n1.userId = ? AND "
            "n1.unique_id = c.id WHERE n1.status == 1 AND (n1.parent_id is NULL or n1.parent_id == '') AND "
            "(n1.is_vault is NULL or n1.is_vault == 0) ORDER BY n1.is_top DESC, n1.create_time DESC, "
            "n1.auto_id DESC")
            .arg(names);
    QVariantList values;
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& n : tagNames) {
            values.append(n);
        }
    }
    values.append(userId);
    values.append(userId);
    QStringList ids;
    for (const RowMap& row : DBManager::instance().selectSql(statement, values)) {
        ids.append(row.value(QStringLiteral("unique_id")).toString());
    }
    return ids;
}

}  // namespace vorlen::db
