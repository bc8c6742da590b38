/*
 * Sits between the app's book objects and the typed book table, and also maintains the book link
 * stored on notes. Books are converted to change sets on the way in and back from rows on the way
 * out, with the user taken from the current session. Saving looks up an existing row first, so
 * that stale incoming data can be dropped and a known book keeps its row id. The note methods run
 * raw updates on the note table inside one transaction per call and record chunk sizes in
 * `_stats`, which each of them resets at the start.
 */
#include "db/typed/book_helper.h"

#include <memory>

#include <QJsonValue>
#include <QSet>

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "db/sql_util.h"
#include "db/typed/book_dao.h"
#include "db/typed/theme_helper.h"
#include "db/typed/theme_tables.h"
#include "db/typed/vl_database.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

// Local time without an offset, in fixed-width fields, so that the text ordering used by
// getBooksByUser() follows the clock.
QString nowText() {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A missing value leaves the column out of the change set altogether, which is different from
// setting it to NULL.
template <class T>
void setWhenSet(Companion& c, const char* column, const std::optional<T>& v) {
    if (v) {
        c.set(QString::fromLatin1(column), *v);
    }
}

QString bookIdText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QStringLiteral("null");
}

}  // namespace

BookHelper& BookHelper::instance() {
    // Rebuilt when the current typed store changes (another services object became current).
    static std::unique_ptr<BookHelper> helper;
    VLDatabase& database = VLDatabase::instance();
    // Stores are compared by address. A rebuild destroys the previous helper and its `_stats`, so
    // fetch the instance anew instead of keeping the reference across a store change.
    if (!helper || &helper->_db != &database) {
        helper = std::make_unique<BookHelper>(database);
    }
    return *helper;
}

BookHelper::BookHelper(VLDatabase& database) : _db(database) {}

BookDao& BookHelper::dao() {
    return _db.bookDao();
}

// The row id is not part of the result; upsert() adds it when a stored row is to be replaced. The
// owner comes from the session, and b.userId is ignored.
Companion BookHelper::toCompanion(const BookCover& b) {
    const QString now = nowText();
    Companion c;
    setWhenSet(c, "book_id", b.bookId);
    // An empty local id counts as absent, matching the test upsert() makes before looking one up.
    if (b.localBookId && !b.localBookId->isEmpty()) {
        c.set(QStringLiteral("local_book_id"), *b.localBookId);
    }
    setWhenSet(c, "isbn", b.isbn);
    setWhenSet(c, "cover", b.cover);
    setWhenSet(c, "book_name", b.bookName);
    setWhenSet(c, "author", b.author);
    setWhenSet(c, "publisher", b.publisher);
    c.set(QStringLiteral("userId"), VLDatabase::getCurrentUserId());
    setWhenSet(c, "type", b.type);
    c.set(QStringLiteral("created_at"), b.createdAt.value_or(now));
    c.set(QStringLiteral("updated_at"), b.updatedAt.value_or(now));
    setWhenSet(c, "is_local_data", b.isLocalData);
    setWhenSet(c, "block_count", b.blockCount);
    setWhenSet(c, "local_cover_path", b.localCoverPath);
    c.set(QStringLiteral("sync_state"), b.syncState);
    c.set(QStringLiteral("operation_type"), qint64(static_cast<int>(b.operationType)));
    return c;
}

BookCover BookHelper::fromData(const BookListData& r) {
    BookCover b;
    b.bookId = r.bookId;
    b.isbn = r.isbn;
    // A book without a cover value shows its local file path instead.
    b.cover = r.cover ? r.cover : r.localCoverPath;
    b.bookName = r.bookName;
    b.author = r.author;
    b.publisher = r.publisher;
    // The column holds text while the model wants a number; text that does not parse, such as
    // "abc", leaves b.userId untouched.
    if (r.userId && !r.userId->isEmpty()) {
        bool ok = false;
        const qint64 id = r.userId->toLongLong(&ok);
        if (ok) {
            b.userId = id;
        }
    }
    b.type = r.type;
    b.createdAt = r.createdAt;
    b.updatedAt = r.updatedAt;
    b.isLocalData = r.isLocalData;
    b.blockCount = r.blockCount;
    b.localCoverPath = r.localCoverPath;
    b.syncState = r.syncState;
    b.localBookId = r.localBookId;
    // Checks the range before converting: 0 to 3 map to their enum value, while -1 or 4 falls back
    // to initial.
    b.operationType = r.operationType >= 0 && r.operationType < 4 ? book_operation::fromValue(r.operationType)
                                                                  : BookOperationType::initial;
    return b;
}

DbResult BookHelper::upsert(const BookCover& book, const std::optional<QDateTime>& incomingUpdatedAt) {
    const QString user = VLDatabase::getCurrentUserId();
    QString error;
    // Starts as "lookup fine, no row", so a book with neither id skips both lookups and goes on to
    // be written without a row id.
    std::optional<std::optional<BookListData>> found = std::optional<BookListData>();
    QString skipLog;
    // The server id takes precedence; the local id is consulted only when there is no server id.
    if (book.bookId) {
        found = dao().getByServerBookId(*book.bookId, user, &error);
        skipLog = "本地书籍数据更新，忽略服务器旧数据: book_id=" + QString::number(*book.bookId);
    } else if (book.localBookId && !book.localBookId->isEmpty()) {
        found = dao().getByLocalBookId(*book.localBookId, user, &error);
        skipLog = "本地书籍数据更新，忽略服务器旧数据: local_book_id=" + *book.localBookId;
    }
    if (!found) {
        LogUtils::e("保存书籍数据失败: " + error);
        return dbFailure(error);
    }
    // Only a strictly newer stored row wins. Stored 10:00:05 against incoming 10:00:03 is skipped
    // and still reported as success; equal times are written. Without an incoming time, or when
    // the stored text does not parse, the write goes ahead.
    if (*found && incomingUpdatedAt) {
        const auto stored = ThemeHelper::parseDateTime(QJsonValue((*found)->updatedAt.value_or(QString())));
        if (stored && stored->isValid() && *stored > *incomingUpdatedAt) {
            LogUtils::d(skipLog);
            return DbResult::success();
        }
    }
    Companion c = toCompanion(book);
    if (*found) {
        c.set(QStringLiteral("id"), (*found)->id);  // replaces the stored row, no second row
    }
    if (!dao().upsert(c, &error)) {
        LogUtils::e("保存书籍数据失败: " + error);
        return dbFailure(error);
    }
    LogUtils::d("书籍数据已保存: book_id=" + bookIdText(book.bookId) +
                ", book_name=" + book.bookName.value_or(QStringLiteral("null")));
    return DbResult::success();
}

QList<BookCover> BookHelper::getBooksList() {
    QString error;
    const auto rows = dao().getBooksByUser(VLDatabase::getCurrentUserId(), &error);
    // A failed read also yields an empty list, so the log is what separates it from an empty
    // shelf.
    if (!rows) {
        LogUtils::e("获取书籍列表失败: " + error);
        return {};
    }
    QList<BookCover> out;
    out.reserve(rows->size());
    for (const BookListData& r : *rows) {
        out.append(fromData(r));
    }
    return out;
}

DbResult BookHelper::deleteByIsbn(const QString& isbn) {
    QString error;
    const auto n = dao().deleteByIsbn(VLDatabase::getCurrentUserId(), isbn, &error);
    // Zero deleted rows still counts as success; the number appears in the log.
    if (!n) {
        LogUtils::e("删除书籍失败: isbn=" + isbn + ", " + error);
        return dbFailure(error);
    }
    LogUtils::d(QStringLiteral("删除书籍: isbn=%1, 删除数量=%2").arg(isbn).arg(*n));
    return DbResult::success();
}

DbResult BookHelper::deleteByBookId(qint64 bookId) {
    QString error;
    const auto n = dao().deleteByServerBookId(VLDatabase::getCurrentUserId(), bookId, &error);
    if (!n) {
        LogUtils::e(QStringLiteral("删除书籍失败: book_id=%1, ").arg(bookId) + error);
        return dbFailure(error);
    }
    LogUtils::d(QStringLiteral("删除书籍: book_id=%1, 删除数量=%2").arg(bookId).arg(*n));
    return DbResult::success();
}

// Detaches all of the user's notes from the book and leaves the book row alone. It does not touch
// `_stats`.
DbResult BookHelper::unbindBook(const QString& userId, qint64 bookId) {
    return _db.store().execute(
        QStringLiteral("UPDATE TABLE_NOTE_LIST SET book_id = NULL WHERE userId = ? AND book_id = ?"),
        {userId, bookId});
}

// Sets book_id (NULL to unbind) on the user's notes of `ids`, one statement per chunk.
DbResult BookHelper::setChunks(const QString& userId, const QStringList& ids, const QVariant& bookId) {
    // Chunking bounds the number of bound values per statement. The sizes put in `_stats` are ids
    // requested, not rows changed. A failure returns at once with earlier chunks already executed,
    // so callers wrap this in a transaction.
    for (const QStringList& chunk : RawStoreAccess::chunks(ids, kChunk)) {
        if (chunk.isEmpty()) {
            continue;
        }
        // The order must follow the placeholders: book id, user, then the ids. Three ids therefore
        // give five values.
        QVariantList values{bookId, userId};
        for (const QString& id : chunk) {
            values.append(id);
        }
        const DbResult r = _db.store().execute(
            QStringLiteral("UPDATE TABLE_NOTE_LIST SET book_id = ? WHERE userId = ? AND unique_id IN (") +
                sql::placeholders(chunk.size()) + QLatin1Char(')'),
            values);
        if (!r.ok()) {
            return r;
        }
        (bookId.isNull() ? _stats.unbound : _stats.bound).append(int(chunk.size()));
    }
    return DbResult::success();
}

DbResult BookHelper::updateBookIdByBlockIds(const QStringList& uniqueIds, qint64 bookId) {
    _stats = {};
    const QString user = VLDatabase::getCurrentUserId();
    const QStringList ids = RawStoreAccess::idSet(uniqueIds);
    return _db.transaction([&]() -> DbResult {
        // Unbinding has to come first, or it would clear the links just set. With A and B bound
        // and B and C requested, A and B are cleared, then B and C are set. An empty request
        // leaves the book without notes.
        if (DbResult r = unbindBook(user, bookId); !r.ok()) {
            return r;
        }
        return setChunks(user, ids, bookId);
    });
}

// Ends with the same links as updateBookIdByBlockIds(), but clears only the notes that leave the
// book instead of all of them.
DbResult BookHelper::updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId) {
    _stats = {};
    const QString user = VLDatabase::getCurrentUserId();
    const QStringList ids = RawStoreAccess::idSet(uniqueIds);
    // With nothing to keep, one statement detaches everything; the is_top step is skipped and
    // `_stats` stays empty.
    if (ids.isEmpty()) {
        return _db.transaction([&] { return unbindBook(user, bookId); });
    }
    return _db.transaction([&]() -> DbResult {
        auto& store = _db.store();
        // Covers all of the user's notes, not just the requested ones, and commits or fails
        // together with the link changes.
        if (DbResult r = store.execute(
                QStringLiteral("UPDATE TABLE_NOTE_LIST SET is_top = 0 WHERE userId = ? AND is_top IS NULL"),
                {user});
            !r.ok()) {
            return r;
        }
        QString error;
        const auto bound = store.select(
            QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST WHERE userId = ? AND book_id = ?"),
            {user, bookId}, &error);
        if (!bound) {
            return dbFailure(error);
        }
        // With A, B and C bound and B and D requested, A and C end up in `leaving`; B and D are
        // then bound, B being written again with the same value.
        const QSet<QString> keep(ids.begin(), ids.end());
        QStringList leaving;
        for (const RowMap& r : *bound) {
            const QVariant id = r.value(QStringLiteral("unique_id"));
            // A row with a null unique_id cannot be matched by the IN list, so it is passed over.
            if (!id.isNull() && !keep.contains(id.toString())) {
                leaving.append(id.toString());
            }
        }
        if (DbResult r = setChunks(user, leaving, QVariant()); !r.ok()) {
            return r;
        }
        return setChunks(user, ids, bookId);
    });
}

// Detaches the notes from whichever book they are linked to. An empty list succeeds without
// opening a transaction.
DbResult BookHelper::clearBookIdByUniqueIds(const QStringList& uniqueIds) {
    _stats = {};
    const QStringList ids = RawStoreAccess::idSet(uniqueIds);
    if (ids.isEmpty()) {
        return DbResult::success();
    }
    const QString user = VLDatabase::getCurrentUserId();
    return _db.transaction([&] { return setChunks(user, ids, QVariant()); });
}

DbResult BookHelper::clearBookIdByBook(qint64 bookId) {
    _stats = {};
    const QString user = VLDatabase::getCurrentUserId();
    return _db.transaction([&] { return unbindBook(user, bookId); });
}

}  // namespace vorlen::db
