#pragma once

#include "sync/handlers/book_store.h"

namespace vorlen {

/// The book pushes' store over the book repository: books through `db::BookHelper`, the
/// notes' book links through `db::DBBlockManager`. Failures are logged by the repository.
class DbBookStore final : public BookStore {
public:
    bool upsert(const BookCover& book, const std::optional<QDateTime>& serverTime) override;
    bool deleteByBookId(qint64 bookId) override;
    bool deleteByIsbn(const QString& isbn) override;
    void updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId) override;
    void clearBookIdByUniqueIds(const QStringList& uniqueIds) override;
    void clearBookIdByBook(qint64 bookId) override;
};

}  // namespace vorlen
