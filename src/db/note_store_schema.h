#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace SQLite {
class Database;
}

namespace vorlen::db {

/// The note store's file format: the CREATE statements of its tables in creation order, and
/// the indexes the list queries and unique-id look-ups need.
class NoteStoreSchema final {
public:
    using Entry = QPair<QString, QString>;  // table name, CREATE statement

    static constexpr int kVersion = 53;

    /// Table name to CREATE statement, in creation order (the same list serves a new store and
    /// the tables an older store lacks).
    [[nodiscard]] static const QList<Entry>& tableGroup();
    [[nodiscard]] static const QList<Entry>& updateTableGroup() { return tableGroup(); }
    [[nodiscard]] static QString createStatement(const QString& table);

    /// CREATE INDEX IF NOT EXISTS statements, run at every open.
    [[nodiscard]] static const QStringList& indexStatements();
    /// A search index made before it was kept through replaced rows may hold texts those rows no
    /// longer have: it is dropped (true), and the index statements make and fill it again.
    static bool dropSearchIndexMissingItsReplaceTrigger(SQLite::Database& db);
    /// One row per note: the unique index on (userId, unique_id) of "TABLE_NOTE_LIST".
    [[nodiscard]] static QString uniqueNoteIndex();
    /// What the search index holds of one row (its table named `row` in the statement).
    [[nodiscard]] static QString searchBodyOf(const char* row);
    /// Drops each search-index trigger an older build made with another body, so that the index
    /// statements make today's. Run with the index statements, in their transaction.
    static void dropStaleSearchTriggers(SQLite::Database& db);
};

}  // namespace vorlen::db
