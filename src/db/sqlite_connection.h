#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "db/db_change.h"
#include "foundation/result.h"

namespace SQLite {
class Database;
}

namespace vorlen::db {

/// One SQLite connection to one store file, shared by every layer that reads or writes that
/// file in this process. Opened on demand with the WAL journal and a 5 s busy timeout; a new
/// file is created readable by the user only, inside a folder only the user can enter. Row
/// changes of the watched tables are queued while a statement runs and handed to the listener
/// after it (after COMMIT inside a transaction); a rollback drops them.
class SqliteConnection final {
public:
    /// Runs on every open after the pragmas and before the connection is handed out (schema,
    /// migrations). Its failure closes the file again and becomes the open's result.
    using Prepare = std::function<Result<void>(SQLite::Database& db, bool isNewFile)>;

    /// How long a statement waits for another connection's write lock before it fails.
    static constexpr int kBusyTimeoutMs = 5000;

    explicit SqliteConnection(QString path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    /// The process's one connection to `path`: every caller naming the same file gets the same
    /// object while any holder keeps it.
    [[nodiscard]] static std::shared_ptr<SqliteConnection> shared(const QString& path);

    /// Opens the file when it is not open; `prepare` runs only on an actual open. A file that
    /// another opener creates between this open's check and its own create is opened as found
    /// (kept for the user only) and is not new to `prepare`.
    Result<void> open(const Prepare& prepare = {});
    /// The open connection, or nullptr while closed.
    [[nodiscard]] SQLite::Database* database() const { return _db.get(); }
    [[nodiscard]] bool isOpen() const { return _db != nullptr; }
    [[nodiscard]] const QString& path() const { return _path; }
    /// Runs the close hooks, then closes; queued changes are dropped.
    void close();
    /// Runs on every open that found no file, just before it creates one (tests make the file
    /// appear there); empty by default.
    static void setBeforeCreateHook(std::function<void(const QString& path)> hook);

    /// Runs before every close, so that holders of prepared statements can drop them.
    int addCloseHook(std::function<void()> hook);
    void removeCloseHook(int id);

    void setChangeListener(DbChangeListener listener) { _listener = std::move(listener); }
    /// Told of every row written on the connection (table, row id) as it is written, silenced or
    /// watched or not, and whether or not its transaction commits.
    void setRowObserver(std::function<void(const char* table, qint64 rowId)> observer) {
        _rowObserver = std::move(observer);
    }
    /// Tables whose row changes are announced; empty announces every table.
    void setWatchedTables(QSet<QString> tables) { _watched = std::move(tables); }
    [[nodiscard]] const QSet<QString>& watchedTables() const { return _watched; }
    /// While the count is above zero, changes are not recorded (typed batch writes).
    void silence(int delta) { _silence += delta; }

    /// Runs `body` in one transaction (a savepoint when one is already open). A failed body, an
    /// exception or a failed COMMIT rolls that level back, and its changes are never announced.
    /// Never co_await inside `body`.
    Result<void> transaction(const std::function<Result<void>()>& body);
    [[nodiscard]] bool inTransaction() const;
    /// Announces the queued changes unless a transaction is still open.
    void flushChanges();
    /// Hands changes committed on another connection of this process (a writer thread's) to
    /// this connection's listener, as if they had been written here.
    void announce(const QList<DbChange>& changes) const;

    [[nodiscard]] int changes() const;
    [[nodiscard]] qint64 lastInsertRowId() const;

private:
    static void updateHook(void* self, int op, const char* db, const char* table, long long rowId);
    static void rollbackHook(void* self);
    void installHooks();
    void dropChangesAfter(qsizetype kept);

    QString _path;
    std::unique_ptr<SQLite::Database> _db;
    DbChangeListener _listener;
    std::function<void(const char*, qint64)> _rowObserver;
    QSet<QString> _watched;
    QList<DbChange> _pending;
    QSet<QPair<QString, qint64>> _pendingKeys;
    std::vector<std::pair<int, std::function<void()>>> _closeHooks;
    int _nextHookId = 0;
    int _silence = 0;
    int _savepointDepth = 0;
};

/// Creates `folder` (and its parents) when missing; a folder created here is for the user only.
bool makeOwnerOnlyFolder(const QString& folder);

}  // namespace vorlen::db
