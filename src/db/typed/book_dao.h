#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "db/db_change.h"
#include "db/typed/theme_tables.h"

namespace vorlen::db {

class VLDatabase;

/// Plain statements on TABLE_BOOK_LIST. Errors come back in `error` (nothing is thrown);
/// the caller scopes every call to a user.
class BookDao final {
public:
    explicit BookDao(VLDatabase& db) : _db(db) {}

    /// The user's rows, newest updated_at (text order) first.
    std::optional<QList<BookListData>> getBooksByUser(const QString& userId, QString* error);
    /// The row of that local book id and user; an error when more than one matches.
    std::optional<std::optional<BookListData>> getByLocalBookId(const QString& localBookId,
                                                                const QString& userId, QString* error);
    /// The row of that server book id and user; an error when more than one matches.
    std::optional<std::optional<BookListData>> getByServerBookId(qint64 bookId, const QString& userId,
                                                                 QString* error);
    /// Insert-or-replace (a change set holding "id" replaces that row); the row id written.
    std::optional<qint64> upsert(const Companion& c, QString* error);
    /// Every change set with insert-or-replace, in one transaction; nothing for an empty list.
    DbResult upsertBatch(const QList<Companion>& changes);
    std::optional<int> deleteAllByUserId(const QString& userId, QString* error);
    /// The user's shelf replaced in one transaction: old rows deleted, the new ones inserted.
    DbResult replaceAllForUser(const QString& userId, const QList<Companion>& changes);
    std::optional<int> deleteByServerBookId(const QString& userId, qint64 bookId, QString* error);
    std::optional<int> deleteByIsbn(const QString& userId, const QString& isbn, QString* error);

private:
    std::optional<std::optional<BookListData>> single(const RowMap& where, QString* error);
    DbResult insertAll(const QList<Companion>& changes);

    VLDatabase& _db;
};

}  // namespace vorlen::db
