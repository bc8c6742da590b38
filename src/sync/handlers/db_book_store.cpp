/*
 * Forwards each BookStore call to the book helper or the block manager, reducing the book helper's
 * results to a bool and dropping those of the link writes.
 */
#include "sync/handlers/db_book_store.h"

#include "db/db_block_manager.h"
#include "db/typed/book_helper.h"

namespace vorlen {

// False makes BookPushHandler::upsert() log the failure and skip its bus event.
bool DbBookStore::upsert(const BookCover& book, const std::optional<QDateTime>& serverTime) {
    return db::BookHelper::instance().upsert(book, serverTime).ok();
}

bool DbBookStore::deleteByBookId(qint64 bookId) {
    return db::BookHelper::instance().deleteByBookId(bookId).ok();
}

bool DbBookStore::deleteByIsbn(const QString& isbn) {
    return db::BookHelper::instance().deleteByIsbn(isbn).ok();
}

// The link writes are not waited on by the pushes; the repository logs a failure.
void DbBookStore::updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId) {
    (void)db::DBBlockManager::updateBookIdByUniqueIds(uniqueIds, bookId);
}

void DbBookStore::clearBookIdByUniqueIds(const QStringList& uniqueIds) {
    (void)db::DBBlockManager::clearBookIdByUniqueIds(uniqueIds);
}

// Used for delete pushes that carry a book id but list no notes.
void DbBookStore::clearBookIdByBook(qint64 bookId) {
    (void)db::DBBlockManager::clearBookIdByBook(bookId);
}

}  // namespace vorlen
