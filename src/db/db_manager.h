#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "db/db_change.h"
#include "db/row_map.h"

namespace SQLite {
class Database;
}

namespace vorlen {
class Environment;
}

namespace vorlen::db {

/// Arguments of `DBManager::queryList` beyond the table; all optional.
struct QueryListArgs {
    QString searchTerm;
    QString likeString;  // the column searched with LIKE
    RowMap conditions;
    std::optional<QVariantList> orList;
    QString orParam;
    QString orderBy = QStringLiteral("create_time DESC,auto_id DESC");
    QString where;  // a fragment written by the calling code
};

class SqliteConnection;
class SearchIndexFill;
class NoteSearchGrams;

/// The note store: one SQLite connection to its file, opened on first use, shared by the
/// map-based row access here and the typed layer. Every value is bound; table and column
/// names must be the program's own (a key that is not a column of the table is refused).
/// Changes of note and draft rows are announced once per row after the statement, or after
/// COMMIT when inside a transaction.
class DBManager final {
public:
    /// The store of the current services object, else the process's own store (the data folder
    /// and the process's run environment).
    static DBManager& instance();
    /// Makes `store` the one `instance()` answers (nullptr: the process's own store again).
    static void setCurrent(DBManager* store);
    /// The process's own store: the data folder and the process's run environment.
    static DBManager& processStore();

    /// A store whose file is the run environment's file name in `folder`, chosen at each open
    /// from `environment` (the process's environment when nullptr). An empty folder is the data
    /// folder.
    explicit DBManager(QString folder = {}, const Environment* environment = nullptr);
    ~DBManager();

    /// The file name for a run environment ("release", "pre", anything else).
    [[nodiscard]] static QString fileNameForEnvironment(const QString& environment);
    /// The data folder ("tavo" under HOME, or a per-user folder when HOME is unset), created
    /// when missing; ends with a separator.
    [[nodiscard]] static QString getDBHomePath();

    /// Tools and benchmarks: names the environment whose file the next open takes, in place of
    /// the run environment's.
    void setEnvironment(const QString& environment);
    void setChangeListener(DbChangeListener listener);
    /// The default: each change is emitted as "dbDataChange" on the event bus with
    /// {kind: "insert"|"update"|"delete", table, rowId}.
    void useEventBus();
    [[nodiscard]] static QVariantMap changePayload(const DbChange& change);
    /// Runs once when the store file did not exist before the open (clears per-store caches).
    void setNewStoreHook(std::function<void()> hook) { _newStoreHook = std::move(hook); }
    /// The default hook: removes the safety-box pull-time and status keys of the key-value store.
    static void clearSafetyBoxKeys();

    /// The open connection, opening it on first use; nullptr when the open failed (the next
    /// call tries again; `lastOpenError` says why).
    SQLite::Database* myDB();
    [[nodiscard]] bool isOpen() const { return _db != nullptr; }
    /// The rows this thread's connection changed since it opened: a different figure later
    /// says it wrote meanwhile (-1 when it is not open).
    [[nodiscard]] qint64 ownChanges();
    [[nodiscard]] QString lastOpenError() const { return _openError; }
    [[nodiscard]] QString filePath() const { return _filePath; }
    /// Closes the connection (process end, tests). The next access opens the file again.
    void close();
    /// Runs before every close, so that holders of prepared statements can drop them; the id
    /// removes it again.
    int addCloseHook(std::function<void()> hook);
    void removeCloseHook(int id);
    /// The connection to the store file (created on first use, open or not).
    [[nodiscard]] SqliteConnection& connection();
    /// The fill of a search index made on this open for rows stored before it, while the store is
    /// open (done or not); nullptr when the open found the index whole.
    [[nodiscard]] SearchIndexFill* searchIndexFill() const { return _searchIndexFill.get(); }

    [[nodiscard]] bool resetPullFourTwentySeven() const { return _resetPull427; }
    void setResetPullFourTwentySeven(bool on) { _resetPull427 = on; }

    /// Test seam: called with each ladder threshold before its step; returning false fails it.
    void setMigrationProbe(std::function<bool(int)> probe) { _migrationProbe = std::move(probe); }
    [[nodiscard]] const std::function<bool(int)>& migrationProbe() const { return _migrationProbe; }

    // ---- plain statements (for other subsystems' own tables) ----
    DbResult execute(const QString& sql, const QVariantList& values = {});
    /// Rows of a select, or nothing on failure (error in `error` when given).
    std::optional<Rows> select(const QString& sql, const QVariantList& values = {}, QString* error = nullptr);
    /// Runs `body` inside one transaction (a savepoint when one is already open); rolled
    /// back when it fails. Never co_await inside `body`.
    DbResult transaction(const std::function<DbResult()>& body);
    /// Rows changed by the last statement.
    [[nodiscard]] int changes() const;
    [[nodiscard]] qint64 lastInsertRowId() const;

    // ---- map-based row access ----
    DbResult insert(const QString& table, const RowMap& row);
    DbResult insertList(const QString& table, const Rows& rows);
    DbResult insertNote(const QString& table, const RowMap& row);
    DbResult update(const QString& table, RowMap row, const QString& keyColumn);
    DbResult updateById(const QString& table, RowMap row);
    DbResult updateByFields(const QString& table, const RowMap& conditions, const RowMap& values);
    DbResult deleteRows(const QString& table, const RowMap& conditions);
    /// Every matching row; nothing when the statement failed.
    std::optional<Rows> findOne(const QString& table, const RowMap& conditions,
                                const RowMap& orCondition = {});
    /// Conditions whose list values become OR groups; empty on failure.
    Rows findOrcondition(const QString& table, const RowMap& conditions, const QString& orderBy = {},
                         const QString& sortStr = {});
    Rows queryList(const QString& table, const QueryListArgs& args = {});
    /// A program-written statement run as given (values bound, text never rewritten).
    /// Empty on failure.
    Rows selectSql(const QString& statement, const QVariantList& values = {});

    /// The clause and values of `findOrcondition`; nothing when a value is unusable.
    [[nodiscard]] static std::optional<QPair<QString, QVariantList>> getOrQueryString(
        const RowMap& conditions);
    /// Whether `column` is a column of `table` (names are cached per table).
    [[nodiscard]] bool isColumn(const QString& table, const QString& column);
    [[nodiscard]] bool isTableExits(const QString& table);
    /// Forgets cached column lists (after schema changes).
    void forgetColumns() { _columns.clear(); }

    /// While alive, changes through the store's connection are not announced (typed batch writes).
    class ChangeSilence final {
    public:
        explicit ChangeSilence(DBManager& store);
        ~ChangeSilence();
        ChangeSilence(const ChangeSilence&) = delete;
        ChangeSilence& operator=(const ChangeSilence&) = delete;

    private:
        DBManager& _store;
    };

    DBManager(const DBManager&) = delete;
    DBManager& operator=(const DBManager&) = delete;

private:
    bool initDB();
    [[nodiscard]] QString currentFilePath() const;
    Result<void> prepareSchema(SQLite::Database& db, bool isNew);
    void startSearchIndexFill(const std::shared_ptr<NoteSearchGrams>& grams);
    void flushChanges();
    [[nodiscard]] bool inTransaction() const;
    /// Refuses names that are not the table's columns; empty text when all are.
    QString checkColumns(const QString& table, const QStringList& columns);
    DbResult runWrite(const QString& sql, const QVariantList& values, bool ownTransaction);

    QString _folder;
    const Environment* _runEnvironment = nullptr;
    std::shared_ptr<SqliteConnection> _connection;
    std::unique_ptr<SearchIndexFill> _searchIndexFill;
    SQLite::Database* _db = nullptr;
    QString _environment;
    QString _filePath;
    QString _openError;
    bool _resetPull427 = false;
    DbChangeListener _listener;
    std::function<void()> _newStoreHook;
    std::function<bool(int)> _migrationProbe;
    std::vector<std::pair<int, std::function<void()>>> _closeHooks;
    int _nextHookId = 0;
    QHash<QString, QSet<QString>> _columns;
};

}  // namespace vorlen::db
