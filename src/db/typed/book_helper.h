#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "db/db_change.h"
#include "db/typed/typed_table.h"
#include "models/book_cover.h"

namespace vorlen::db {

class BookDao;
class VLDatabase;
struct BookListData;

/// The signed-in user's books (TABLE_BOOK_LIST) and the binding of notes to them (the
/// notes' "book_id"). Every statement is scoped to the current user. At most one row per
/// user and book (server book id, else local book id) is kept. Binding writes note ids in
/// chunks of 500 per statement, all chunks of one call in one transaction: either all of it
/// is stored or nothing. Failures are results the caller must look at; they are logged here.
class BookHelper final {
public:
    /// The helper over the current typed store (see `VLDatabase::instance`).
    static BookHelper& instance();
    /// A helper over `database` (which must outlive it).
    explicit BookHelper(VLDatabase& database);

    static constexpr int kChunk = 500;

    /// Saves a book pushed by the server unless the stored copy is strictly newer than
    /// `incomingUpdatedAt`. No incoming time, no stored row, or a stored time that is empty,
    /// unparsable, equal or earlier: the book is written (replacing the stored row).
    DbResult upsert(const BookCover& book, const std::optional<QDateTime>& incomingUpdatedAt);
    /// The user's books, newest updated_at first; empty on failure.
    [[nodiscard]] QList<BookCover> getBooksList();
    /// Remove the user's rows of that ISBN / server book id; the notes' binding is left alone.
    DbResult deleteByIsbn(const QString& isbn);
    DbResult deleteByBookId(qint64 bookId);

    /// The book's notes become exactly `uniqueIds`: unbind the book, then bind the ids.
    DbResult updateBookIdByBlockIds(const QStringList& uniqueIds, qint64 bookId);
    /// Same end state, unbinding only the notes that left (the user's NULL is_top become 0).
    DbResult updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId);
    /// Unbinds the listed notes from any book; nothing runs for an empty id set.
    DbResult clearBookIdByUniqueIds(const QStringList& uniqueIds);
    /// Unbinds every note of the book.
    DbResult clearBookIdByBook(qint64 bookId);

    /// The statements of the last binding call: sizes of the bind and unbind chunks.
    struct BindStats {
        QList<int> bound;
        QList<int> unbound;
    };
    [[nodiscard]] const BindStats& lastBindStats() const { return _stats; }

    [[nodiscard]] static Companion toCompanion(const BookCover& book);
    [[nodiscard]] static BookCover fromData(const BookListData& row);

    BookHelper(const BookHelper&) = delete;
    BookHelper& operator=(const BookHelper&) = delete;

private:
    BookDao& dao();
    DbResult unbindBook(const QString& userId, qint64 bookId);
    DbResult setChunks(const QString& userId, const QStringList& ids, const QVariant& bookId);

    VLDatabase& _db;
    BindStats _stats;
};

}  // namespace vorlen::db
