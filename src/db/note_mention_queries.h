#pragma once

#include "db/row_map.h"

#include <QString>

namespace vorlen::db {

/// The note-mention search of the rich-text inputs over the note table.
class NoteMentionQueries final {
public:
    /// The user's normal notes (status 1) whose "searchStr" is LIKE `escapedPattern` (ESCAPE '\';
    /// empty: every such note), newest first. Nothing when the statement fails (`error` says why).
    [[nodiscard]] static std::optional<Rows> searchNotes(const QString& userId, const QString& escapedPattern,
                                                         QString* error = nullptr);
};

}  // namespace vorlen::db
