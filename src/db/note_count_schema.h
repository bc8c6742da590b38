#pragma once

#include <QString>
#include <QStringList>

namespace SQLite {
class Database;
}

namespace vorlen::db {

/// Counters of the left panel kept by triggers in the same transaction as every write of
/// TABLE_NOTE_LIST, so that the panel reads a few rows instead of counting the whole list.
/// A note counts when it is the user's, live (status 1), not an append record and not in the
/// safety box. Buckets of `note_counts` per user:
/// - "t:<type>", "video", "voice": distinct unique ids (of that type; of a video or voice type
///   or holding a link video or audio), through `note_count_keys` (one row per bucket and unique
///   id with its number of rows);
/// - "todo", "collect", "alive": rows not archived (and to-do, collected).
/// The row of user "" and bucket "#filled" says the counters cover every row of the file.
class NoteCountSchema final {
public:
    /// The tables and triggers, CREATE ... IF NOT EXISTS, run at every open.
    [[nodiscard]] static const QStringList& statements();
    /// Drops each trigger of a store made by an older build whose body differs from today's, so
    /// that the statements that follow make it anew. False when one could not be dropped.
    static bool replaceStaleTriggers(SQLite::Database& db);
    /// Fills the counters of a store made before them, in one transaction; nothing when they are
    /// filled already. False (and nothing written) when it fails.
    static bool fillIfNew(SQLite::Database& db);
};

}  // namespace vorlen::db
