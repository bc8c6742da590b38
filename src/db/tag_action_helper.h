#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "models/tag_list.h"

namespace vorlen::db {

/// Read-only tag queries of the signed-in user on the raw note store. They never fail
/// towards the caller: an empty list, 0 or 1.
class TagActionHelper final {
public:
    static TagActionHelper& instance();

    /// Live tags (pinned first, then higher sort, then older id), each with "block_count":
    /// its links to live, unarchived notes outside the safety box.
    [[nodiscard]] QList<TagList> getTagList();
    /// The same tags without their counts (the tag rows alone, no note read).
    [[nodiscard]] QList<TagList> getTagListUncounted();
    /// "block_count" of each tag name of `userId` with any link; on the store's connection, or
    /// on the reader's when a reader runs it (the counts read every tagged note).
    [[nodiscard]] static QHash<QString, qint64> tagCounts(const QString& userId);
    /// Links of the tag to live, unarchived notes (safety-box notes count).
    [[nodiscard]] qint64 getTagBlockNum(const TagList& tag);
    /// The highest sort of the live tags plus 1.
    [[nodiscard]] qint64 getNextTagSort();

private:
    TagActionHelper() = default;
};

}  // namespace vorlen::db
