#include "db/db_manager.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include "foundation/local_log.h"

#include "db/note_store_schema.h"
#include "db/schema_migration.h"
#include "db/sql_util.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "foundation/event_names.h"

namespace vorlen::db {

DBManager& DBManager::instance() {
    static DBManager manager;
    return manager;
}

DBManager::DBManager() {
    useEventBus();
    _newStoreHook = &DBManager::clearSafetyBoxKeys;
}

void DBManager::clearSafetyBoxKeys() {
    // A new store starts its safety-box pulls from the beginning.
    AppStorageUtil::removeLike(QStringLiteral("safetyBoxPullAlignTimeStorageKey"));
    AppStorageUtil::removeLike(QStringLiteral("safetyBoxStatusStorageKey"));
}

DBManager::~DBManager() = default;

QVariantMap DBManager::changePayload(const DbChange& c) {
    static const char* kinds[] = {"insert", "update", "delete"};
    return {{QStringLiteral("kind"), QString::fromLatin1(kinds[int(c.kind)])},
            {QStringLiteral("table"), c.table},
            {QStringLiteral("rowId"), c.rowId}};
}

void DBManager::useEventBus() {
    _listener = [](const DbChange& c) { emitEvent(bus::dbDataChange, changePayload(c)); };
}

QString DBManager::fileNameForEnvironment(const QString& environment) {
    if (environment == QLatin1String("release")) {
        return QStringLiteral("vorLen_MsgWs.db");
    }
    if (environment == QLatin1String("pre")) {
        return QStringLiteral("vorLenMsgWsBeta.db");
    }
    return QStringLiteral("vorLenMsgWsTest.db");
}

QString DBManager::getDBHomePath() {
    // Without HOME the data folder falls back to a per-user folder, never a drive's root.
    const QString folder = QDir::cleanPath(DataPaths::dataDir());
    QDir().mkpath(folder);
    return folder + QLatin1Char('/');
}

void DBManager::setEnvironment(const QString& environment) {
    if (_dbName.isEmpty()) {
        _environment = environment;
    }
}

SQLite::Database* DBManager::myDB() {
    if (!_db && !initDB()) {
        return nullptr;
    }
    return _db.get();
}

void DBManager::close() {
    for (const auto& hook : _closeHooks) {
        hook();
    }
    _db.reset();
    _columns.clear();
    _pending.clear();
    _pendingKeys.clear();
    _savepointDepth = 0;
    _dbName.clear();
    _filePath.clear();
}

bool DBManager::initDB() {
    if (_dbName.isEmpty()) {
        _dbName = fileNameForEnvironment(_environment);
    }
    const QString folder = getDBHomePath();
    LogUtils::d("DBManager initDB path: " + folder);
    QDir().mkpath(folder);
    _filePath = QDir(folder).filePath(_dbName);
    const bool isNew = !QFileInfo::exists(_filePath);
    try {
        auto db = std::make_unique<SQLite::Database>(_filePath.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
        db->exec("PRAGMA journal_mode = WAL;");
        db->exec("PRAGMA synchronous = NORMAL;");
        db->exec("PRAGMA cache_size = -16384;");  // 16 MiB: list pages and pulled pages stay in memory
        if (isNew && _newStoreHook) {
            _newStoreHook();
        }
        QString versionError;
        const std::optional<int> version = SchemaMigration::getDatabaseVersion(*db, &versionError);
        if (!version) {
            _openError = QStringLiteral("Failed to get database version: ") + versionError;
            return false;
        }
        if (*version < NoteStoreSchema::kVersion) {
            // The whole ladder and the stamp commit together: an interrupted migration leaves
            // the old version and the old schema, and the next open starts it again.
            db->exec("BEGIN IMMEDIATE");
            try {
                if (*version == 0) {
                    SchemaMigration::onCreate(*db);
                } else {
                    const auto outcome = SchemaMigration::onUpgrade(*db, *version, _migrationProbe);
                    if (outcome.resetPullFourTwentySeven) {
                        _resetPull427 = true;
                    }
                }
                SchemaMigration::setDatabaseVersion(*db, NoteStoreSchema::kVersion);
                db->exec("COMMIT");
            } catch (...) {
                db->exec("ROLLBACK");
                throw;
            }
        }
        for (const QString& index : NoteStoreSchema::indexStatements()) {
            db->exec(index.toStdString());
        }
        _db = std::move(db);
    } catch (const std::exception& e) {
        _openError = QString::fromUtf8(e.what());
        LogUtils::e("DBManager open failed: " + _openError);
        _db.reset();
        return false;
    }
    _openError.clear();
    installHooks();
    return true;
}

void DBManager::installHooks() {
    sqlite3_update_hook(_db->getHandle(), &DBManager::updateHook, this);
    sqlite3_rollback_hook(_db->getHandle(), &DBManager::rollbackHook, this);
}

void DBManager::updateHook(void* self, int op, const char*, const char* table, long long rowId) {
    auto* m = static_cast<DBManager*>(self);
    if (m->_silence > 0) {
        return;
    }
    const QString name = QString::fromUtf8(table);
    if (name != QLatin1String("TABLE_NOTE_LIST") && name != QLatin1String("noteDrafts")) {
        return;
    }
    DbChange::Kind kind = DbChange::Kind::Update;
    if (op == SQLITE_INSERT) {
        kind = DbChange::Kind::Insert;
    } else if (op == SQLITE_DELETE) {
        kind = DbChange::Kind::Delete;
    }
    const QPair<QString, qint64> key{name, rowId};
    if (m->_pendingKeys.contains(key)) {
        for (auto& c : m->_pending) {
            if (c.table == name && c.rowId == rowId) {
                // An insert followed by updates is still one new row; a delete wins.
                if (kind == DbChange::Kind::Delete || c.kind != DbChange::Kind::Insert) {
                    c.kind = kind;
                }
            }
        }
        return;
    }
    m->_pendingKeys.insert(key);
    m->_pending.append({kind, name, rowId});
}

void DBManager::rollbackHook(void* self) {
    auto* m = static_cast<DBManager*>(self);
    m->_pending.clear();
    m->_pendingKeys.clear();
}

bool DBManager::inTransaction() const {
    return _db && sqlite3_get_autocommit(_db->getHandle()) == 0;
}

void DBManager::flushChanges() {
    if (inTransaction() || _pending.isEmpty()) {
        return;
    }
    const QList<DbChange> changes = std::exchange(_pending, {});
    _pendingKeys.clear();
    if (!_listener) {
        return;
    }
    for (const DbChange& c : changes) {
        _listener(c);
    }
}

int DBManager::changes() const {
    return _db ? sqlite3_changes(_db->getHandle()) : 0;
}

qint64 DBManager::lastInsertRowId() const {
    return _db ? sqlite3_last_insert_rowid(_db->getHandle()) : 0;
}

DbResult DBManager::execute(const QString& sql, const QVariantList& values) {
    SQLite::Database* db = myDB();
    if (!db) {
        return DbResult::failure(_openError);
    }
    DbResult result;
    try {
        SQLite::Statement st(*db, sql.toStdString());
        sql::bindAll(st, values);
        st.exec();
    } catch (const std::exception& e) {
        result = DbResult::failure(QString::fromUtf8(e.what()));
    }
    flushChanges();
    return result;
}

std::optional<Rows> DBManager::select(const QString& sqlText, const QVariantList& values, QString* error) {
    SQLite::Database* db = myDB();
    if (!db) {
        if (error) {
            *error = _openError;
        }
        return std::nullopt;
    }
    try {
        SQLite::Statement st(*db, sqlText.toStdString());
        sql::bindAll(st, values);
        Rows rows;
        while (st.executeStep()) {
            rows.append(sql::readRow(st));
        }
        return rows;
    } catch (const std::exception& e) {
        if (error) {
            *error = QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }
}

DbResult DBManager::transaction(const std::function<DbResult()>& body) {
    SQLite::Database* db = myDB();
    if (!db) {
        return DbResult::failure(_openError);
    }
    const bool nested = inTransaction();
    const QString savepoint = QStringLiteral("vl_sp_%1").arg(++_savepointDepth);
    const qsizetype pendingBefore = _pending.size();
    DbResult result;
    try {
        db->exec(nested ? ("SAVEPOINT " + savepoint).toStdString() : std::string("BEGIN TRANSACTION"));
        result = body();
        if (result.ok) {
            db->exec(nested ? ("RELEASE " + savepoint).toStdString() : std::string("COMMIT"));
        }
    } catch (const std::exception& e) {
        result = DbResult::failure(QString::fromUtf8(e.what()));
    }
    if (!result.ok) {
        try {
            if (nested) {
                db->exec(("ROLLBACK TO " + savepoint + "; RELEASE " + savepoint).toStdString());
                while (_pending.size() > pendingBefore) {
                    const DbChange c = _pending.takeLast();
                    _pendingKeys.remove({c.table, c.rowId});
                }
            } else if (inTransaction()) {
                db->exec("ROLLBACK");
            }
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("rollback failed: ") + QString::fromUtf8(e.what()));
        }
    }
    --_savepointDepth;
    flushChanges();
    return result;
}

bool DBManager::isColumn(const QString& table, const QString& column) {
    auto it = _columns.find(table);
    if (it == _columns.end()) {
        QSet<QString> names;
        if (sql::isPlainName(table)) {
            const auto rows = select(QStringLiteral("PRAGMA table_info(%1)").arg(table));
            for (const RowMap& r : rows.value_or(Rows{})) {
                names.insert(r.value(QStringLiteral("name")).toString());
            }
        }
        if (names.isEmpty()) {
            return false;  // unknown tables are not cached: they may be created later
        }
        it = _columns.insert(table, names);
    }
    return it->contains(column);
}

bool DBManager::isTableExits(const QString& table) {
    SQLite::Database* db = myDB();
    return db && SchemaMigration::isTableExits(*db, table);
}

QString DBManager::checkColumns(const QString& table, const QStringList& columns) {
    if (!sql::isPlainName(table) || !isTableExits(table)) {
        return QStringLiteral("no such table: ") + table;
    }
    for (const QString& c : columns) {
        if (!isColumn(table, c)) {
            return QStringLiteral("no such column: %1.%2").arg(table, c);
        }
    }
    return {};
}

}  // namespace vorlen::db
