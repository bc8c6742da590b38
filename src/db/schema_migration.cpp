/*
 * Brings an existing SQLite note database up to the current tables and columns. The upgrade
 * creates missing tables, then works down from the newest version threshold adding absent columns,
 * with data changes run at fixed points between, and folds duplicate notes last. Steps are chosen
 * by the version passed in; the upgrade neither reads nor writes the stored version, so the caller
 * has to do both. A failed change or a refused probe ends it with an exception, and no transaction
 * is opened here.
 */
#include "db/schema_migration.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QStringList>
#include "foundation/local_log.h"

#include "db/note_state_write_back.h"
#include "db/note_store_schema.h"

namespace vorlen::db {

namespace {

struct Column {
    const char* table;
    const char* name;
    const char* decl;
};

// One step of the ladder: runs when the stored version is below `below`.
struct Step {
    int below;
    std::vector<Column> columns;
};

// Newest first, as the ladder runs. Special steps (the cache table, the tag rebuild, the
// time conversion) sit in onUpgrade at their place.
const std::vector<Step>& columnSteps() {
    // A database at version 46 gets steps 52, 51, 50 and 47. A step above 52 also needs a wider
    // range in onUpgrade, whose first call starts at 52 and skips anything higher.
    static const std::vector<Step> steps = {
        {52, {{"TABLE_TAG_LIST", "sort", "INTEGER DEFAULT 0"}}},
        {51, {{"TABLE_NOTE_LIST", "file_summary_status", "INTEGER"}}},
        {50, {{"TABLE_NOTE_LIST", "skin", "TEXT"}}},
        {47, {{"TABLE_NOTE_LIST", "polish_status", "INTEGER"}}},
        {46, {{"TABLE_NOTE_LIST", "card_summary_status", "INTEGER"}}},
        {45,
         {{"TABLE_NOTE_LIST", "share_parse_task_status", "INTEGER"},
          {"TABLE_NOTE_LOCAL_DATA", "parseTag", "INTEGER"}}},
        {41, {{"TABLE_NOTE_LIST", "is_top", "INTEGER"}}},
        {40, {{"TABLE_NOTE_LIST", "encipher_status", "INTEGER"}}},
        {39, {{"TABLE_NOTE_FILE", "sort", "INTEGER"}}},
        {38, {{"TABLE_NOTE_LIST", "book_id", "INTEGER"}}},
        {37,
         {{"TABLE_NOTE_LIST", "collect_summary_type", "INTEGER"},
          {"TABLE_NOTE_LIST", "title", "TEXT"},
          {"TABLE_NOTE_LIST", "share_parse_status", "INTEGER"}}},
        {36,
         {{"TABLE_NOTE_LIST", "sound_type", "INTEGER"}, {"TABLE_NOTE_LIST", "summary_status", "INTEGER"}}},
        {34, {{"TABLE_NOTE_LIST", "convert_todo_status", "INTEGER"}}},
        {32,
         {{"TABLE_USERINFO_CATCH", "recycleBlockUpdateTime", "INTEGER"},
          {"TABLE_NOTE_LIST", "number_of_words", "INTEGER"},
          {"TABLE_NOTE_LIST", "secret_content", "TEXT"},
          {"TABLE_NOTE_LIST", "secret_attachment", "TEXT"},
          {"TABLE_NOTE_LIST", "nonce", "TEXT"},
          {"TABLE_NOTE_LIST", "is_vault", "INTEGER"},
          {"TABLE_USERINFO_CATCH", "safetyBoxBlockUpdateTime", "TEXT"}}},
        {30, {{"TABLE_NOTE_LIST", "folder_id", "INTEGER"}}},
        {29, {{"TABLE_USERINFO_CATCH", "archiveBlockUpdateTime", "INTEGER"}}},
        {28, {{"TABLE_NOTE_LIST", "is_archive", "INTEGER DEFAULT 0"}}},
        {25, {{"TABLE_NOTE_FILE", "size", "INTEGER DEFAULT 0"}}},
        {24, {{"TABLE_NOTE_LIST", "isParseTag", "INTEGER"}}},
        {21,
         {{"TABLE_NOTE_LIST", "voiceConvertText", "TEXT"},
          {"TABLE_NOTE_LIST", "polishState", "INTEGER"},
          {"TABLE_NOTE_LIST", "parent_id", "TEXT"}}},
        {20,
         {{"TABLE_NOTE_LIST", "isParse", "INTEGER"},
          {"TABLE_NOTE_LIST", "isShowParseFail", "INTEGER"},
          {"TABLE_AI_CHAT_DIALOGUE", "sync_network_state", "INTEGER"}}},
        {12,
         {{"TABLE_TAG_LIST", "action", "INTEGER"},
          {"TABLE_TAG_LIST", "original_name", "TEXT"},
          {"TABLE_TAG_LIST", "is_pinned", "INTEGER"},
          {"TABLE_TAG_LIST", "is_deleted", "INTEGER"},
          {"TABLE_TAG_LIST", "sendState", "INTEGER"},
          {"TABLE_NOTE_LIST", "isTranslationText", "INTEGER"}}},
    };
    return steps;
}

void exec(SQLite::Database& db, const QString& sql) {
    db.exec(sql.toStdString());
}

// SQLite refuses to add a column twice, so the check lets a step pass over one left by an earlier
// run or by a table onCreate has just made.
void addColumn(SQLite::Database& db, const Column& c) {
    const QString table = QString::fromLatin1(c.table);
    const QString name = QString::fromLatin1(c.name);
    if (!SchemaMigration::doesColumnExist(db, table, name)) {
        exec(db,
             QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, name, QString::fromLatin1(c.decl)));
    }
}

// An empty probe lets each step through. A refusal throws the same type as a failed statement, so
// a caller can handle both in one way.
void probeOrThrow(const std::function<bool(int)>& probe, int below) {
    if (probe && !probe(below)) {
        throw SQLite::Exception(QStringLiteral("migration step below %1 failed").arg(below).toStdString());
    }
}

// The list is empty for a table that doesn't exist, so doesColumnExist then answers false rather
// than failing.
QStringList columnNames(SQLite::Database& db, const QString& table) {
    QStringList names;
    SQLite::Statement st(db, QStringLiteral("PRAGMA table_info(%1)").arg(table).toStdString());
    while (st.executeStep()) {
        names.append(QString::fromStdString(st.getColumn("name").getString()));
    }
    return names;
}

// Runs the steps between two thresholds (inclusive upper, exclusive lower) for version v.
void runColumnSteps(SQLite::Database& db, int v, int from, int downTo,
                    const std::function<bool(int)>& probe) {
    for (const Step& s : columnSteps()) {
        // The upper end is included and the lower is not, so neighbouring calls don't run a step
        // twice: 45 is skipped by the call from 52 to 45 and taken by the one from 45 to 32. With
        // version 40 that second call runs steps 45 and 41.
        if (s.below > from || s.below <= downTo || v >= s.below) {
            continue;
        }
        probeOrThrow(probe, s.below);
        for (const Column& c : s.columns) {
            addColumn(db, c);
        }
    }
}

}  // namespace

// Nullopt means the read failed; 0 is a real answer, the value SQLite gives a database whose
// version was never set.
std::optional<int> SchemaMigration::getDatabaseVersion(SQLite::Database& db, QString* error) {
    try {
        SQLite::Statement st(db, "PRAGMA user_version;");
        if (!st.executeStep()) {
            return 0;
        }
        return st.getColumn(0).getInt();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("Failed to get database version: ") + QString::fromUtf8(e.what()));
        if (error) {
            *error = QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }
}

void SchemaMigration::setDatabaseVersion(SQLite::Database& db, int version) {
    exec(db, QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

bool SchemaMigration::isTableExits(SQLite::Database& db, const QString& table) {
    try {
        SQLite::Statement st(db, "SELECT * FROM sqlite_master WHERE type = 'table' AND name = ?;");
        st.bind(1, table.toStdString());
        return st.executeStep();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("Failed to check if table exists: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool SchemaMigration::doesColumnExist(SQLite::Database& db, const QString& table, const QString& column) {
    return columnNames(db, table).contains(column);
}

// Existing tables are left as they are; their new columns come from the steps in onUpgrade.
void SchemaMigration::onCreate(SQLite::Database& db) {
    for (const auto& [table, statement] : NoteStoreSchema::tableGroup()) {
        if (!isTableExits(db, table)) {
            exec(db, statement);
        }
    }
}

SchemaMigration::Outcome SchemaMigration::onUpgrade(SQLite::Database& db, int v,
                                                    const std::function<bool(int)>& probe) {
    Outcome out;
    // Comes before the steps because ALTER TABLE fails on a missing table.
    onCreate(db);
    runColumnSteps(db, v, 52, 45, probe);
    // Turns milliseconds into seconds: 1,700,000,000,000 becomes 1,700,000,000. Times already in
    // seconds are below the limit, so they stay as they are, also if the upgrade runs again.
    if (v < 46 && doesColumnExist(db, QStringLiteral("TABLE_NOTE_LIST"), QStringLiteral("update_time"))) {
        exec(db, QStringLiteral("UPDATE TABLE_NOTE_LIST SET update_time = update_time / 1000 "
                                "WHERE update_time > 10000000000;"));
    }
    runColumnSteps(db, v, 45, 32, probe);
    // Set for version 32 exactly, not for older ones; the flag is only reported to the caller.
    if (v == 32) {
        out.resetPullFourTwentySeven = true;
    }
    runColumnSteps(db, v, 32, 29, probe);
    // Threshold 30 has both a column step and this rebuild, so the probe is asked twice with 30.
    // Rows in the old cache table are dropped, not copied.
    if (v < 30) {
        probeOrThrow(probe, 30);
        exec(db, QStringLiteral("DROP TABLE IF EXISTS TABLE_FILE_CACHE"));
        exec(db, NoteStoreSchema::createStatement(QStringLiteral("TABLE_FILE_CACHE")));
    }
    runColumnSteps(db, v, 29, 16, probe);
    // Runs ahead of the step below 12, so that step checks its tag columns against the rebuilt
    // table.
    if (v < 16) {
        probeOrThrow(probe, 16);
        onUpgradeTagList(db);
    }
    runColumnSteps(db, v, 16, 0, probe);
    if (v < 53) {
        probeOrThrow(probe, 53);
        // Last, once every update time is in seconds.
        foldDuplicateNotes(db);
    }
    return out;
}

// Ranks the rows of each user and unique_id and deletes all but the first. Of rows with auto_id 4
// (time 500), 7 (time 300, pending) and 9 (time 900), row 7 stays; without it, row 9 would. The
// outer WHERE must test unique_id as well: rows where it is NULL are absent from the keep list and
// would otherwise be deleted.
int SchemaMigration::foldDuplicateNotes(SQLite::Database& db) {
    if (!isTableExits(db, QStringLiteral("TABLE_NOTE_LIST"))) {
        return 0;
    }
    // A pending change (not refused) outranks any copy, as a pull never replaces it; then the
    // newest update time; of equal rows the first stored.
    const QString sql =
        QStringLiteral(
            "DELETE FROM TABLE_NOTE_LIST WHERE unique_id IS NOT NULL AND auto_id NOT IN (SELECT auto_id FROM "
            "(SELECT auto_id, ROW_NUMBER() OVER (PARTITION BY userId, unique_id ORDER BY (noteStatus IS NOT "
            "NULL AND noteStatus != 0 AND %1) DESC, CAST(update_time AS INTEGER) DESC, auto_id ASC) AS rank "
            "FROM TABLE_NOTE_LIST WHERE unique_id IS NOT NULL) WHERE rank = 1)")
            .arg(QLatin1String(kNotRefusedSql));
    const int removed = db.exec(sql.toStdString());
    if (removed > 0) {
        LogUtils::w(QStringLiteral("one row per note: %1 duplicate rows folded").arg(removed));
    }
    // Has to follow the delete, as a unique index can't be built while duplicates remain. It runs
    // even when nothing was removed.
    exec(db, NoteStoreSchema::uniqueNoteIndex());
    return removed;
}

void SchemaMigration::onUpgradeTagList(SQLite::Database& db) {
    if (!isTableExits(db, QStringLiteral("TABLE_TAG_LIST"))) {
        return;
    }
    // The final table is today's, so pins, deletions, renames and sort survive; only the
    // columns both tables have are copied. A repeated (name, user) keeps its first row.
    exec(db, QStringLiteral("ALTER TABLE TABLE_TAG_LIST RENAME TO TABLE_TAG_LIST_backup"));
    // Possible only after the rename, which frees the table's name.
    exec(db, NoteStoreSchema::createStatement(QStringLiteral("TABLE_TAG_LIST")));
    const QStringList now = columnNames(db, QStringLiteral("TABLE_TAG_LIST"));
    QStringList common;
    // One list serves both sides of the INSERT, so each value lands in the column of the same name
    // even if the two tables order them differently.
    for (const QString& c : columnNames(db, QStringLiteral("TABLE_TAG_LIST_backup"))) {
        if (now.contains(c)) {
            common.append(c);
        }
    }
    const QString cols = common.join(QStringLiteral(", "));
    // Copying by ascending id makes the lowest id win when rows clash; OR IGNORE skips the later
    // ones instead of ending the upgrade.
    exec(db, QStringLiteral("INSERT OR IGNORE INTO TABLE_TAG_LIST (%1) SELECT %1 FROM TABLE_TAG_LIST_backup "
                            "ORDER BY id")
                 .arg(cols));
    exec(db, QStringLiteral("DROP TABLE TABLE_TAG_LIST_backup"));
}

}  // namespace vorlen::db
