/*
 * Keeps the state of a calendar on which a range is picked by two taps, a long press or a quick
 * range, and turns the filter panel's conditions into a search result. Taps move through a small
 * state machine: the first sets the start and waits, the second orders the ends and reports the
 * range. The shown month follows the focused day, which setFocused keeps within the calendar's
 * limits. SearchFilterState then converts a complete range to whole seconds on submit.
 */
#include "notes/search/date_range_picker.h"

#include <QTime>

#include "foundation/local_log.h"

namespace vorlen::notes {

namespace {

// For example 1500 ms gives 2 and -1500 ms gives -1, while whole seconds such as 23:59:59.000 stay
// as they are.
qint64 ceilSeconds(const QDateTime& t) {
    const qint64 ms = t.toMSecsSinceEpoch();
    // Rounded towards +infinity, also before 1970.
    return ms >= 0 ? (ms + 999) / 1000 : -((-ms) / 1000);
}

QString dateText(const std::optional<QDateTime>& t, const QString& none) {
    return t ? t->date().toString(QStringLiteral("yyyy-MM-dd")) : none;
}

}  // namespace

// A range with only one end is ignored: nothing is marked and the calendar opens on today.
DateRangePicker::DateRangePicker(QDate today, const SearchSelectDate& shown, QObject* parent)
    : QObject(parent), _focused(today) {
    if (shown.start && shown.end) {
        _start = shown.start->date();
        _end = shown.end->date();
        _focused = shown.end->date();
    }
}

// False while the second tap is awaited, since the end is empty then.
bool DateRangePicker::isInside(QDate day) const {
    return _start && _end && day > *_start && day < *_end;
}

SearchSelectDate DateRangePicker::boundsOf(QDate first, QDate last) {
    return SearchSelectDate{QDateTime(first, QTime(0, 0, 0)), QDateTime(last, QTime(23, 59, 59))};
}

// Stepping back from January 2000 or forward from January 2100 is clamped, so the shown month
// stays the same.
void DateRangePicker::setFocused(QDate day) {
    _focused = qBound(kFirstDay, day, kLastDay);
}

void DateRangePicker::tap(QDate day) {
    if (!day.isValid()) {
        return;
    }
    // With range selection off a tap only marks the day; neither dateReported nor rangePicked is
    // emitted.
    if (!_rangeSelection) {
        _start.reset();
        _end.reset();
        _waiting = false;
        _selected = day;
        setFocused(day);
        Q_EMIT changed();
        return;
    }
    if (!_waiting) {
        _start = day;
        _end.reset();
        _selected.reset();
        _waiting = true;
        setFocused(day);
        Q_EMIT changed();
        Q_EMIT dateReported();
        return;
    }
    if (_start && day == *_start) {
        return;  // the same day again: still waiting for the second date
    }
    // The second tap may fall before the first: 10 May and then 3 May becomes 3 May to 10 May.
    if (_start && day < *_start) {
        _end = _start;
        _start = day;
    } else {
        _end = day;
    }
    _waiting = false;
    setFocused(day);
    Q_EMIT changed();
    Q_EMIT dateReported();
    const SearchSelectDate range = boundsOf(*_start, *_end);
    LogUtils::e(QStringLiteral("开始日期：") + range.start->toString(Qt::ISODate) +
                QStringLiteral(" 结束日期：") + range.end->toString(Qt::ISODate));
    Q_EMIT rangePicked(range);
}

void DateRangePicker::longPress(QDate day) {
    if (_rangeSelection) {
        _rangeSelection = false;
        _start.reset();
        _end.reset();
        _waiting = false;
        Q_EMIT changed();
        return;
    }
    _rangeSelection = true;
    // Clearing the flag makes the tap below count as a first tap, so the pressed day becomes the
    // new start.
    _waiting = false;
    tap(day);
}

// Unlike boundsOf this keeps the time of day: 7 days at 10:30 on 8 May starts at 10:30 on 1 May,
// barring a clock change. A half-finished pick is dropped, so the next tap starts a new range.
void DateRangePicker::quickRange(int days, const QDateTime& now) {
    const QDateTime start = now.addSecs(-qint64(days) * 24 * 3600);
    setFocused(now.date());
    _selected = now.date();
    _start = start.date();
    _end = now.date();
    _waiting = false;
    Q_EMIT changed();
    Q_EMIT rangePicked(SearchSelectDate{start, now});
}

void DateRangePicker::previousMonth() {
    setFocused(QDate(_focused.year(), _focused.month(), 1).addMonths(-1));
    Q_EMIT changed();
}

void DateRangePicker::nextMonth() {
    setFocused(QDate(_focused.year(), _focused.month(), 1).addMonths(1));
    Q_EMIT changed();
}

void DateRangePicker::previousYear() {
    // Day 1 exists in each month, whereas 29 February has no counterpart in the previous year.
    setFocused(QDate(_focused.year() - 1, _focused.month(), 1));
    Q_EMIT changed();
}

void DateRangePicker::nextYear() {
    setFocused(QDate(_focused.year() + 1, _focused.month(), 1));
    Q_EMIT changed();
}

QString DateRangePicker::monthTitle() const {
    return _focused.toString(QStringLiteral("yyyy-MM"));
}

Result<SearchSelectResult> SearchFilterState::submit() const {
    // Half a range counts as none: it fails on its own, and with a toggle on it is left out of the
    // result.
    const bool complete = range.start && range.end;
    if (!complete && !noTag && !noFolder) {
        return Result<SearchSelectResult>::failure(ErrorCode::kInvalid, kNoConditionWarning);
    }
    SearchSelectResult r;
    if (complete) {
        r.startTime = ceilSeconds(*range.start);
        r.endTime = ceilSeconds(*range.end);
    }
    r.noTag = noTag;
    r.noFolder = noFolder;
    return Result<SearchSelectResult>::success(r);
}

QString SearchFilterState::startText() const {
    return dateText(range.start, QStringLiteral("开始日期"));
}

QString SearchFilterState::endText() const {
    return dateText(range.end, QStringLiteral("结束日期"));
}

}  // namespace vorlen::notes
