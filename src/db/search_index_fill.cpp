#include "db/search_index_fill.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/note_store_schema.h"
#include "db/sqlite_connection.h"
#include "db/store_writer_route.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

// A slice waits this long at most for the file's write lock (another connection writes), and
// is handed over again this much later, so that other work of the writer thread goes first.
constexpr int kLockWaitMs = 100;
constexpr int kRetryMs = 50;
// A fill that keeps failing for other reasons stops for this open; the next open tries again.
constexpr int kMostFailures = 20;
// While rows are added the index merges its segments only in bounded steps of this many pages
// (one per slice), never all of a level at once on a commit: the index's own merges of a large
// level cost whole seconds in one transaction. Its usual settings come back once it is merged.
constexpr int kMergePages = 32;
// How often (in virtual machine steps, of the index's own statements too) a transaction of the
// fill asks whether a write of the store waits for it.
constexpr int kYieldOps = 64;
constexpr int kMostMergeSkips = 32;
constexpr int kUsualAutoCheckpoint = 1000;  // SQLite's default, in log pages
// The fill's log is copied into the file once this long. The first commit after a full copy
// starts the log again and syncs its header, with the write lock held (a write of the UI thread
// waits for that sync): a longer log starts again less often.
constexpr int kFillCheckpointPages = 8192;
constexpr int kFillCrisisMerge = 1000;
constexpr int kUsualAutoMerge = 4;
constexpr int kUsualCrisisMerge = 16;

void setIndexOption(SQLite::Database& db, const char* option, int value) {
    SQLite::Statement st(db, "INSERT INTO note_search_index(note_search_index, rank) VALUES (?, ?)");
    st.bind(1, option);
    st.bind(2, value);
    st.exec();
}

}  // namespace

struct SearchIndexFill::Worker {
    std::string path;
    std::unique_ptr<SQLite::Database> db;
    /// Set by `stop`: a slice waiting for the write lock gives up at once.
    std::atomic<bool> cancelled{false};
    /// Set by the store's connection while one of its writes waits for the file's write lock: the
    /// slice's transaction under way is given up (rolled back) and the write goes first.
    std::atomic<bool> giveWay{false};
    bool optionsSet = false;
    // Whether the statement under way may be given up (never a COMMIT), and the connection then:
    // a waiting write interrupts it, since the progress handler alone is asked only at the loops
    // of a statement, not within the index's short ones of a merge step.
    bool yielding = false;
    std::mutex yieldLock;
    sqlite3* interruptible = nullptr;

    void mayInterrupt(sqlite3* handle) {
        std::lock_guard<std::mutex> hold(yieldLock);
        yielding = handle != nullptr;
        interruptible = handle;
    }
    void interrupt() {
        std::lock_guard<std::mutex> hold(yieldLock);
        if (interruptible) {
            sqlite3_interrupt(interruptible);
        }
    }
    // A merge step given up for a write is tried again only after this many slices of rows: its
    // term's entries are larger than the gaps between the writes, and the lower levels go on.
    int mergeSkips = 0;
    int mergeBackoff = 0;

    int logPages = 0;  // the log's length after the last commit

    static int logged(void* self, sqlite3*, const char*, int pages) {
        static_cast<Worker*>(self)->logPages = pages;
        return SQLITE_OK;
    }

    static int busy(void* self, int tries) {
        auto* w = static_cast<Worker*>(self);
        if (w->cancelled.load() || tries >= kLockWaitMs) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }

    static int progress(void* self) {
        auto* w = static_cast<Worker*>(self);
        return w->yielding && w->giveWay.load(std::memory_order_relaxed) ? 1 : 0;
    }

    SQLite::Database& open() {
        if (!db) {
            db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
            sqlite3_busy_handler(db->getHandle(), &Worker::busy, this);
            // In place of SQLite's own checkpoints on commit: run by `slice` after its commit.
            sqlite3_wal_hook(db->getHandle(), &Worker::logged, this);
            sqlite3_progress_handler(db->getHandle(), kYieldOps, &Worker::progress, this);
            // As the store's own connection: the log is synced by its checkpoints, which run here.
            db->exec("PRAGMA synchronous = NORMAL;");
            db->exec("PRAGMA temp_store = MEMORY;");
            // A small cache: a merge step's pages go to the log as it runs (where it can still be
            // given up), so that its COMMIT, which a write waits for, has little left to write.
            db->exec("PRAGMA cache_size = -2048;");
            optionsSet = false;
        }
        return *db;
    }

    struct Batch {
        qint64 from = 0;
        qint64 to = 0;
        qint64 last = 0;  // the rows up to this id are in the batch
        std::vector<std::pair<qint64, std::string>> rows;
    };

    /// The rows of the next slice as the transaction's snapshot holds them; false when nothing waits.
    static bool readBatch(SQLite::Database& d, Batch& b) {
        b = Batch{};
        {
            SQLite::Statement range(d, "SELECT filled_to, fill_to FROM note_search_fill WHERE id = 1");
            if (!range.executeStep()) {
                return false;
            }
            b.from = range.getColumn(0).getInt64();
            b.to = range.getColumn(1).getInt64();
        }
        b.last = b.to;
        if (b.from >= b.to) {
            return true;
        }
        SQLite::Statement rows(
            d, "SELECT auto_id, " + NoteStoreSchema::searchBodyOf("TABLE_NOTE_LIST").toStdString() +
                   " FROM TABLE_NOTE_LIST WHERE auto_id > ? AND auto_id <= ? ORDER BY auto_id");
        rows.bind(1, int64_t(b.from));
        rows.bind(2, int64_t(b.to));
        size_t bytes = 0;
        while (rows.executeStep()) {
            const qint64 id = rows.getColumn(0).getInt64();
            b.rows.emplace_back(
                id, std::string(rows.getColumn(1).getText(), size_t(rows.getColumn(1).getBytes())));
            bytes += b.rows.back().second.size();
            if (bytes >= kSliceBytes) {
                b.last = id;
                break;
            }
        }
        return true;
    }

    /// The batch's rows into the index and the fill's new place.
    void writeBatch(SQLite::Database& d, const Batch& b) {
        // The first write: where the snapshot is older than the file, it fails here, before any work.
        if (b.from < b.to) {
            SQLite::Statement mark(d, "UPDATE note_search_fill SET filled_to = ? WHERE id = 1");
            mark.bind(1, int64_t(b.last));
            mark.exec();
        }
        if (!optionsSet) {
            setIndexOption(d, "automerge", 0);
            setIndexOption(d, "crisismerge", kFillCrisisMerge);
        }
        if (!b.rows.empty()) {
            SQLite::Statement add(d, "INSERT INTO note_search_index(rowid, body) VALUES (?, ?)");
            for (const auto& [id, body] : b.rows) {
                add.bind(1, int64_t(id));
                add.bind(2, body);
                add.exec();
                add.reset();
            }
        }
    }

    static bool lockRefused(const SQLite::Exception& e) { return (e.getErrorCode() & 0xff) == SQLITE_BUSY; }
    static bool gaveWay(const SQLite::Exception& e) { return (e.getErrorCode() & 0xff) == SQLITE_INTERRUPT; }

    static void rollBackIfOpen(SQLite::Database& d) {
        for (int tries = 0; tries < 2 && !sqlite3_get_autocommit(d.getHandle()); ++tries) {
            try {
                d.exec("ROLLBACK");
            } catch (const std::exception&) {
                // An interrupt that landed as the body ended fails one statement: tried again.
            }
        }
        if (!sqlite3_get_autocommit(d.getHandle())) {
            // Never left holding the write lock: `slice` closes the connection, which rolls back.
            throw std::runtime_error("the fill's transaction could not be rolled back");
        }
    }

    /// One transaction whose statements a waiting write of the store's connection may give up
    /// (it is then rolled back whole; its COMMIT never is): false when it was given up.
    template <typename Body>
    bool transaction(SQLite::Database& d, const char* begin, Body body) {
        d.exec(begin);
        try {
            mayInterrupt(d.getHandle());
            body();
            mayInterrupt(nullptr);
            d.exec("COMMIT");
        } catch (const SQLite::Exception& e) {
            mayInterrupt(nullptr);
            rollBackIfOpen(d);
            if (gaveWay(e)) {
                return false;
            }
            throw;
        } catch (...) {
            mayInterrupt(nullptr);
            rollBackIfOpen(d);
            throw;
        }
        return true;
    }

    /// The next rows in one transaction. They are read before it takes the file's write lock (a
    /// read that waits on the disk then holds up no write of the UI thread); when the file changed
    /// meanwhile, they are read again under the lock. False when the transaction was given up.
    bool addRows(SQLite::Database& d, Batch& batch, bool& kept) {
        bool wrote = false;
        try {
            wrote = transaction(d, "BEGIN", [&] {
                kept = readBatch(d, batch);
                if (kept) {
                    writeBatch(d, batch);
                }
            });
        } catch (const SQLite::Exception& e) {
            if (!lockRefused(e)) {
                throw;
            }
            wrote = transaction(d, "BEGIN IMMEDIATE", [&] {
                kept = readBatch(d, batch);
                if (kept) {
                    writeBatch(d, batch);
                }
            });
        }
        if (wrote) {
            optionsSet = true;
        }
        return wrote;
    }

    enum class Merge { Merged, Nothing, GaveWay, Refused };
    /// One bounded merge step in its own transaction (refused: another connection kept the lock).
    Merge mergeStep(SQLite::Database& d) {
        bool merged = false;
        try {
            const bool done = transaction(d, "BEGIN IMMEDIATE", [&] {
                sqlite3* handle = d.getHandle();
                const int before = sqlite3_total_changes(handle);
                setIndexOption(d, "merge", kMergePages);
                // A step that merged anything counts more than the command's own row.
                merged = sqlite3_total_changes(handle) - before >= 2;
            });
            if (!done) {
                return Merge::GaveWay;
            }
        } catch (const SQLite::Exception& e) {
            if (!lockRefused(e)) {
                throw;
            }
            return Merge::Refused;
        }
        return merged ? Merge::Merged : Merge::Nothing;
    }

    /// Every row is in and the index is merged: its usual settings, and the fill is over. False
    /// when it is to be tried again.
    bool end(SQLite::Database& d) {
        try {
            return transaction(d, "BEGIN IMMEDIATE", [&] {
                setIndexOption(d, "automerge", kUsualAutoMerge);
                setIndexOption(d, "crisismerge", kUsualCrisisMerge);
                d.exec("DELETE FROM note_search_fill");
            });
        } catch (const SQLite::Exception& e) {
            if (!lockRefused(e)) {
                throw;
            }
            return false;
        }
    }

    /// One slice on the writer thread: the next rows, then one merge step, each its own
    /// transaction; once every row is in, the merge steps alone until nothing is left to merge.
    Outcome slice() {
        Outcome out;
        try {
            SQLite::Database& d = open();
            Batch batch;
            bool kept = false;
            if (!addRows(d, batch, kept)) {
                out.ok = true;
                out.more = true;
                out.gaveWay = true;
                return out;
            }
            out.ok = true;
            checkpoint(d);
            if (!kept) {
                return out;  // the fill's row is gone: nothing is left to do
            }
            out.reached = batch.last;
            out.rowsIn = batch.last >= batch.to;
            out.more = true;
            if (giveWay.load()) {
                return out;  // a write waits already: the merge step after it
            }
            if (!out.rowsIn && mergeSkips > 0) {
                --mergeSkips;
                return out;
            }
            switch (mergeStep(d)) {
                case Merge::Merged:
                    mergeBackoff = 0;
                    break;
                case Merge::GaveWay:
                    mergeBackoff = std::min(kMostMergeSkips, std::max(1, mergeBackoff * 2));
                    mergeSkips = mergeBackoff;
                    out.gaveWay = true;
                    break;
                case Merge::Refused:
                    out.gaveWay = true;
                    break;
                case Merge::Nothing:
                    if (out.rowsIn) {
                        out.more = !end(d);
                        out.gaveWay = out.more;
                    }
                    break;
            }
            checkpoint(d);
        } catch (const std::exception& e) {
            out = Outcome{};
            out.error = QString::fromUtf8(e.what());
            if (db && !sqlite3_get_autocommit(db->getHandle())) {
                db.reset();
            }
            optionsSet = false;
        }
        return out;
    }

    void checkpoint(SQLite::Database& d) {
        if (logPages >= kFillCheckpointPages) {
            // After the commit, with no lock of the file held: the UI thread's writes go on.
            sqlite3_wal_checkpoint_v2(d.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            logPages = 0;
        }
    }
};

namespace {

// The store's connection while the fill runs: it waits for the write lock as with its usual
// timeout, polling every millisecond, and has the fill's transaction under way given up.
int storeWaits(void* worker, int tries) {
    auto* w = static_cast<SearchIndexFill::Worker*>(worker);
    w->giveWay.store(true);
    w->interrupt();
    if (tries >= SqliteConnection::kBusyTimeoutMs) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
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
        SQLite::Statement st(db, "SELECT count(*) FROM note_search_fill WHERE filled_to < fill_to");
        return !st.executeStep() || st.getColumn(0).getInt64() != 0;
    } catch (const std::exception&) {
        return true;
    }
}

bool SearchIndexFill::workLeft(SQLite::Database& db) {
    try {
        SQLite::Statement st(db, "SELECT count(*) FROM note_search_fill");
        return !st.executeStep() || st.getColumn(0).getInt64() != 0;
    } catch (const std::exception&) {
        return true;
    }
}

SearchIndexFill::SearchIndexFill(SqliteConnection& connection, QObject* parent)
    : QObject(parent), _connection(connection), _worker(std::make_shared<Worker>()) {
    _worker->path = connection.path().toStdString();
    _retry.setSingleShot(true);
    _retry.setInterval(kRetryMs);
    connect(&_retry, &QTimer::timeout, this, &SearchIndexFill::handOver);
}

SearchIndexFill::~SearchIndexFill() {
    _running = false;
    ++_run;
    _retry.stop();
    _worker->cancelled = true;
    _worker->giveWay = true;
    // The slice under way ends before its connection and this object go; its report, posted to
    // this object, goes with it.
    _inFlight.waitForFinished();
    _worker->db.reset();
    restoreConnection();
}

bool SearchIndexFill::start() {
    if (_running) {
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
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("search index fill: ") + QString::fromUtf8(e.what()));
        return false;
    }
    LogUtils::i(
        QStringLiteral("search index fill: rows up to %1 of %2").arg(_progress.filled).arg(_progress.total));
    // The fill's log pages are copied into the file by the writer thread's connection: a commit
    // of the UI thread never runs a checkpoint of them.
    sqlite3_wal_autocheckpoint(db->getHandle(), 0);
    // A write of the store's connection that finds the fill holding the write lock has it let go.
    sqlite3_busy_handler(db->getHandle(), &storeWaits, _worker.get());
    _running = true;
    ++_run;
    _failures = 0;
    _worker->cancelled = false;
    handOver();
    Q_EMIT progressed(_progress.filled, _progress.total);
    if (_progress.filled >= _progress.total) {
        Q_EMIT indexed();  // an earlier open put every row in: the merges are left
    }
    return true;
}

void SearchIndexFill::stop() {
    if (!_running) {
        return;
    }
    _running = false;
    ++_run;
    _retry.stop();
    _worker->cancelled = true;
    _worker->giveWay = true;  // the slice under way lets go rather than finish its step
    _inFlight.waitForFinished();
    const bool wasIndexing = _progress.filled < _progress.total;
    bool over = false;
    bool rowsIn = false;
    if (_inFlight.isValid() && _inFlight.resultCount() > 0) {
        const Outcome last = _inFlight.result();
        if (last.ok) {
            _progress.filled = std::max(_progress.filled, last.reached);
            over = !last.more;
            rowsIn = last.rowsIn;
        }
    }
    _inFlight = {};
    restoreConnection();
    if (wasIndexing && (rowsIn || over)) {
        _progress.filled = _progress.total;
        Q_EMIT indexed();
    }
    if (over) {
        LogUtils::i(QStringLiteral("search index fill: done"));
        Q_EMIT finished();
    }
}

void SearchIndexFill::restoreConnection() {
    if (SQLite::Database* db = _connection.database()) {
        sqlite3_wal_autocheckpoint(db->getHandle(), kUsualAutoCheckpoint);
        sqlite3_busy_timeout(db->getHandle(), SqliteConnection::kBusyTimeoutMs);
    }
}

void SearchIndexFill::handOver() {
    if (!_running) {
        return;
    }
    const quint64 run = _run;
    // The UI thread hands a slice over between its own writes: none of them waits now.
    _worker->giveWay = false;
    _inFlight = QtConcurrent::run(&StoreWriterRoute::writers(), [this, worker = _worker, run] {
        Outcome outcome = worker->slice();
        // This object waits for the slice before it goes, and a report posted to it goes with it.
        QMetaObject::invokeMethod(
            this, [this, outcome, run] { reported(outcome, run); }, Qt::QueuedConnection);
        return outcome;
    });
}

void SearchIndexFill::reported(const Outcome& outcome, quint64 run) {
    if (run != _run || !_running) {
        return;  // stopped since: `stop` took its outcome
    }
    _inFlight = {};
    if (!outcome.ok) {
        if (++_failures > kMostFailures) {
            LogUtils::e(QStringLiteral("search index fill stopped: ") + outcome.error);
            _failures = 0;
            _running = false;
            restoreConnection();
            return;
        }
        _retry.start();
        return;
    }
    _failures = 0;
    const bool wasIndexing = _progress.filled < _progress.total;
    if (outcome.reached > _progress.filled) {
        _progress.filled = std::min(outcome.reached, _progress.total);
    }
    if (outcome.more) {
        if (wasIndexing && outcome.rowsIn) {
            _progress.filled = _progress.total;
            Q_EMIT progressed(_progress.filled, _progress.total);
            Q_EMIT indexed();
        } else if (wasIndexing) {
            Q_EMIT progressed(_progress.filled, _progress.total);
        }
        // A merge step given up for a write of the store is tried again a little later: at once,
        // it would be given up for the next one of a run of writes.
        if (outcome.gaveWay && !wasIndexing) {
            _retry.start();
        } else {
            handOver();
        }
        return;
    }
    _progress.filled = _progress.total;
    _running = false;
    // No slice is under way: the fill's connection closes here, before the store's.
    _worker->db.reset();
    restoreConnection();
    if (wasIndexing) {
        Q_EMIT indexed();
    }
    LogUtils::i(QStringLiteral("search index fill: done"));
    Q_EMIT finished();
}

}  // namespace vorlen::db
