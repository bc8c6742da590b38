#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// One entry of the local search history (TABLE_SEARCH_LIST).
struct SearchNoteItem final {
    std::optional<QString> content;  // the searched text
    std::optional<QString> userId;
    std::optional<QString> createTime;  // milliseconds since the epoch as decimal text

    /// Texts or null.
    static ReadResult<SearchNoteItem> fromJson(const QJsonObject& o);
    /// {"content", "userId", "create_time"}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const SearchNoteItem&) const = default;
};

}  // namespace vorlen
