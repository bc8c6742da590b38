/*
 * Opens one SQLite file with owner-only access and passes row changes to a listener through a
 * queue. open() makes the folder and file, sets the journal mode, runs the caller's prepare step
 * and only then installs the hooks. From there SQLite reports written rows to updateHook, which
 * merges them into _pending, and flushChanges empties that queue once no transaction is open.
 * _pending and _pendingKeys must change together, as the keys decide whether a row is already
 * queued.
 */
#include "db/sqlite_connection.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

Result<void> storageFailure(const QString& message) {
    return Result<void>::failure(ErrorCode::kStorage, message);
}

// SQLite would create a missing file with the process's default mode; creating it first
// keeps the notes of this user unreadable for others (the journal files take its mode).
bool createOwnerOnlyFile(const QString& path) {
    // NewOnly makes the open fail when the file exists, so true means that this call created it.
    // The file is left empty, which SQLite takes for a new database.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile);
}

// A file made by someone else between the check and the create keeps the mode they gave it;
// read or write for the group or others is taken away, the owner's own bits stay.
bool keepForTheOwnerOnly(const QString& path) {
    constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Mode 0644 becomes 0600 and 0750 becomes 0700, while 0600 returns early with no change.
    const QFileDevice::Permissions mode = QFile::permissions(path);
    if ((mode & kOthers) == 0) {
        return true;
    }
    return QFile::setPermissions(path, (mode & ~kOthers) | kOwnerFile);
}

std::function<void(const QString&)>& beforeCreateHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

}  // namespace

// A folder that already exists is accepted with the mode it has. Missing parents come from mkpath
// with the default mode; only the last folder is made with kOwnerFolder.
bool makeOwnerOnlyFolder(const QString& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    if (QFileInfo(cleaned).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(cleaned).absolutePath();
    if (parent != cleaned && !QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        return false;
    }
    return QDir().mkdir(cleaned, kOwnerFolder) || QFileInfo(cleaned).isDir();
}

void SqliteConnection::setBeforeCreateHook(std::function<void(const QString& path)> hook) {
    beforeCreateHook() = std::move(hook);
}

SqliteConnection::SqliteConnection(QString path) : _path(std::move(path)) {}

SqliteConnection::~SqliteConnection() {
    close();
}

// The key is the absolute path, so relative and absolute spellings of one file share an entry.
// Weak pointers keep no connection open; an expired entry is replaced.
std::shared_ptr<SqliteConnection> SqliteConnection::shared(const QString& path) {
    static QHash<QString, std::weak_ptr<SqliteConnection>> connections;
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto existing = connections.value(key).lock()) {
        return existing;
    }
    auto made = std::make_shared<SqliteConnection>(key);
    connections.insert(key, made);
    return made;
}

Result<void> SqliteConnection::open(const Prepare& prepare) {
    if (_db) {
        return Result<void>::success();
    }
    if (_path.isEmpty()) {
        return storageFailure(QStringLiteral("no store file given"));
    }
    if (!makeOwnerOnlyFolder(QFileInfo(_path).absolutePath())) {
        return storageFailure(QStringLiteral("cannot create the store folder"));
    }
    bool isNew = !QFileInfo::exists(_path);
    if (isNew) {
        // A copy: the hook may replace itself.
        if (const auto hook = beforeCreateHook()) {
            hook(_path);
        }
        if (!createOwnerOnlyFile(_path)) {
            // Another connection, thread or program made the file since the check: open theirs.
            // Its schema is theirs to create, so this open does not count as the first.
            if (!QFileInfo(_path).isFile()) {
                return storageFailure(QStringLiteral("cannot create the store file"));
            }
            if (!keepForTheOwnerOnly(_path)) {
                return storageFailure(QStringLiteral("cannot keep the store file for this user only"));
            }
            isNew = false;
        }
    }
    try {
        auto db = std::make_unique<SQLite::Database>(
            _path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
        db->exec("PRAGMA journal_mode = WAL;");
        if (prepare) {
            // Returning here destroys db, which closes the file, and _db stays null, so a later
            // open() tries again.
            if (Result<void> prepared = prepare(*db, isNew); !prepared.ok()) {
                return prepared;
            }
        }
        _db = std::move(db);
    } catch (const std::exception& e) {
        return storageFailure(QString::fromUtf8(e.what()));
    }
    // Installed after prepare, so rows written by schema work are neither queued nor shown to the
    // observer.
    installHooks();
    return Result<void>::success();
}

// Hooks run while _db still exists, because statements must be finalized before their database
// closes. They run on each call, also when nothing was opened.
void SqliteConnection::close() {
    // A copy: a hook may remove itself.
    const auto hooks = _closeHooks;
    for (const auto& [id, hook] : hooks) {
        hook();
    }
    _db.reset();
    _pending.clear();
    _pendingKeys.clear();
    _savepointDepth = 0;
}

int SqliteConnection::addCloseHook(std::function<void()> hook) {
    const int id = ++_nextHookId;
    _closeHooks.emplace_back(id, std::move(hook));
    return id;
}

void SqliteConnection::removeCloseHook(int id) {
    std::erase_if(_closeHooks, [id](const auto& entry) { return entry.first == id; });
}

void SqliteConnection::installHooks() {
    sqlite3_update_hook(_db->getHandle(), &SqliteConnection::updateHook, this);
    sqlite3_rollback_hook(_db->getHandle(), &SqliteConnection::rollbackHook, this);
}

// SQLite calls this in the middle of a statement, when the connection must not run other SQL, so
// it only records the change. The row observer is called from here and is under the same limit.
void SqliteConnection::updateHook(void* self, int op, const char*, const char* table, long long rowId) {
    auto* c = static_cast<SqliteConnection*>(self);
    if (c->_rowObserver) {
        c->_rowObserver(table, rowId);
    }
    if (c->_silence > 0) {
        return;
    }
    const QString name = QString::fromUtf8(table);
    if (!c->_watched.isEmpty() && !c->_watched.contains(name)) {
        return;
    }
    DbChange::Kind kind = DbChange::Kind::Update;
    if (op == SQLITE_INSERT) {
        kind = DbChange::Kind::Insert;
    } else if (op == SQLITE_DELETE) {
        kind = DbChange::Kind::Delete;
    }
    const QPair<QString, qint64> key{name, rowId};
    if (c->_pendingKeys.contains(key)) {
        // The queue is searched only for a row already known by its key. Insert then update of row
        // 7 leaves one Insert; update then delete leaves one Delete.
        for (auto& change : c->_pending) {
            if (change.table == name && change.rowId == rowId) {
                // An insert followed by updates is still one new row; a delete wins.
                if (kind == DbChange::Kind::Delete || change.kind != DbChange::Kind::Insert) {
                    change.kind = kind;
                }
            }
        }
        return;
    }
    c->_pendingKeys.insert(key);
    c->_pending.append({kind, name, rowId});
}

// SQLite calls this for a full rollback but not for ROLLBACK TO, so a failed savepoint trims the
// queue itself in transaction().
void SqliteConnection::rollbackHook(void* self) {
    auto* c = static_cast<SqliteConnection*>(self);
    c->_pending.clear();
    c->_pendingKeys.clear();
}

bool SqliteConnection::inTransaction() const {
    return _db && sqlite3_get_autocommit(_db->getHandle()) == 0;
}

// With five queued changes and kept = 3, the last two go, and their keys with them; a key left
// behind would make updateHook ignore a later write of that row.
void SqliteConnection::dropChangesAfter(qsizetype kept) {
    while (_pending.size() > kept) {
        const DbChange c = _pending.takeLast();
        _pendingKeys.remove({c.table, c.rowId});
    }
}

void SqliteConnection::flushChanges() {
    if (inTransaction() || _pending.isEmpty()) {
        return;
    }
    // The queue is emptied before the listener runs, so a listener that writes adds to a fresh
    // list instead of the one being walked.
    const QList<DbChange> changes = std::exchange(_pending, {});
    _pendingKeys.clear();
    if (!_listener) {
        return;
    }
    for (const DbChange& c : changes) {
        _listener(c);
    }
}

void SqliteConnection::announce(const QList<DbChange>& changes) const {
    if (!_listener) {
        return;
    }
    for (const DbChange& c : changes) {
        _listener(c);
    }
}

Result<void> SqliteConnection::transaction(const std::function<Result<void>()>& body) {
    if (!_db) {
        return storageFailure(QStringLiteral("the store is not open"));
    }
    SQLite::Database& db = *_db;
    const bool nested = inTransaction();
    // The counter gives each open level its own name: the outer call takes 1 and issues BEGIN, and
    // a call nested in it uses vl_sp_2.
    const std::string savepoint = "vl_sp_" + std::to_string(++_savepointDepth);
    const qsizetype pendingBefore = _pending.size();
    Result<void> result = Result<void>::success();
    try {
        // IMMEDIATE: the write lock is taken (or waited for) before the body reads, so what it
        // checks cannot change under it before its writes.
        db.exec(nested ? "SAVEPOINT " + savepoint : std::string("BEGIN IMMEDIATE"));
        result = body();
        if (result.ok()) {
            db.exec(nested ? "RELEASE " + savepoint : std::string("COMMIT"));
        }
    } catch (const std::exception& e) {
        result = storageFailure(QString::fromUtf8(e.what()));
    }
    if (!result.ok()) {
        try {
            if (nested) {
                // ROLLBACK TO undoes the work but keeps the savepoint open; RELEASE then removes
                // it. Entries queued before this level began stay in the queue.
                db.exec("ROLLBACK TO " + savepoint + "; RELEASE " + savepoint);
                dropChangesAfter(pendingBefore);
            } else if (inTransaction()) {
                // Reached only with a transaction still open: after a failed BEGIN, or when SQLite
                // has rolled back by itself, ROLLBACK would be an error.
                db.exec("ROLLBACK");
            }
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("rollback failed: ") + QString::fromUtf8(e.what()));
        }
        if (!nested) {
            // A body that failed without touching SQLite leaves nothing to roll back; its queued
            // changes still go.
            dropChangesAfter(0);
        }
    }
    --_savepointDepth;
    // At a nested level the outer transaction is still open, so this does nothing and the
    // outermost call announces the changes after its COMMIT.
    flushChanges();
    return result;
}

int SqliteConnection::changes() const {
    return _db ? sqlite3_changes(_db->getHandle()) : 0;
}

qint64 SqliteConnection::lastInsertRowId() const {
    return _db ? sqlite3_last_insert_rowid(_db->getHandle()) : 0;
}

}  // namespace vorlen::db
