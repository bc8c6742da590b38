#pragma once

#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "db/db_change.h"
#include "db/row_map.h"
#include "db/sqlite_connection.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace vorlen {
class Environment;
enum class AppEnvironment;
}  // namespace vorlen

namespace vorlen::db {

class FolderDao;

/// The folder database file: one table "vl_folder" and two indices, opened on the first
/// statement. Every holder of one file shares the process's one connection to it. Statements
/// run synchronously on the calling thread; failures throw (SQLite's exception or
/// `std::runtime_error`) to the repository, which turns them into results.
class AppDatabase final {
public:
    static constexpr int kSchemaVersion = 1;
    static inline const QString kTable = QStringLiteral("vl_folder");

    /// `path` empty: the file of the current run environment in the data folder.
    explicit AppDatabase(QString path = {});
    /// The file of `environment`'s current run environment in `folder`, chosen at each open.
    AppDatabase(QString folder, const Environment& environment);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    /// "tavo_vivar.db" (release), "tavo_vivar_beta.db" (pre), "tavo_vivar_test.db" (others).
    [[nodiscard]] static QString getDatabaseName();
    [[nodiscard]] static QString databaseNameFor(AppEnvironment environment);
    /// The data folder joined with the file name; creates the data folder when missing.
    [[nodiscard]] static QString getDatabasePath();
    /// The schema statements in creation order: the table, "idx_pid", "idx_user_id_path".
    [[nodiscard]] static QStringList allSchemaEntities();

    /// The connection, opened (and the schema created on a new file) on first use.
    SQLite::Database& connection();
    /// The shared connection object (opened by `connection()`); for listeners and tests.
    [[nodiscard]] SqliteConnection& sqlite();
    [[nodiscard]] bool isOpen() const { return _conn && _conn->isOpen(); }
    [[nodiscard]] QString filePath() const { return isOpen() ? _conn->path() : QString(); }
    /// Closes the connection; the next statement opens the file again (tests, environment switch).
    void close();

    /// Runs a write; the number of changed rows.
    int execute(const QString& sql, const QVariantList& values = {});
    /// Runs a query and hands each result row to `onRow`.
    void query(const QString& sql, const QVariantList& values,
               const std::function<void(SQLite::Statement&)>& onRow);
    [[nodiscard]] qint64 lastInsertRowId();
    /// Runs `body` in a transaction (a savepoint inside an open one); an exception rolls back
    /// that level and is rethrown, a failed COMMIT throws.
    template <class Fn>
    auto transaction(Fn&& body) -> decltype(body()) {
        using Value = decltype(body());
        std::exception_ptr thrown;
        std::conditional_t<std::is_void_v<Value>, bool, std::optional<Value>> value{};
        const Result<void> done = run([&]() -> Result<void> {
            try {
                if constexpr (std::is_void_v<Value>) {
                    body();
                } else {
                    value = body();
                }
            } catch (...) {
                thrown = std::current_exception();
                return Result<void>::failure(ErrorCode::kStorage,
                                             QStringLiteral("folder transaction failed"));
            }
            return Result<void>::success();
        });
        if (thrown) {
            std::rethrow_exception(thrown);
        }
        if (!done.ok()) {
            throw std::runtime_error(done.error().message.toStdString());
        }
        if constexpr (!std::is_void_v<Value>) {
            return std::move(*value);
        }
    }
    /// Runs `body` in one transaction of the shared connection; rolled back when it fails.
    Result<void> run(const std::function<Result<void>()>& body);

    /// The data access object bound to this database.
    FolderDao& folderDao();

private:
    [[nodiscard]] QString currentPath() const;
    static Result<void> prepare(SQLite::Database& db, bool isNew);

    QString _requestedPath;
    QString _folder;
    const Environment* _environment = nullptr;
    std::shared_ptr<SqliteConnection> _conn;
    std::unique_ptr<FolderDao> _dao;
};

}  // namespace vorlen::db
