#pragma once

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "models/search_select.h"

namespace vorlen::notes {

class DateRangePicker;

/// The calendar pop-up of the search filter: three quick ranges at the left, the month header
/// and a painted month grid (weeks from Sunday, rows of 46 px) at the right.
class DateRangeCalendarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 410;
    static constexpr int kHeight = 360;
    /// Room above the card for the hint that floats across its top edge.
    static constexpr int kTop = 14;
    static constexpr int kQuickColumn = 90;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kWeekdayHeight = 30;
    static constexpr int kRowHeight = 46;
    static constexpr int kLongPressMs = 500;

    /// `now` gives today and the quick ranges' end.
    DateRangeCalendarView(const SearchSelectDate& shown, std::function<QDateTime()> now, QWidget* parent);
    ~DateRangeCalendarView() override;

    [[nodiscard]] DateRangePicker& picker() const { return *_picker; }
    /// Where a day of the shown month is drawn; empty for a day of another month.
    [[nodiscard]] QRect dayRect(QDate day) const;
    /// 0 "近一周", 1 "近一个月", 2 "近三个月".
    [[nodiscard]] QRect quickRangeRect(int index) const;
    enum class HeaderButton { previousYear, previousMonth, nextMonth, nextYear };
    [[nodiscard]] QRect headerButtonRect(HeaderButton b) const;
    [[nodiscard]] bool hintShown() const;

Q_SIGNALS:
    void rangePicked(const SearchSelectDate& range);
    /// A tap that no control took: the pop-up closes.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] QRect gridRect() const;
    [[nodiscard]] std::optional<QDate> dayAt(QPoint p) const;
    [[nodiscard]] int quickAt(QPoint p) const;

    std::function<QDateTime()> _now;
    DateRangePicker* _picker = nullptr;
    QTimer _longPress;
    std::optional<QDate> _pressedDay;
    bool _longPressed = false;
    std::optional<QDate> _hoveredDay;
    int _hoveredQuick = -1;
};

}  // namespace vorlen::notes
