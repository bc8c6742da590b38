#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "db/db_change.h"
#include "models/content_bean.h"

namespace vorlen::db {

/// Stateless entry for the sync handlers and pages: note-to-book binding (forwarded to
/// BookHelper) and the notes carrying given tags.
class DBBlockManager final {
public:
    DBBlockManager() = delete;

    static DbResult updateBookIdByUniqueIds(const QStringList& uniqueIds, qint64 bookId);
    static DbResult clearBookIdByUniqueIds(const QStringList& uniqueIds);
    static DbResult clearBookIdByBook(qint64 bookId);
    /// The current user's live top-level notes carrying one of the names (themselves or
    /// through a live append record), pinned first then newest; empty for no names.
    [[nodiscard]] static QList<ContentBean> getTaggedNoteList(const QStringList& tagNames);
    /// The unique ids of the same notes in the same order, read from the tags' rows outwards
    /// rather than by testing every note of the user.
    [[nodiscard]] static QStringList getTaggedNoteIds(const QStringList& tagNames);
};

}  // namespace vorlen::db
