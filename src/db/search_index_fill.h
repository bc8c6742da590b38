#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace SQLite {
class Database;
}

namespace vorlen::db {

class SqliteConnection;

/// Fills the search index of a store made before it (or whose index was made again) with the rows
/// it lacks, in short transactions between the UI thread's turns, so that the window answers
/// meanwhile. The store keeps which rows still wait ("note_search_fill": those above `filled_to` up
/// to `fill_to`); the index triggers leave those rows alone and the fill reads each as it then is,
/// so a fill stopped or killed anywhere resumes on the next open with no row skipped or doubled.
/// Until it is done, searches read the rows themselves (the index is not asked).
///
/// The slices run on the store's own connection: the file has one connection per process for its
/// writes, a second writer would wait for the UI thread's writes (and they for it) through the busy
/// timeout, and one row's entry costs well under a frame. While they run, the index merges in
/// bounded steps and the log is checkpointed aside, so that no commit carries seconds of work.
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

    explicit SearchIndexFill(SqliteConnection& connection, QObject* parent = nullptr);
    ~SearchIndexFill() override;

    /// Starts the slices when rows wait; true when it started (or runs).
    bool start();
    /// Stops between two slices (the store closes); what is filled stays filled.
    void stop();
    [[nodiscard]] bool running() const { return _timer.isActive(); }
    [[nodiscard]] Progress progress() const { return _progress; }
    /// Runs the rest of the fill at once (tools and benchmarks).
    /// `finished` follows once no row waits (never when the fill failed).
    void runToEnd();
    /// The most time one slice spends adding rows before it merges and commits (which together
    /// cost a few times more).
    static constexpr int kSliceMs = 2;

Q_SIGNALS:
    void progressed(qint64 filled, qint64 total);
    void finished();

private:
    /// One slice in one transaction; false when the fill is over (done or failed for this open).
    bool slice(int budgetMs);
    void turn();
    /// Tells that the fill is over when no row waits any more.
    void finish();
    /// Now and then, the log copied into the file by a worker's connection.
    void checkpointAside();

    SqliteConnection& _connection;
    QTimer _timer;
    Progress _progress;
    int _failures = 0;
    int _slicesSinceCheckpoint = 0;
    QFuture<void> _checkpoint;
};

}  // namespace vorlen::db
