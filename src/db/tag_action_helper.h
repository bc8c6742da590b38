#pragma once

#include <QList>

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
    /// Links of the tag to live, unarchived notes (safety-box notes count).
    [[nodiscard]] qint64 getTagBlockNum(const TagList& tag);
    /// The highest sort of the live tags plus 1.
    [[nodiscard]] qint64 getNextTagSort();

private:
    TagActionHelper() = default;
};

}  // namespace vorlen::db
