/*
 * Holds the fixed table of search sort choices and finds one by number or as the default. The
 * table is built on first use and lives until the program ends, so references to its entries stay
 * valid.
 */
#include "models/search_sort_option.h"

namespace vorlen {

const QList<SearchSortOption>& SearchSortOption::all() {
    static const QList<SearchSortOption> options{
        {0, QStringLiteral("相关度，从高到低"), SearchSortBy::score, std::nullopt, std::nullopt},
        {1, QStringLiteral("创建时间，从新到旧"), SearchSortBy::createTime, SearchSortOrder::desc,
         ListType::normalTimeDesc},
        {2, QStringLiteral("创建时间，从旧到新"), SearchSortBy::createTime, SearchSortOrder::asc,
         ListType::reverseTimeDesc},
        {3, QStringLiteral("编辑时间，从新到旧"), SearchSortBy::updateTime, SearchSortOrder::desc,
         ListType::updateNormalTimeDesc},
        {4, QStringLiteral("编辑时间，从旧到新"), SearchSortBy::updateTime, SearchSortOrder::asc,
         ListType::updateReverseTimeDesc},
    };
    return options;
}

const SearchSortOption& SearchSortOption::defaultOption() {
    // Picks by list position, not by number, so a row inserted before the second one would change
    // the default.
    return all().at(1);
}

std::optional<SearchSortOption> SearchSortOption::byNumber(int number) {
    for (const SearchSortOption& o : all()) {
        // Compares the stored number, so the lookup does not depend on row order.
        if (o.number == number) {
            return o;
        }
    }
    return std::nullopt;
}

}  // namespace vorlen
