#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

#include "models/search_select.h"
#include "notes/element_event.h"

namespace vorlen::notes {

/// The notes page as the search box, the filter panel, the sub-menu and the heatmap reach it:
/// filters go in, the page reloads its list. The page owns every filter; these views never
/// load notes themselves.
class SearchPage {
public:
    virtual ~SearchPage() = default;

    // ---- the search text and conditions ----
    [[nodiscard]] virtual QString searchText() const = 0;
    virtual void setSearchText(const QString& text) = 0;
    /// Sets the no-tag and no-folder conditions and, when both ends are above 0, the range.
    virtual void setSearchCondition(const SearchSelectResult& result) = 0;
    /// Drops the no-tag, no-folder and range conditions and reloads page 1 without archived notes.
    virtual void clearSearchCondition() = 0;
    /// The range of the search conditions in seconds; 0 when unset.
    [[nodiscard]] virtual qint64 conditionStart() const = 0;
    [[nodiscard]] virtual qint64 conditionEnd() const = 0;
    [[nodiscard]] virtual bool noTagCondition() const = 0;
    [[nodiscard]] virtual bool noFolderCondition() const = 0;

    // ---- reloading ----
    /// Empties the list and resets paging; `clearTag` drops the tag filter too.
    virtual void resetPage(bool clearTag) = 0;
    /// Loads page 1 with the text and conditions, archived notes included.
    virtual void reloadFirstPage() = 0;
    /// The page's views rebuild.
    virtual void refreshViews() = 0;

    // ---- the list filter ----
    [[nodiscard]] virtual ElementEvent listFilter() const = 0;
    [[nodiscard]] virtual std::optional<ElementEvent> subMenuType() const = 0;
    /// Tapping a type chip: the same type again (or none) shows all types.
    virtual void subMenuCallBack(std::optional<ElementEvent> type) = 0;
    [[nodiscard]] virtual QStringList currentBlockTypes() const = 0;
    [[nodiscard]] virtual bool shouldFilterByFolder() const = 0;
    [[nodiscard]] virtual qint64 currentFolderId() const = 0;
    [[nodiscard]] virtual QString tagFilter() const = 0;

    // ---- the calendar day ----
    [[nodiscard]] virtual std::optional<QDate> calendarDay() const = 0;
    /// Sets or clears the day; the page reloads page 1 for it.
    virtual void setCalendarDay(std::optional<QDate> day) = 0;
};

}  // namespace vorlen::notes
