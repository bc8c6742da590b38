#pragma once

#include <QList>
#include <QString>

#include "db/note_list_action_helper.h"

namespace vorlen::db {
class DBManager;
}

namespace vorlen::db {

/// The notes created on one local day and the sum of their character counts (the text without
/// white space, as the note's text count takes it).
struct NoteDayCount {
    QString day;  // "yyyyMMdd" in local time
    qint64 notes = 0;
    qint64 words = 0;
    bool operator==(const NoteDayCount&) const = default;
};

/// Counts the user's notes of the list filter per local creation day in one grouped query,
/// without reading the notes themselves. A note without a creation time counts on 1 January
/// 1970. The character sums cost more than the counts: `withWords` false leaves them 0. Empty
/// when the store cannot answer.
[[nodiscard]] QList<NoteDayCount> countNotesByLocalDay(DBManager& store, const NoteListFilter& filter,
                                                       const QString& userId, bool withWords = true);

}  // namespace vorlen::db
