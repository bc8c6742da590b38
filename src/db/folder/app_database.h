#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "db/db_change.h"
#include "db/row_map.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace vorlen::db {

class FolderDao;

/// The folder database file: one table "vl_folder" and two indices, opened on the first
/// statement, one connection per instance. Statements run synchronously on the calling
/// thread; failures throw (SQLite's exception or `std::runtime_error`) to the repository,
/// which turns them into results.
class AppDatabase final {
public:
    static constexpr int kSchemaVersion = 1;
    static inline const QString kTable = QStringLiteral("vl_folder");

    /// `path` empty: the file of the current run environment in the data folder.
    explicit AppDatabase(QString path = {});
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    /// "tavo_vivar.db" (release), "tavo_vivar_beta.db" (pre), "tavo_vivar_test.db" (others).
    [[nodiscard]] static QString getDatabaseName();
    /// The data folder joined with the file name; creates the data folder when missing.
    [[nodiscard]] static QString getDatabasePath();
    /// The schema statements in creation order: the table, "idx_pid", "idx_user_id_path".
    [[nodiscard]] static QStringList allSchemaEntities();

    /// The connection, opened (and the schema created on a new file) on first use.
    SQLite::Database& connection();
    [[nodiscard]] bool isOpen() const { return _db != nullptr; }
    [[nodiscard]] QString filePath() const { return _filePath; }
    /// Closes the connection; the next statement opens the file again (tests, environment switch).
    void close();

    /// Runs a write; the number of changed rows.
    int execute(const QString& sql, const QVariantList& values = {});
    /// Runs a query and hands each result row to `onRow`.
    void query(const QString& sql, const QVariantList& values,
               const std::function<void(SQLite::Statement&)>& onRow);
    [[nodiscard]] qint64 lastInsertRowId();
    /// Runs `body` in a transaction (a savepoint inside an open one); an exception rolls back
    /// that level and is rethrown.
    template <class Fn>
    auto transaction(Fn&& body) -> decltype(body()) {
        const QString name = begin();
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                commit(name);
            } else {
                auto result = body();
                commit(name);
                return result;
            }
        } catch (...) {
            rollback(name);
            throw;
        }
    }
    [[nodiscard]] int transactionDepth() const { return _depth; }

    /// The data access object bound to this database.
    FolderDao& folderDao();

private:
    void open();
    QString begin();
    void commit(const QString& name);
    void rollback(const QString& name);

    QString _requestedPath;
    QString _filePath;
    std::unique_ptr<SQLite::Database> _db;
    std::unique_ptr<FolderDao> _dao;
    int _depth = 0;
    int _savepointCounter = 0;
};

}  // namespace vorlen::db
