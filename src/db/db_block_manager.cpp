#include "db/db_block_manager.h"

#include "db/note_list_action_helper.h"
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

}  // namespace vorlen::db
