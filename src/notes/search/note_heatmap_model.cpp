/*
 * Counts notes per local day for a heatmap and tracks which day is chosen. Loading is throttled:
 * load either runs the query at once or schedules a single delayed run, and runLoad then replaces
 * the counts and levels together. Word counts are refreshed separately, for the chosen day only,
 * after a load or a selection change. The page holds the chosen day and the search conditions; the
 * model keeps a copy of the time bounds to decide which days can be pressed and to notice when
 * they change. The range can be widened at either end, with widths estimated in whole week
 * columns.
 */
#include "notes/search/note_heatmap_model.h"

#include <QJsonObject>
#include <QPointer>

#include <cmath>
#include <exception>

#include "db/db_current_user.h"
#include "db/note_day_stats.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/search/search_page.h"

namespace vorlen::notes {

QJsonObject DayStats::toJson() const {
    return QJsonObject{{"noteCount", noteCount}, {"wordCount", wordCount}};
}

NoteHeatmapModel::NoteHeatmapModel(NoteHeatmapDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // The default is filled in once here because extendForward calls now without checking it.
    if (!_deps.now) {
        _deps.now = [] { return QDateTime::currentDateTime(); };
    }
    const QDateTime now = _deps.now();
    const QDate today = now.date();
    // On 10 May 2024 the range starts at midnight on 10 May 2023 and ends four years ahead at the
    // current time of day.
    _rangeStart = QDateTime(today.addYears(-1), QTime(0, 0));
    _rangeEnd = now.addYears(4);
    if (_deps.page) {
        // These copies serve isEnabled and are compared in calendarDayAnnounced, so a condition
        // already set at opening is not taken for a change.
        _cachedStart = _deps.page->conditionStart();
        _cachedEnd = _deps.page->conditionEnd();
    }
}

// Cancels a delayed load on an injected clock. With the shared clock, the QPointer inside the
// callback keeps it from touching a destroyed model.
NoteHeatmapModel::~NoteHeatmapModel() {
    if (_pending && _deps.clock) {
        _deps.clock->cancel(*_pending);
    }
}

void NoteHeatmapModel::point(PointActionType t) const {
    if (_deps.point) {
        _deps.point(t);
    } else {
        sendPoint(t);
    }
}

// The key format must match the day strings from countNotesByLocalDay. A day without notes gives a
// default DayStats.
DayStats NoteHeatmapModel::statsOf(QDate day) const {
    return _stats.value(day.toString(QStringLiteral("yyyyMMdd")));
}

int NoteHeatmapModel::levelOf(QDate day) const {
    return _levels.value(day, 0);
}

// Level 0 and values outside 1 to 5 are fully transparent.
qreal NoteHeatmapModel::levelOpacity(int level) {
    switch (level) {
        case 1:
            return 0.2;
        case 2:
            return 0.4;
        case 3:
            return 0.6;
        case 4:
            return 0.8;
        case 5:
            return 0.95;
        default:
            return 0;
    }
}

QString NoteHeatmapModel::tooltipText(QDate day) const {
    return QStringLiteral("%1条记录 %2月%3日").arg(statsOf(day).noteCount).arg(day.month()).arg(day.day());
}

// A day is judged by its local midnight, with both bounds inclusive. Bounds from 1 May 00:00:00 to
// 3 May 23:59:59 enable 1, 2 and 3 May.
bool NoteHeatmapModel::isEnabled(QDate day) const {
    if (_cachedStart == 0 && _cachedEnd == 0) {
        return true;
    }
    const qint64 midnight = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    return midnight >= _cachedStart && midnight <= _cachedEnd;
}

std::optional<QDate> NoteHeatmapModel::calendarDay() const {
    return _deps.page ? _deps.page->calendarDay() : std::nullopt;
}

bool NoteHeatmapModel::isSelected(QDate day) const {
    const auto chosen = calendarDay();
    return chosen && *chosen == day;
}

bool NoteHeatmapModel::inRange(QDate day) const {
    return day >= _rangeStart.date() && day <= _rangeEnd.date();
}

// Combines the loaded range with the page's current filters, read afresh on each call. Without a
// page only the time range applies.
db::NoteListFilter NoteHeatmapModel::filter() const {
    db::NoteListFilter f;
    f.startTime = _rangeStart.toSecsSinceEpoch();
    f.endTime = _rangeEnd.toSecsSinceEpoch();
    if (_deps.page) {
        const SearchPage& p = *_deps.page;
        f.searchText = p.searchText();
        f.blockTypes = p.currentBlockTypes();
        f.isCollect = p.listFilter() == ElementEvent::needBtn;
        f.isTodo = p.listFilter() == ElementEvent::todoBtn;
        if (!p.tagFilter().isEmpty()) {
            f.tagName = p.tagFilter();
        }
        f.folderId = p.currentFolderId();
        f.isNoTag = p.noTagCondition();
        f.isNoFolder = p.noFolderCondition();
    }
    return f;
}

// The first call runs at once. A call 100 ms after a load is put off by kThrottleMs minus 100 ms,
// and further calls in that window join the one already scheduled. The filter is read when the
// load runs, so the delayed run sees the latest conditions.
void NoteHeatmapModel::load() {
    Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
    const qint64 now = clock.nowMs();
    if (_loadedOnce && now - _lastLoadMs < kThrottleMs) {
        // Trailing edge: the dropped load runs once the window has passed, once.
        if (!_pending) {
            QPointer<NoteHeatmapModel> self(this);
            _pending = clock.schedule(_lastLoadMs + kThrottleMs - now, this, [self] {
                if (self) {
                    // The handle is cleared before loading; left set, it would stop later
                    // throttled calls from scheduling another run.
                    self->_pending.reset();
                    self->load();
                }
            });
        }
        return;
    }
    _loadedOnce = true;
    // Stamped before the query, so a load that fails also counts towards the throttle.
    _lastLoadMs = now;
    runLoad();
}

void NoteHeatmapModel::runLoad() {
    try {
        const QString user = _deps.userId ? _deps.userId() : db::DbCurrentUser::currentUserId();
        // Results are collected in local maps, so an exception while counting leaves the previous
        // counts and levels in place.
        QHash<QString, DayStats> stats;
        QHash<QDate, int> levels;
        if (_deps.store) {
            for (const db::NoteDayCount& d : db::countNotesByLocalDay(*_deps.store, filter(), user, false)) {
                // Rows of the same day are summed and the level is taken from the running sum,
                // capped at 5: rows of 2 and 4 notes give 6 notes and level 5.
                DayStats& s = stats[d.day];
                s.noteCount += d.notes;
                s.wordCount += d.words;
                const QDate date = QDate::fromString(d.day, QStringLiteral("yyyyMMdd"));
                levels[date] = int(qMin<qint64>(s.noteCount, 5));
            }
        }
        _stats = std::move(stats);
        _levels = std::move(levels);
        ++_loads;
        // Must follow the replacement of _stats, as it looks up the chosen day there and
        // overwrites its word count. It precedes the signal so that listeners see the final
        // number.
        refreshChosenDayWords();
        Q_EMIT statsChanged();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("查询贡献数据失败: ") + QString::fromUtf8(e.what()));
    }
}

void NoteHeatmapModel::refreshChosenDayWords() {
    const auto day = calendarDay();
    if (!day || !_deps.store || !inRange(*day)) {
        return;
    }
    const QString key = day->toString(QStringLiteral("yyyyMMdd"));
    if (!_stats.contains(key)) {
        return;  // no notes that day: nothing to count
    }
    // Only the chosen day's characters are shown: they are summed for that day alone.
    db::NoteListFilter f = filter();
    // The day's bounds are cut to the loaded range, so on a partly covered first or last day the
    // words cover the same time span as the note count.
    f.startTime = qMax(f.startTime, QDateTime(*day, QTime(0, 0)).toSecsSinceEpoch());
    f.endTime = qMin(f.endTime, QDateTime(*day, QTime(23, 59, 59)).toSecsSinceEpoch());
    const QString user = _deps.userId ? _deps.userId() : db::DbCurrentUser::currentUserId();
    for (const db::NoteDayCount& d : db::countNotesByLocalDay(*_deps.store, f, user, true)) {
        if (d.day == key) {
            _stats[key].wordCount = d.words;
        }
    }
}

// Without a signed-in user the range stays unchanged. rangeChanged is emitted before loading, and
// the load may be throttled, so views can see the new range with the old counts for a while.
void NoteHeatmapModel::loadRange(const QDateTime& start, const QDateTime& end) {
    const QString user = _deps.userId ? _deps.userId() : db::DbCurrentUser::currentUserId();
    if (user.isEmpty()) {
        return;
    }
    _rangeStart = start;
    _rangeEnd = end;
    Q_EMIT rangeChanged();
    load();
}

// Moves the start to the first of the month four months earlier: 10 May 2024 becomes 1 January
// 2024. Returns the estimated width added on the left, or 0 if loadRange refused the change,
// because the range is read again afterwards.
int NoteHeatmapModel::extendBackward() {
    const QDate first(_rangeStart.date().year(), _rangeStart.date().month(), 1);
    const QDateTime newStart(first.addMonths(-4), QTime(0, 0));
    const int before = estimateWidth(_rangeStart, _rangeEnd);
    loadRange(newStart, _rangeEnd);
    const int after = estimateWidth(_rangeStart, _rangeEnd);
    return qMax(0, after - before);
}

// Aims for the last day of the month four months on, so 10 May gives 30 September, but not past
// the present moment. The initial range already ends in the future, so this has no effect until
// loadRange sets an earlier end.
void NoteHeatmapModel::extendForward() {
    const QDate first(_rangeEnd.date().year(), _rangeEnd.date().month(), 1);
    QDateTime candidate(first.addMonths(5).addDays(-1), QTime(0, 0));
    const QDateTime now = _deps.now();
    if (candidate > now) {
        candidate = now;
    }
    if (candidate > _rangeEnd) {
        loadRange(_rangeStart, candidate);
    }
}

// Pressing the chosen day again clears it. A day outside the time bounds only shows a message and
// changes nothing.
void NoteHeatmapModel::pressDay(QDate day) {
    if (!isEnabled(day)) {
        const QString text = QStringLiteral("不可选日期");
        if (_deps.toast) {
            _deps.toast(text);
        } else {
            ToastUtil::showWaringToast(text);
        }
        return;
    }
    if (_deps.page) {
        const auto chosen = _deps.page->calendarDay();
        _deps.page->setCalendarDay(chosen && *chosen == day ? std::nullopt : std::optional<QDate>(day));
    }
    refreshChosenDayWords();
    Q_EMIT selectionChanged();
    point(PointActionType::calendarViewSelectDate);
}

// Returns the middle of the time bounds when they have changed and both are positive, otherwise
// nothing. Bounds of 1000 and 3000 seconds give 2000.
std::optional<QDateTime> NoteHeatmapModel::calendarDayAnnounced() {
    refreshChosenDayWords();
    Q_EMIT selectionChanged();
    if (!_deps.page) {
        return std::nullopt;
    }
    const qint64 start = _deps.page->conditionStart();
    const qint64 end = _deps.page->conditionEnd();
    if (start == _cachedStart && end == _cachedEnd) {
        return std::nullopt;
    }
    // The copies are updated before the page's day may be cleared below. If clearing it announces
    // the day again, the nested call finds equal bounds and stops there.
    _cachedStart = start;
    _cachedEnd = end;
    if (const auto day = _deps.page->calendarDay()) {
        const qint64 t = QDateTime(*day, QTime(0, 0)).toSecsSinceEpoch();
        if (t < start || t > end) {
            _deps.page->setCalendarDay(std::nullopt);
        }
    }
    if (start > 0 && end > 0) {
        return QDateTime::fromSecsSinceEpoch(start + (end - start) / 2);
    }
    return std::nullopt;
}

// Qt numbers Monday as 1 and Sunday as 7, so a Wednesday moves back two days and a Monday stays.
QDate NoteHeatmapModel::mondayOnOrBefore(QDate d) {
    return d.addDays(1 - d.dayOfWeek());
}

// Widens the range to whole weeks and counts one column each. 1 to 10 May 2024 becomes 29 April to
// 12 May, 14 days, hence two columns plus the fixed part.
int NoteHeatmapModel::estimateWidth(const QDateTime& start, const QDateTime& end) {
    const QDate monday = mondayOnOrBefore(start.date());
    const QDate sunday = end.date().addDays(7 - end.date().dayOfWeek());
    const qint64 days = monday.daysTo(sunday);
    return int(std::ceil(double(days + 1) / 7.0)) * kCell + 86;
}

// Both dates are moved to their Mondays, so the distance is a whole number of weeks and all days
// of a week share one position. The first week of the range gives 62.
int NoteHeatmapModel::positionOf(QDate day) const {
    const qint64 days = mondayOnOrBefore(_rangeStart.date()).daysTo(mondayOnOrBefore(day));
    return int(std::ceil(double(days) / 7.0)) * kCell + 62;
}

// December and January carry the year, marking both sides of a year boundary.
QString NoteHeatmapModel::monthLabel(QDate month) {
    if (month.month() == 1 || month.month() == 12) {
        return QStringLiteral("%1年%2月").arg(month.year()).arg(month.month());
    }
    return QStringLiteral("%1月").arg(month.month());
}

}  // namespace vorlen::notes
