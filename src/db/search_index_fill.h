#pragma once

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <memory>

namespace SQLite {
class Database;
}

namespace vorlen::db {

class SqliteConnection;

/// Fills the search index of a store made before it (or whose index was made again) with the rows
/// it lacks, in short transactions, so that the window answers meanwhile. The store keeps which
/// rows still wait ("note_search_fill": those above `filled_to` up to `fill_to`); the index
/// triggers leave those rows alone and the fill reads each as it then is, so a fill stopped or
/// killed anywhere resumes on the next open with no row skipped or doubled. Until every row is in,
/// searches read the rows themselves (the index is not asked); after, the fill may run on with the
/// index's merges alone (the row stays, with `filled_to` at `fill_to`, until they are over).
///
/// The slices run one at a time on the process's writer thread, on a connection of the fill's own
/// to the store's file: the UI thread does none of the index work. A write of the store's
/// connection that finds the fill holding the file's write lock has the fill's transaction given
/// up (rolled back, its work done again later), so it waits for little more than a rollback or a
/// COMMIT. Each slice is handed over only once the last one has reported on the UI thread, so a UI
/// thread busy with a write is not raced by the next slice. While they run, the index merges in
/// bounded steps of its own transactions and the log is copied into the file on the writer thread,
/// so that no commit of the UI thread carries the fill's checkpoints.
class SearchIndexFill final : public QObject {
    Q_OBJECT

public:
    /// How far the fill is, in row ids (the ids are dense enough for a share, and cost no count).
    struct Progress {
        qint64 filled = 0;  // the rows up to this id are indexed
        qint64 total = 0;   // the highest id the fill reads
    };

    /// After the index statements of an open, in their transaction: a new index is to be filled with
    /// every row there is; an index from before the fill was kept has every row up to its highest.
    static void markRowsToFill(SQLite::Database& db, bool indexWasThere, bool fillWasThere);
    /// Whether rows still wait for the fill (true when the store cannot say: the index is not asked).
    [[nodiscard]] static bool pending(SQLite::Database& db);
    /// Whether the fill has anything left: rows, or the merges of an index that holds them all.
    [[nodiscard]] static bool workLeft(SQLite::Database& db);

    explicit SearchIndexFill(SqliteConnection& connection, QObject* parent = nullptr);
    ~SearchIndexFill() override;

    /// Starts the slices when rows wait; true when it started (or runs).
    bool start();
    /// Stops after the slice under way, which it waits for (the store closes, or a caller reads
    /// the store as the fill left it); what is filled stays filled.
    void stop();
    [[nodiscard]] bool running() const { return _running; }
    /// Rows still wait (the fill may run on after, merging the index while searches use it).
    [[nodiscard]] bool indexing() const { return _running && _progress.filled < _progress.total; }
    [[nodiscard]] Progress progress() const { return _progress; }
    /// How much note text one slice adds (at least one note) before its merge step and commit:
    /// a few milliseconds of the index's work, the most a write of the UI thread waits for.
    static constexpr size_t kSliceBytes = 8192;

    /// The writer thread's side: its connection and what it keeps between slices.
    struct Worker;
    /// What one slice did.
    struct Outcome {
        bool ok = false;
        bool more = false;     // rows or merges remain
        bool rowsIn = false;   // every row is in the index
        bool gaveWay = false;  // a transaction was given up for a write of the store
        qint64 reached = 0;    // rows up to this id are indexed
        QString error;
    };

Q_SIGNALS:
    void progressed(qint64 filled, qint64 total);
    /// Every row is in the index: searches may ask it (its merges may still go on).
    void indexed();
    void finished();

private:
    void handOver();
    void reported(const Outcome& outcome, quint64 run);
    /// The store's own checkpoints and lock waits back (the fill is over or stopped).
    void restoreConnection();

    SqliteConnection& _connection;
    std::shared_ptr<Worker> _worker;
    QFuture<Outcome> _inFlight;
    QTimer _retry;
    Progress _progress;
    bool _running = false;
    bool _sliceOut = false;
    quint64 _run = 0;  // moves on every start and stop: a report of an earlier run is not followed
    int _failures = 0;
};

}  // namespace vorlen::db
