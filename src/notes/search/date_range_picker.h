#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>

#include <optional>

#include "foundation/result.h"
#include "models/search_select.h"

namespace vorlen::notes {

/// The month calendar of the search filter: the shown month, the range picked by two taps and
/// the quick ranges. Reported ranges run from the first day at 00:00:00 to the last at 23:59:59,
/// local time.
class DateRangePicker final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDate focusedDay READ focusedDay NOTIFY changed)
    Q_PROPERTY(bool waitingForSecond READ waitingForSecond NOTIFY changed)

public:
    static inline const QDate kFirstDay{2000, 1, 1};
    static inline const QDate kLastDay{2100, 1, 1};

    /// `today` decides the month shown first; `shown` is the range to mark at opening.
    DateRangePicker(QDate today, const SearchSelectDate& shown, QObject* parent = nullptr);

    [[nodiscard]] QDate focusedDay() const { return _focused; }
    [[nodiscard]] std::optional<QDate> rangeStart() const { return _start; }
    [[nodiscard]] std::optional<QDate> rangeEnd() const { return _end; }
    [[nodiscard]] std::optional<QDate> selectedDay() const { return _selected; }
    [[nodiscard]] bool waitingForSecond() const { return _waiting; }
    [[nodiscard]] bool rangeSelection() const { return _rangeSelection; }
    /// True when `day` lies strictly between the range's ends.
    [[nodiscard]] bool isInside(QDate day) const;

    /// A tap on a day; the completed range is reported through `rangePicked`.
    void tap(QDate day);
    /// A long press: switches range selection off, or on again starting at `day`.
    void longPress(QDate day);
    /// "近一周" (7), "近一个月" (30), "近三个月" (90): N × 24 hours up to `now`.
    void quickRange(int days, const QDateTime& now);

    void previousMonth();
    void nextMonth();
    void previousYear();
    void nextYear();
    /// The header's month, "2024-05".
    [[nodiscard]] QString monthTitle() const;

    /// The range of two calendar dates as the filter takes it.
    [[nodiscard]] static SearchSelectDate boundsOf(QDate first, QDate last);

Q_SIGNALS:
    void changed();
    void rangePicked(const SearchSelectDate& range);
    /// Every range report of the grid (first and second taps).
    void dateReported();

private:
    void setFocused(QDate day);

    QDate _focused;
    std::optional<QDate> _start;
    std::optional<QDate> _end;
    std::optional<QDate> _selected;
    bool _waiting = false;
    bool _rangeSelection = true;
};

/// The conditions of the filter panel before they are submitted.
struct SearchFilterState {
    bool noTag = false;
    bool noFolder = false;
    SearchSelectDate range;

    static inline const QString kNoConditionWarning = QStringLiteral("请选择至少一个查询条件");

    /// The submitted result: seconds rounded up, both 0 without a complete range. A failure
    /// (with the warning text) when there is no complete range and no toggle is on.
    [[nodiscard]] Result<SearchSelectResult> submit() const;
    void clear() { *this = SearchFilterState{}; }
    /// "开始日期" / "结束日期" or the date as 2024-05-01.
    [[nodiscard]] QString startText() const;
    [[nodiscard]] QString endText() const;
};

}  // namespace vorlen::notes
