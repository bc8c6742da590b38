#pragma once

#include "models/list_type.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

enum class SearchSortBy { score, createTime, updateTime };
enum class SearchSortOrder { asc, desc };

/// One sort choice for search results.
struct SearchSortOption final {
    int number = 0;
    QString label;
    SearchSortBy sortBy = SearchSortBy::score;
    std::optional<SearchSortOrder> order;  // unset for relevance
    std::optional<ListType> listType;      // the matching order of the notes page

    /// The five choices, numbers 0 to 4 in order.
    [[nodiscard]] static const QList<SearchSortOption>& all();
    /// The default choice (number 1: creation time, newest first).
    [[nodiscard]] static const SearchSortOption& defaultOption();
    /// The choice with the given number; nothing for another number.
    [[nodiscard]] static std::optional<SearchSortOption> byNumber(int number);
    bool operator==(const SearchSortOption&) const = default;
};

}  // namespace vorlen
