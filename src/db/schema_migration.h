#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace SQLite {
class Database;
}

namespace vorlen::db {

/// Brings a store of an older schema version to the current one in place, keeping its rows.
/// The ladder steps are guarded (a column is added only when missing), so a repeated run is
/// harmless. Errors are thrown as SQLite::Exception and end the migration.
class SchemaMigration final {
public:
    struct Outcome {
        bool resetPullFourTwentySeven = false;
    };

    /// PRAGMA user_version, or nothing when it cannot be read.
    [[nodiscard]] static std::optional<int> getDatabaseVersion(SQLite::Database& db,
                                                               QString* error = nullptr);
    static void setDatabaseVersion(SQLite::Database& db, int version);
    /// Creates every table of the schema that is missing.
    static void onCreate(SQLite::Database& db);
    /// The ladder for a stored version from 1 to 51; `probe` (tests) may fail a step.
    static Outcome onUpgrade(SQLite::Database& db, int version, const std::function<bool(int)>& probe = {});
    [[nodiscard]] static bool doesColumnExist(SQLite::Database& db, const QString& table,
                                              const QString& column);
    [[nodiscard]] static bool isTableExits(SQLite::Database& db, const QString& table);
    /// Rebuilds TABLE_TAG_LIST with UNIQUE(name, userId), keeping every column both tables have.
    static void onUpgradeTagList(SQLite::Database& db);
    /// One row per note: of the rows of one (userId, unique_id) a pending change stays, else the
    /// one with the newest update time (the first stored of equal times); nothing of the others
    /// is merged. Then the unique index. The number of rows removed.
    static int foldDuplicateNotes(SQLite::Database& db);
};

}  // namespace vorlen::db
