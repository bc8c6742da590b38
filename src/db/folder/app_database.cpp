/*
 * Opens the SQLite file that holds the folder table on demand and runs statements on it. Each
 * statement asks connection() for the database, which works out the current path through sqlite(),
 * swaps the connection object if the path has changed, and opens it when needed. Opening passes
 * prepare() along, which uses the file's user_version to decide whether the schema must be
 * created. The FolderDao made here sends its SQL back through execute() and query(), so it follows
 * a change of file as well.
 */
#include "db/folder/app_database.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QFileInfo>

#include "db/folder/folder_dao.h"
#include "db/sql_util.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/local_log.h"

namespace vorlen::db {

AppDatabase::AppDatabase(QString path) : _requestedPath(std::move(path)) {}

// Only the address of the environment is kept, so it must outlive this object.
AppDatabase::AppDatabase(QString folder, const Environment& environment)
    : _folder(std::move(folder)), _environment(&environment) {}

// Defined here because the unique_ptr member needs the complete FolderDao type to destroy it, and
// the header only declares that class.
AppDatabase::~AppDatabase() = default;

QString AppDatabase::getDatabaseName() {
    return databaseNameFor(Environment::instance().current());
}

QString AppDatabase::databaseNameFor(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::release:
            return QStringLiteral("tavo_vivar.db");
        case AppEnvironment::pre:
            return QStringLiteral("tavo_vivar_beta.db");
        default:
            return QStringLiteral("tavo_vivar_test.db");
    }
}

QString AppDatabase::getDatabasePath() {
    // The data folder never falls back to a drive's root: without HOME a per-user folder stands in.
    const QString folder = QDir::cleanPath(DataPaths::dataDir());
    // SQLite creates a missing database file but not a missing folder, so the folder has to exist
    // before the open.
    makeOwnerOnlyFolder(folder);
    return QDir(folder).filePath(getDatabaseName());
}

// Only the table has IF NOT EXISTS, so running the list twice on one file fails at the first
// index. prepare() therefore runs it only while user_version is 0. created_at defaults to Unix
// seconds, cast because strftime() returns text.
QStringList AppDatabase::allSchemaEntities() {
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS vl_folder ("
            "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "pid INTEGER NOT NULL DEFAULT 0, "
            "user_id INTEGER NOT NULL DEFAULT 0, "
            "unique_id TEXT NOT NULL UNIQUE, "
            "name TEXT NOT NULL, "
            "level INTEGER NOT NULL DEFAULT 1, "
            "is_recycle INTEGER NOT NULL DEFAULT 0, "
            "is_pinned INTEGER NOT NULL DEFAULT 0, "
            "path TEXT NOT NULL DEFAULT '', "
            "files_number INTEGER NOT NULL DEFAULT 0, "
            "sort INTEGER NOT NULL DEFAULT 0, "
            "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
            "updated_at INTEGER NULL)"),
        QStringLiteral("CREATE INDEX idx_pid ON vl_folder (pid)"),
        QStringLiteral("CREATE INDEX idx_user_id_path ON vl_folder (user_id, path)"),
    };
}

// An explicit path wins, then the folder with its own environment, then the process-wide default.
// The last two read the environment on each call.
QString AppDatabase::currentPath() const {
    if (!_requestedPath.isEmpty()) {
        return _requestedPath;
    }
    if (_environment) {
        return QDir(_folder).filePath(databaseNameFor(_environment->current()));
    }
    return getDatabasePath();
}

SqliteConnection& AppDatabase::sqlite() {
    // The file follows the run environment: after a switch (which closes the store) the
    // next statement opens the new environment's file.
    const QString path = QFileInfo(currentPath()).absoluteFilePath();
    // The DAO survives this swap because it refers to this object and not to the connection.
    // Callers should not keep a connection reference across statements.
    if (!_conn || _conn->path() != path) {
        _conn = SqliteConnection::shared(path);
    }
    return *_conn;
}

SQLite::Database& AppDatabase::connection() {
    SqliteConnection& conn = sqlite();
    // The connection object is shared, so another holder may have opened it already; open() and
    // prepare() are then skipped.
    if (!conn.isOpen()) {
        LogUtils::d(QStringLiteral("打开数据库连接：路径=") + conn.path());
        const Result<void> opened = conn.open(&AppDatabase::prepare);
        if (!opened.ok()) {
            throw std::runtime_error(opened.error().message.toStdString());
        }
    }
    return *conn.database();
}

Result<void> AppDatabase::prepare(SQLite::Database& db, bool) {
    // SQLite reports user_version 0 for a file in which it was never set.
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version == 0) {
        // A new file: the whole schema in one transaction, so a second connection never sees half of it.
        SQLite::Transaction tx(db);
        for (const QString& statement : allSchemaEntities()) {
            db.exec(statement.toStdString());
        }
        // The version is written inside the transaction. If a schema statement throws, the
        // rollback leaves it at 0 and the next open starts over.
        db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        tx.commit();
    } else if (version != kSchemaVersion) {
        // No upgrade steps: an existing file keeps the schema it was created with.
        db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    }
    return Result<void>::success();
}

// Ends the life of the DAO, so references from folderDao() become invalid. The connection is
// closed for its other holders too.
void AppDatabase::close() {
    _dao.reset();
    if (_conn) {
        _conn->close();
    }
    _conn.reset();
}

int AppDatabase::execute(const QString& sql, const QVariantList& values) {
    SQLite::Statement stmt(connection(), sql.toStdString());
    sql::bindAll(stmt, values);
    // exec() throws on an error and also when the statement returns rows, so flushChanges() is
    // reached only after a successful write.
    const int changed = stmt.exec();
    _conn->flushChanges();
    return changed;
}

void AppDatabase::query(const QString& sql, const QVariantList& values,
                        const std::function<void(SQLite::Statement&)>& onRow) {
    SQLite::Statement stmt(connection(), sql.toStdString());
    sql::bindAll(stmt, values);
    // onRow sees the live statement, whose columns change with the next step, so it must copy what
    // it wants to keep.
    while (stmt.executeStep()) {
        onRow(stmt);
    }
}

// The value belongs to the connection, and a later insert by any holder replaces it, so read it
// right after the insert.
qint64 AppDatabase::lastInsertRowId() {
    return connection().getLastInsertRowid();
}

Result<void> AppDatabase::run(const std::function<Result<void>()>& body) {
    // Called for its effect: it sets _conn and opens it, which the next line relies on.
    connection();
    return _conn->transaction(body);
}

FolderDao& AppDatabase::folderDao() {
    if (!_dao) {
        _dao = std::make_unique<FolderDao>(*this);
    }
    return *_dao;
}

}  // namespace vorlen::db
