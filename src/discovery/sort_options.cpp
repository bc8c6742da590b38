/*
 * Supplies the fixed label and number pairs of the book and theme sort menus. Each list is built
 * at the first call of its function and shared by later calls, so callers get a reference to a
 * constant list.
 */
#include "discovery/sort_options.h"

namespace vorlen::discovery {

const QList<SortChoice>& bookSortChoices() {
    static const QList<SortChoice> choices{{QStringLiteral("创建时间，从新到旧"), 1},
                                           {QStringLiteral("创建时间，从旧到新"), 2},
                                           {QStringLiteral("编辑时间，从新到旧"), 3},
                                           {QStringLiteral("编辑时间，从旧到新"), 4}};
    return choices;
}

const QList<SortChoice>& themeSortChoices() {
    // The numbers are taken from the enum and follow it if it is renumbered, unlike the literal
    // ones of the book list.
    static const QList<SortChoice> choices{
        {QStringLiteral("创建时间, 从新到旧"), static_cast<int>(db::ThemeSortType::createdAtDesc)},
        {QStringLiteral("创建时间, 从旧到新"), static_cast<int>(db::ThemeSortType::createdAtAsc)},
        {QStringLiteral("编辑时间, 从新到旧"), static_cast<int>(db::ThemeSortType::updatedAtDesc)},
        {QStringLiteral("编辑时间, 从旧到新"), static_cast<int>(db::ThemeSortType::updatedAtAsc)}};
    return choices;
}

}  // namespace vorlen::discovery
