/*
 * Reads, writes and deletes book rows by passing column-value maps to the typed statements of the
 * database object it refers to. Methods that run a single statement first make sure the database
 * is open and hand back an empty optional when something fails. The two lookups share single(),
 * which folds the matching rows into a nested optional. The batch methods share insertAll(), which
 * relies on the transaction its caller has opened.
 */
#include "db/typed/book_dao.h"

#include "db/typed/vl_database.h"

namespace vorlen::db {

std::optional<QList<BookListData>> BookDao::getBooksByUser(const QString& userId, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    const auto rows = _db.statements().selectTail(ThemeTables::bookList(),
                                                  QStringLiteral("WHERE userId = ? ORDER BY updated_at DESC"),
                                                  {userId}, error);
    if (!rows) {
        return std::nullopt;
    }
    QList<BookListData> out;
    out.reserve(rows->size());
    for (const RowMap& r : *rows) {
        out.append(BookListData::fromRow(r));
    }
    return out;
}

// The outer optional tells whether the lookup worked, the inner one whether a row exists. `error`
// must not be null, as the duplicate case writes through it directly.
std::optional<std::optional<BookListData>> BookDao::single(const RowMap& where, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    const auto rows = _db.statements().select(ThemeTables::bookList(), where, error);
    if (!rows) {
        return std::nullopt;
    }
    // Two matches are reported as a failure instead of picking one, since the caller may go on to
    // overwrite the row it gets.
    if (rows->size() > 1) {
        *error = QStringLiteral("TABLE_BOOK_LIST: %1 rows match one book").arg(rows->size());
        return std::nullopt;
    }
    if (rows->isEmpty()) {
        // The inner type is spelled out because a plain std::nullopt would empty the outer
        // optional and read as a failed lookup.
        return std::optional<BookListData>();
    }
    return std::optional<BookListData>(BookListData::fromRow(rows->first()));
}

std::optional<std::optional<BookListData>> BookDao::getByLocalBookId(const QString& localBookId,
                                                                     const QString& userId, QString* error) {
    return single(RowMap{{"local_book_id", localBookId}, {"userId", userId}}, error);
}

std::optional<std::optional<BookListData>> BookDao::getByServerBookId(qint64 bookId, const QString& userId,
                                                                      QString* error) {
    return single(RowMap{{"book_id", bookId}, {"userId", userId}}, error);
}

std::optional<qint64> BookDao::upsert(const Companion& c, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().insert(ThemeTables::bookList(), c, TypedStatements::InsertMode::Replace, error);
}

// Opens no transaction itself, so call it from inside one. The first failing insert ends the loop,
// and its error becomes the result of the enclosing transaction body.
DbResult BookDao::insertAll(const QList<Companion>& changes) {
    QString error;
    for (const Companion& c : changes) {
        if (!_db.statements().insert(ThemeTables::bookList(), c, TypedStatements::InsertMode::Replace,
                                     &error)) {
            return dbFailure(error);
        }
    }
    return DbResult::success();
}

DbResult BookDao::upsertBatch(const QList<Companion>& changes) {
    if (changes.isEmpty()) {
        return DbResult::success();
    }
    return _db.transaction([&] { return insertAll(changes); });
}

std::optional<int> BookDao::deleteAllByUserId(const QString& userId, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().remove(ThemeTables::bookList(), RowMap{{"userId", userId}}, {}, {}, error);
}

DbResult BookDao::replaceAllForUser(const QString& userId, const QList<Companion>& changes) {
    return _db.transaction([&]() -> DbResult {
        QString error;
        // Tests the optional, not the count: zero deleted rows is fine, as when a shelf is filled
        // for the first time.
        if (!deleteAllByUserId(userId, &error)) {
            return dbFailure(error);
        }
        // An empty list is accepted here and leaves the user without book rows.
        return insertAll(changes);
    });
}

// Returns the number of rows removed; 0 means nothing matched and is not an error.
std::optional<int> BookDao::deleteByServerBookId(const QString& userId, qint64 bookId, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().remove(ThemeTables::bookList(), RowMap{{"userId", userId}, {"book_id", bookId}},
                                   {}, {}, error);
}

std::optional<int> BookDao::deleteByIsbn(const QString& userId, const QString& isbn, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().remove(ThemeTables::bookList(), RowMap{{"userId", userId}, {"isbn", isbn}}, {},
                                   {}, error);
}

}  // namespace vorlen::db
