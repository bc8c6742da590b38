#pragma once

#include <QList>
#include <QString>

#include "db/typed/theme_dao.h"

namespace vorlen::discovery {

/// One entry of a sort menu: its label and the number stored and sent for it.
struct SortChoice {
    QString label;
    int number = 0;
    bool operator==(const SortChoice&) const = default;
};

/// The four book orders the shelf offers (numbers 1 to 4, the server's "sort_order"); number 0,
/// relevance, is never offered for books.
[[nodiscard]] const QList<SortChoice>& bookSortChoices();
/// The four theme orders, numbered by `db::ThemeSortType`.
[[nodiscard]] const QList<SortChoice>& themeSortChoices();

}  // namespace vorlen::discovery
