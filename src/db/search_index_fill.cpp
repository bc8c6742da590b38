#include "db/search_index_fill.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <string>

#include "db/note_store_schema.h"
#include "db/sqlite_connection.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// After a slice that could not take the write lock (another process writes), the next waits this.
constexpr int kRetryMs = 50;
// A fill that keeps failing for other reasons stops for this open; the next open tries again.
constexpr int kMostFailures = 20;
// While rows are added the index merges its segments only in bounded steps of this many pages
// (one per slice), never all of a level at once on a commit: the index's own merges of a large
// level cost whole seconds in one turn. Its usual settings come back once it is merged.
constexpr int kMergePages = 32;
// The store's own checkpoints would copy the log into the file on one of the slices' commits,
// hundreds of milliseconds each: while the fill writes, a worker's connection checkpoints instead,
// after about this many slices, without waiting for the UI thread's readers or writer.
constexpr int kSlicesPerCheckpoint = 24;
constexpr int kUsualAutoCheckpoint = 1000;  // SQLite's default, in log pages
constexpr int kFillCrisisMerge = 1000;
constexpr int kUsualAutoMerge = 4;
constexpr int kUsualCrisisMerge = 16;

void setIndexOption(SQLite::Database& db, const char* option, int value) {
    SQLite::Statement st(db, "INSERT INTO note_search_index(note_search_index, rank) VALUES (?, ?)");
    st.bind(1, option);
    st.bind(2, value);
    st.exec();
}

/// One bounded merge step; false when the index had nothing left to merge.
bool mergeStep(SQLite::Database& db) {
    sqlite3* handle = db.getHandle();
    const int before = sqlite3_total_changes(handle);
    setIndexOption(db, "merge", kMergePages);
    // A step that merged anything counts more than the command's own row.
    return sqlite3_total_changes(handle) - before >= 2;
}

}  // namespace

void SearchIndexFill::markRowsToFill(SQLite::Database& db, bool indexWasThere, bool fillWasThere) {
    if (!indexWasThere) {
        db.exec(
            "INSERT OR REPLACE INTO note_search_fill (id, filled_to, fill_to) VALUES (1, 0, (SELECT "
            "coalesce(max(auto_id), 0) FROM TABLE_NOTE_LIST))");
    } else if (!fillWasThere) {
        // Before the fill was kept, an open indexed at once every row above the highest indexed one.
        db.exec(
            "INSERT OR REPLACE INTO note_search_fill (id, filled_to, fill_to) VALUES (1, coalesce((SELECT "
            "rowid FROM note_search_index ORDER BY rowid DESC LIMIT 1), 0), (SELECT coalesce(max(auto_id), "
            "0) FROM TABLE_NOTE_LIST))");
    }
    // A fill kept from an earlier open may have all its rows in and its merges still to finish: it
    // keeps its place until they are. A fill marked just now with no rows to add has nothing to do.
    if (!fillWasThere) {
        db.exec("DELETE FROM note_search_fill WHERE filled_to >= fill_to");
    }
}

bool SearchIndexFill::pending(SQLite::Database& db) {
    try {
        SQLite::Statement st(db, "SELECT count(*) FROM note_search_fill");
        return !st.executeStep() || st.getColumn(0).getInt64() != 0;
    } catch (const std::exception&) {
        return true;
    }
}

SearchIndexFill::SearchIndexFill(SqliteConnection& connection, QObject* parent)
    : QObject(parent), _connection(connection) {
    _timer.setInterval(0);
    connect(&_timer, &QTimer::timeout, this, &SearchIndexFill::turn);
}

SearchIndexFill::~SearchIndexFill() {
    stop();
    _checkpoint.waitForFinished();
}

bool SearchIndexFill::start() {
    if (running()) {
        return true;
    }
    SQLite::Database* db = _connection.database();
    if (!db) {
        return false;
    }
    try {
        SQLite::Statement range(*db, "SELECT filled_to, fill_to FROM note_search_fill WHERE id = 1");
        if (!range.executeStep()) {
            return false;
        }
        _progress.filled = range.getColumn(0).getInt64();
        _progress.total = range.getColumn(1).getInt64();
        setIndexOption(*db, "automerge", 0);
        setIndexOption(*db, "crisismerge", kFillCrisisMerge);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("search index fill: ") + QString::fromUtf8(e.what()));
        return false;
    }
    LogUtils::i(
        QStringLiteral("search index fill: rows up to %1 of %2").arg(_progress.filled).arg(_progress.total));
    sqlite3_wal_autocheckpoint(db->getHandle(), 0);
    _timer.setInterval(0);
    _timer.start();
    Q_EMIT progressed(_progress.filled, _progress.total);
    return true;
}

void SearchIndexFill::stop() {
    _timer.stop();
    if (SQLite::Database* db = _connection.database()) {
        sqlite3_wal_autocheckpoint(db->getHandle(), kUsualAutoCheckpoint);
    }
}

void SearchIndexFill::checkpointAside() {
    if (++_slicesSinceCheckpoint < kSlicesPerCheckpoint || _checkpoint.isRunning()) {
        return;
    }
    _slicesSinceCheckpoint = 0;
    _checkpoint = QtConcurrent::run([path = _connection.path().toStdString()] {
        try {
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            db.exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception& e) {
            // The store's own checkpoints come back at the fill's end.
            LogUtils::w(QStringLiteral("search index fill: checkpoint: ") + QString::fromUtf8(e.what()));
        }
    });
}

void SearchIndexFill::runToEnd() {
    if (!running() && !start()) {
        return;
    }
    _timer.stop();
    while (slice(1000)) {
    }
    stop();
    finish();
}

void SearchIndexFill::turn() {
    if (!slice(kSliceMs)) {
        stop();
        finish();
    } else {
        checkpointAside();
    }
}

void SearchIndexFill::finish() {
    SQLite::Database* db = _connection.database();
    if (db && !pending(*db)) {
        LogUtils::i(QStringLiteral("search index fill: done"));
        Q_EMIT finished();
    }
}

bool SearchIndexFill::slice(int budgetMs) {
    SQLite::Database* db = _connection.database();
    if (!db) {
        return false;
    }
    sqlite3* handle = db->getHandle();
    if (!sqlite3_get_autocommit(handle)) {
        return true;  // a transaction of the UI thread is open: the next turn
    }
    bool more = false;
    qint64 reached = _progress.filled;
    // The write lock is taken at once or the slice waits for a later turn: the UI thread never waits
    // on the busy timeout for it.
    sqlite3_busy_timeout(handle, 0);
    const Result<void> done = _connection.transaction([&]() -> Result<void> {
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        qint64 from = 0;
        qint64 to = 0;
        {
            SQLite::Statement range(*db, "SELECT filled_to, fill_to FROM note_search_fill WHERE id = 1");
            if (!range.executeStep()) {
                return Result<void>::success();
            }
            from = range.getColumn(0).getInt64();
            to = range.getColumn(1).getInt64();
        }
        qint64 last = to;
        if (from < to) {
            SQLite::Statement rows(
                *db, "SELECT auto_id, " + NoteStoreSchema::searchBodyOf("TABLE_NOTE_LIST").toStdString() +
                         " FROM TABLE_NOTE_LIST WHERE auto_id > ? AND auto_id <= ? ORDER BY "
                         "auto_id");
            rows.bind(1, int64_t(from));
            rows.bind(2, int64_t(to));
            SQLite::Statement add(*db, "INSERT INTO note_search_index(rowid, body) VALUES (?, ?)");
            QElapsedTimer clock;
            clock.start();
            while (rows.executeStep()) {
                const qint64 id = rows.getColumn(0).getInt64();
                add.bind(1, int64_t(id));
                add.bind(2, std::string(rows.getColumn(1).getText(), size_t(rows.getColumn(1).getBytes())));
                add.exec();
                add.reset();
                if (clock.elapsed() >= budgetMs) {
                    last = id;
                    break;
                }
            }
            SQLite::Statement mark(*db, "UPDATE note_search_fill SET filled_to = ? WHERE id = 1");
            mark.bind(1, int64_t(last));
            mark.exec();
        }
        const bool merged = mergeStep(*db);
        reached = last;
        if (last < to || merged) {
            more = true;
        } else {
            // Every row is in and the index is merged: its usual settings, and the fill is over.
            setIndexOption(*db, "automerge", kUsualAutoMerge);
            setIndexOption(*db, "crisismerge", kUsualCrisisMerge);
            db->exec("DELETE FROM note_search_fill");
        }
        return Result<void>::success();
    });
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    if (!done.ok()) {
        if (++_failures > kMostFailures) {
            LogUtils::e(QStringLiteral("search index fill stopped: ") + done.error().message);
            _failures = 0;
            return false;
        }
        _timer.setInterval(kRetryMs);
        return true;
    }
    _failures = 0;
    _timer.setInterval(0);
    _progress.filled = reached;
    if (more) {
        Q_EMIT progressed(_progress.filled, _progress.total);
    }
    return more;
}

}  // namespace vorlen::db
