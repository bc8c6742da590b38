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

AppDatabase::~AppDatabase() = default;

QString AppDatabase::getDatabaseName() {
    switch (Environment::instance().current()) {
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
    QDir().mkpath(folder);
    return QDir(folder).filePath(getDatabaseName());
}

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

SQLite::Database& AppDatabase::connection() {
    if (!_db) {
        open();
    }
    return *_db;
}

void AppDatabase::open() {
    const QString path = _requestedPath.isEmpty() ? getDatabasePath() : _requestedPath;
    LogUtils::d(QStringLiteral("打开数据库连接：路径=") + path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    db->exec("PRAGMA journal_mode = WAL;");
    const int version = db->execAndGet("PRAGMA user_version").getInt();
    if (version == 0) {
        // A new file: the whole schema in one transaction, so a second connection never sees half of it.
        SQLite::Transaction tx(*db);
        for (const QString& statement : allSchemaEntities()) {
            db->exec(statement.toStdString());
        }
        db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        tx.commit();
    } else if (version != kSchemaVersion) {
        // No upgrade steps: an existing file keeps the schema it was created with.
        db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    }
    _filePath = path;
    _db = std::move(db);
}

void AppDatabase::close() {
    _dao.reset();
    _db.reset();
    _filePath.clear();
    _depth = 0;
}

int AppDatabase::execute(const QString& sql, const QVariantList& values) {
    SQLite::Statement stmt(connection(), sql.toStdString());
    sql::bindAll(stmt, values);
    return stmt.exec();
}

void AppDatabase::query(const QString& sql, const QVariantList& values,
                        const std::function<void(SQLite::Statement&)>& onRow) {
    SQLite::Statement stmt(connection(), sql.toStdString());
    sql::bindAll(stmt, values);
    while (stmt.executeStep()) {
        onRow(stmt);
    }
}

qint64 AppDatabase::lastInsertRowId() {
    return connection().getLastInsertRowid();
}

QString AppDatabase::begin() {
    const QString name = QStringLiteral("folder_sp_%1").arg(++_savepointCounter);
    connection().exec(("SAVEPOINT " + name).toStdString());
    ++_depth;
    return name;
}

void AppDatabase::commit(const QString& name) {
    connection().exec(("RELEASE " + name).toStdString());
    --_depth;
}

void AppDatabase::rollback(const QString& name) {
    --_depth;
    if (!_db) {
        return;
    }
    try {
        _db->exec(("ROLLBACK TO " + name).toStdString());
        _db->exec(("RELEASE " + name).toStdString());
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("文件夹数据库回滚失败: ") + QString::fromUtf8(e.what()));
    }
}

FolderDao& AppDatabase::folderDao() {
    if (!_dao) {
        _dao = std::make_unique<FolderDao>(*this);
    }
    return *_dao;
}

}  // namespace vorlen::db
