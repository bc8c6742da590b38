#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <optional>

namespace vorlen {

/// The date range chosen in the search calendar; either end may be unset.
struct SearchSelectDate final {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    bool operator==(const SearchSelectDate&) const = default;
};

/// The choices of the search filter panel for the page that runs the search.
struct SearchSelectResult final {
    qint64 startTime = 0;  // whole seconds; 0 when no range was chosen
    qint64 endTime = 0;
    bool noTag = false;     // "无标签"
    bool noFolder = false;  // "无文件夹"
    bool operator==(const SearchSelectResult&) const = default;
};

}  // namespace vorlen
