#pragma once

#include "foundation/enums.h"

namespace vorlen {

/// Whether an append record is a template card, and its generation state (sent as the number).
enum class CardSummaryStatus { NOT_TEMPLATE = -1, NOT_START = 0, GENERATING = 1, SUCCESS = 2, FAIL = 3 };
/// State of a note's server link-parse task (sent as the number).
enum class ParseLinkStatus { none = -1, waiting = 0, parsing = 1, success = 2, failed = 3 };
/// How a group of menu operations is laid out.
enum class OperateGroupLayout { horizontal, vertical };

VORLEN_ENUM_INFO(CardSummaryStatus, {CardSummaryStatus::NOT_TEMPLATE, "NOT_TEMPLATE"},
                 {CardSummaryStatus::NOT_START, "NOT_START"}, {CardSummaryStatus::GENERATING, "GENERATING"},
                 {CardSummaryStatus::SUCCESS, "SUCCESS"}, {CardSummaryStatus::FAIL, "FAIL"})
VORLEN_ENUM_INFO(ParseLinkStatus, {ParseLinkStatus::none, "none"}, {ParseLinkStatus::waiting, "waiting"},
                 {ParseLinkStatus::parsing, "parsing"}, {ParseLinkStatus::success, "success"},
                 {ParseLinkStatus::failed, "failed"})
VORLEN_ENUM_INFO(OperateGroupLayout, {OperateGroupLayout::horizontal, "horizontal"},
                 {OperateGroupLayout::vertical, "vertical"})

/// `none` for an absent number or one that no status has.
[[nodiscard]] inline ParseLinkStatus parseLinkStatusFromValue(std::optional<qint64> value) {
    if (!value) {
        return ParseLinkStatus::none;
    }
    return enumFromNumber<ParseLinkStatus>(*value).value_or(ParseLinkStatus::none);
}

}  // namespace vorlen
