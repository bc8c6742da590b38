#include "db/note_store_reader.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "db/db_manager.h"
#include "db/sql_util.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// What a piece freed goes back to the system: the worker's own heap arena would otherwise keep
// it, and the process's resident set would grow by the largest piece it ever ran.
void releaseFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

NoteStoreReader::NoteStoreReader(DBManager& store) : _store(store) {
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

NoteStoreReader::~NoteStoreReader() {
    _pool.waitForDone();
}

QString NoteStoreReader::storePath() const {
    return _store.myDB() ? _store.filePath() : QString();
}

bool NoteStoreReader::onConnection(const QString& path, const std::function<void(SQLite::Database&)>& body) {
    if (path.isEmpty()) {
        return false;
    }
    try {
        {
            SQLite::Database connection(path.toStdString(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
            // The reader's statements walk whole indexes once: a cache would only hold pages the
            // system's file cache holds as well. A small one keeps the counts' distinct sets
            // (the temporary b-trees of COUNT(DISTINCT ...)) out of the heap too.
            connection.exec("PRAGMA cache_size = -256;");
            body(connection);
        }
        releaseFreedHeap();
        return true;
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("store reader: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QFuture<std::optional<qint64>> NoteStoreReader::total(NoteListSql statement) {
    return QtConcurrent::run(
        &_pool, [path = storePath(), statement = std::move(statement)]() -> std::optional<qint64> {
            std::optional<qint64> out;
            (void)onConnection(path, [&](SQLite::Database& connection) {
                SQLite::Statement query(connection, statement.sql.toStdString());
                sql::bindAll(query, statement.values);
                out = query.executeStep() ? query.getColumn("total").getInt64() : 0;
            });
            return out;
        });
}

}  // namespace vorlen::db
