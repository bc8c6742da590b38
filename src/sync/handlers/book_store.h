#pragma once

#include <QDateTime>
#include <QStringList>

#include <optional>

#include "models/book_cover.h"

namespace vorlen {

/// What the book pushes need of the book repository and of the notes' book links. The book
/// repository implements it; a push older than the local book leaves the local book.
class BookStore {
public:
    virtual ~BookStore() = default;
    /// Stores the book unless the local copy was updated strictly later than `serverTime`.
    virtual bool upsert(const BookCover& book, const std::optional<QDateTime>& serverTime) = 0;
    virtual bool deleteByBookId(qint64 bookId) = 0;
    virtual bool deleteByIsbn(const QString& isbn) = 0;
    /// The listed notes join the book.
    virtual void updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId) = 0;
    /// The listed notes leave their book.
    virtual void clearBookIdByUniqueIds(const QStringList& uniqueIds) = 0;
    /// Every note leaves the book.
    virtual void clearBookIdByBook(qint64 bookId) = 0;
};

}  // namespace vorlen
