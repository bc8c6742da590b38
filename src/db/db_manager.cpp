#include "db/db_manager.h"

#include <cstring>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include "foundation/local_log.h"

#include "db/note_count_schema.h"
#include "db/note_search_grams.h"
#include "db/note_store_schema.h"
#include "db/schema_migration.h"
#include "db/search_index_fill.h"
#include "db/search_index_fill_event.h"
#include "db/sql_util.h"
#include "db/sqlite_connection.h"
#include "db/store_writer_route.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"

namespace vorlen::db {

namespace {

// Each store's in-memory index of short search words, while its file is open (kept beside the
// store rather than in it, so that the store's header stays what its many users compile).
// Never destroyed: a store kept in a function's static (the process store) closes at exit after
// a table made later would already be gone.
QHash<const DBManager*, std::shared_ptr<NoteSearchGrams>>& searchGramsByStore() {
    static auto* grams = new QHash<const DBManager*, std::shared_ptr<NoteSearchGrams>>();
    return *grams;
}

DBManager*& currentStore() {
    static DBManager* store = nullptr;
    return store;
}

// On a writer thread every store runs on the writer's connection (StoreWriter).
SqliteConnection* routed() {
    StoreWriterRoute* route = StoreWriterRoute::current();
    return route ? route->connection : nullptr;
}

SqliteConnection* active(const std::shared_ptr<SqliteConnection>& own) {
    SqliteConnection* writer = routed();
    return writer ? writer : own.get();
}

}  // namespace

DBManager& DBManager::instance() {
    if (DBManager* store = currentStore()) {
        return *store;
    }
    return processStore();
}

DBManager& DBManager::processStore() {
    static DBManager store;
    return store;
}

void DBManager::setCurrent(DBManager* store) {
    currentStore() = store;
}

DBManager::DBManager(QString folder, const Environment* environment)
    : _folder(std::move(folder)), _runEnvironment(environment) {
    useEventBus();
    _newStoreHook = &DBManager::clearSafetyBoxKeys;
}

void DBManager::clearSafetyBoxKeys() {
    // A new store starts its safety-box pulls from the beginning.
    AppStorageUtil::removeLike(QStringLiteral("safetyBoxPullAlignTimeStorageKey"));
    AppStorageUtil::removeLike(QStringLiteral("safetyBoxStatusStorageKey"));
}

DBManager::~DBManager() {
    // Work handed to the writer thread runs through this store's calls.
    StoreWriterRoute::waitForWriters();
    close();
    if (currentStore() == this) {
        currentStore() = nullptr;
    }
}

DBManager::ChangeSilence::ChangeSilence(DBManager& store) : _store(store) {
    _store.connection().silence(1);
}

DBManager::ChangeSilence::~ChangeSilence() {
    _store.connection().silence(-1);
}

QVariantMap DBManager::changePayload(const DbChange& c) {
    static const char* kinds[] = {"insert", "update", "delete"};
    return {{QStringLiteral("kind"), QString::fromLatin1(kinds[int(c.kind)])},
            {QStringLiteral("table"), c.table},
            {QStringLiteral("rowId"), c.rowId}};
}

void DBManager::useEventBus() {
    setChangeListener([](const DbChange& c) { emitEvent(bus::dbDataChange, changePayload(c)); });
}

void DBManager::setChangeListener(DbChangeListener listener) {
    _listener = std::move(listener);
    if (_connection) {
        _connection->setChangeListener(_listener);
    }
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
    makeOwnerOnlyFolder(folder);
    return folder + QLatin1Char('/');
}

void DBManager::setEnvironment(const QString& environment) {
    _environment = environment;
}

QString DBManager::currentFilePath() const {
    // The run environment is read at each open, so that an environment switch (which closes
    // the store) reopens the new environment's file.
    const QString environment =
        !_environment.isEmpty()
            ? _environment
            : Environment::name((_runEnvironment ? *_runEnvironment : Environment::instance()).current());
    const QString folder = _folder.isEmpty() ? getDBHomePath() : _folder;
    return QDir(folder).filePath(fileNameForEnvironment(environment));
}

SqliteConnection& DBManager::connection() {
    if (SqliteConnection* writer = routed()) {
        return *writer;
    }
    if (!_connection) {
        // The store's own connection, shared with its typed view: its prepared statements and
        // change listener must not be closed or replaced by another holder of the file.
        _connection = std::make_shared<SqliteConnection>(QFileInfo(currentFilePath()).absoluteFilePath());
        _connection->setWatchedTables({QStringLiteral("TABLE_NOTE_LIST"), QStringLiteral("noteDrafts")});
        _connection->setChangeListener(_listener);
    }
    return *_connection;
}

qint64 DBManager::ownChanges() {
    SQLite::Database* db = myDB();
    return db ? qint64(sqlite3_total_changes64(db->getHandle())) : -1;
}

SQLite::Database* DBManager::myDB() {
    if (SqliteConnection* writer = routed()) {
        return writer->database();
    }
    if (!_db && !initDB()) {
        return nullptr;
    }
    return _db;
}

int DBManager::addCloseHook(std::function<void()> hook) {
    if (SqliteConnection* writer = routed()) {
        return writer->addCloseHook(std::move(hook));
    }
    const int id = ++_nextHookId;
    _closeHooks.emplace_back(id, std::move(hook));
    return id;
}

void DBManager::removeCloseHook(int id) {
    if (SqliteConnection* writer = routed()) {
        writer->removeCloseHook(id);
        return;
    }
    std::erase_if(_closeHooks, [id](const auto& entry) { return entry.first == id; });
}

void DBManager::close() {
    const auto hooks = _closeHooks;
    for (const auto& [id, hook] : hooks) {
        hook();
    }
    _searchIndexFill.reset();
    if (_connection) {
        _connection->setRowObserver({});
        _connection->close();
    }
    _connection.reset();
    searchGramsByStore().remove(this);
    _db = nullptr;
    _columns.clear();
    _filePath.clear();
}

bool DBManager::initDB() {
    if (_connection && _connection->path() != QFileInfo(currentFilePath()).absoluteFilePath()) {
        _searchIndexFill.reset();
        _connection->setRowObserver({});
        _connection.reset();
    }
    SqliteConnection& conn = connection();
    LogUtils::d("DBManager initDB path: " + QFileInfo(conn.path()).absolutePath());
    const Result<void> opened =
        conn.open([this](SQLite::Database& db, bool isNew) { return prepareSchema(db, isNew); });
    if (!opened.ok()) {
        _openError = opened.error().message;
        LogUtils::e("DBManager open failed: " + _openError);
        return false;
    }
    _db = conn.database();
    _filePath = conn.path();
    _openError.clear();
    auto grams = std::make_shared<NoteSearchGrams>(_filePath);
    searchGramsByStore().insert(this, grams);
    conn.setRowObserver([grams = grams.get()](const char* table, qint64 rowId) {
        if (std::strcmp(table, "TABLE_NOTE_LIST") == 0) {
            grams->rowWritten(rowId);
        }
    });
    startSearchIndexFill(grams);
    return true;
}

void DBManager::startSearchIndexFill(const std::shared_ptr<NoteSearchGrams>& grams) {
    _searchIndexFill.reset();
    if (!SearchIndexFill::workLeft(*_db)) {
        return;
    }
    _searchIndexFill = std::make_unique<SearchIndexFill>(*_connection);
    QObject::connect(_searchIndexFill.get(), &SearchIndexFill::progressed, [](qint64 filled, qint64 total) {
        emitEvent(searchIndexFillEvent,
                  QVariantMap{{QStringLiteral("filled"), filled}, {QStringLiteral("total"), total}});
    });
    QObject::connect(_searchIndexFill.get(), &SearchIndexFill::indexed, [weak = std::weak_ptr(grams)] {
        if (const auto g = weak.lock()) {
            g->searchIndexFilled();
        }
        emitEvent(searchIndexFillEvent, QVariantMap{{QStringLiteral("done"), true}});
    });
    if (!_searchIndexFill->start()) {
        LogUtils::w(QStringLiteral("DBManager: the search index waits for rows it cannot fill now"));
    }
}

Result<void> DBManager::prepareSchema(SQLite::Database& db, bool isNew) {
    db.exec("PRAGMA synchronous = NORMAL;");
    // 1 MiB of pages: the system's file cache holds the rest as fast. Bulk writes and slow reads
    // have connections of their own, and the start's counts read more than any cache would keep.
    db.exec("PRAGMA cache_size = -1024;");
    // Sorts and statement journals stay in memory: a full disk under a temporary file left the
    // connection failing every later write until it was reopened.
    db.exec("PRAGMA temp_store = MEMORY;");
    if (isNew && _newStoreHook) {
        _newStoreHook();
    }
    QString versionError;
    const std::optional<int> version = SchemaMigration::getDatabaseVersion(db, &versionError);
    if (!version) {
        return Result<void>::failure(ErrorCode::kStorage,
                                     QStringLiteral("Failed to get database version: ") + versionError);
    }
    if (*version < NoteStoreSchema::kVersion) {
        // The whole ladder and the stamp commit together: an interrupted migration leaves
        // the old version and the old schema, and the next open starts it again.
        db.exec("BEGIN IMMEDIATE");
        try {
            if (*version == 0) {
                SchemaMigration::onCreate(db);
            } else {
                const auto outcome = SchemaMigration::onUpgrade(db, *version, _migrationProbe);
                if (outcome.resetPullFourTwentySeven) {
                    _resetPull427 = true;
                }
            }
            SchemaMigration::setDatabaseVersion(db, NoteStoreSchema::kVersion);
            db.exec("COMMIT");
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
    } else {
        // A file at the current version (or a newer build's) may still lack a table: create the
        // missing ones, never alter the others.
        try {
            SchemaMigration::onCreate(db);
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("DBManager: creating a missing table failed: ") +
                        QString::fromUtf8(e.what()));
        }
    }
    try {
        if (NoteStoreSchema::dropSearchIndexMissingItsReplaceTrigger(db)) {
            LogUtils::i(QStringLiteral("DBManager: search index made again"));
        }
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("DBManager: search index check failed: ") + QString::fromUtf8(e.what()));
    }
    // The search index, its triggers and the rows it has still to be filled with are made together:
    // an open stopped midway leaves either none of them or all.
    const bool indexWasThere = SchemaMigration::isTableExits(db, QStringLiteral("note_search_index"));
    const bool fillWasThere = SchemaMigration::isTableExits(db, QStringLiteral("note_search_fill"));
    try {
        db.exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
        // Made one statement at a time, as before the fill was kept.
        LogUtils::e(QStringLiteral("DBManager: indexes made outside a transaction: ") +
                    QString::fromUtf8(e.what()));
    }
    try {
        NoteStoreSchema::dropStaleSearchTriggers(db);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("DBManager: search triggers kept: ") + QString::fromUtf8(e.what()));
    }
    for (const QString& index : NoteStoreSchema::indexStatements()) {
        // One index that cannot be made (its table missing or damaged) never stops the open.
        try {
            db.exec(index.toStdString());
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("DBManager: index skipped: ") + QString::fromUtf8(e.what()));
        }
    }
    try {
        if (SchemaMigration::isTableExits(db, QStringLiteral("note_search_index"))) {
            SearchIndexFill::markRowsToFill(db, indexWasThere, fillWasThere);
        }
        if (!sqlite3_get_autocommit(db.getHandle())) {
            db.exec("COMMIT");
        }
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("DBManager: search index not made: ") + QString::fromUtf8(e.what()));
        if (!sqlite3_get_autocommit(db.getHandle())) {
            db.exec("ROLLBACK");
        }
    }
    // The left panel's counters: without them (or before they are filled) it counts the rows.
    bool countersMade = NoteCountSchema::replaceStaleTriggers(db);
    for (const QString& statement : NoteCountSchema::statements()) {
        try {
            db.exec(statement.toStdString());
        } catch (const std::exception& e) {
            countersMade = false;
            LogUtils::e(QStringLiteral("DBManager: counters skipped: ") + QString::fromUtf8(e.what()));
        }
    }
    if (countersMade) {
        NoteCountSchema::fillIfNew(db);
    } else {
        try {
            db.exec("DELETE FROM note_counts WHERE userId = '' AND bucket = '#filled'");
        } catch (const std::exception&) {
            // no counters table at all: the panel counts the rows
        }
    }
    return Result<void>::success();
}

bool DBManager::inTransaction() const {
    const SqliteConnection* c = active(_connection);
    return c && c->inTransaction();
}

void DBManager::flushChanges() {
    if (SqliteConnection* c = active(_connection)) {
        c->flushChanges();
    }
}

int DBManager::changes() const {
    const SqliteConnection* c = active(_connection);
    return c ? c->changes() : 0;
}

qint64 DBManager::lastInsertRowId() const {
    const SqliteConnection* c = active(_connection);
    return c ? c->lastInsertRowId() : 0;
}

DbResult DBManager::execute(const QString& sql, const QVariantList& values) {
    SQLite::Database* db = myDB();
    if (!db) {
        return dbFailure(_openError);
    }
    DbResult result;
    try {
        SQLite::Statement st(*db, sql.toStdString());
        sql::bindAll(st, values);
        st.exec();
    } catch (const std::exception& e) {
        result = dbFailure(QString::fromUtf8(e.what()));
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
        const sql::ResultColumns columns = sql::resultColumns(st);
        Rows rows;
        while (st.executeStep()) {
            rows.append(sql::readRow(st, columns));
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
    if (!myDB()) {
        return dbFailure(_openError);
    }
    return active(_connection)->transaction(body);
}

bool DBManager::isColumn(const QString& table, const QString& column) {
    StoreWriterRoute* route = StoreWriterRoute::current();
    QHash<QString, QSet<QString>>& known = route ? route->columns : _columns;
    auto it = known.find(table);
    if (it == known.end()) {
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
        it = known.insert(table, names);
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

NoteSearchGrams* searchGramsOf(const DBManager& store) {
    return searchGramsByStore().value(&store).get();
}

}  // namespace vorlen::db
