/*
 * Paints a month and turns mouse input into calls on a DateRangePicker, which holds the focused
 * month, the range and the wait for a second day. The geometry helpers serve both painting and hit
 * testing, so what is drawn and what can be pressed stay aligned. A press notes the day and starts
 * a timer; the release then acts as a tap, a quick range, a month change or a dismissal, unless
 * the long press already fired. The picker's changed signal comes back as a repaint, and its
 * rangePicked signal is passed on to the host.
 */
#include "notes/search/ui/date_range_calendar_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "foundation/theme.h"
#include "notes/search/date_range_picker.h"

namespace vorlen::notes {

namespace {

// The day counts and kQuickLabels share an index: quickAt() returns it, paintEvent() takes the
// label and mouseReleaseEvent() the count, so index 1 is drawn as "近一个月" and picks 30 days. Both
// must keep the same order.
const int kQuickDays[3] = {7, 30, 90};
const char* const kQuickLabels[3] = {"近一周", "近一个月", "近三个月"};
const char* const kWeekdays[7] = {"日", "一", "二", "三", "四", "五", "六"};

}  // namespace

DateRangeCalendarView::DateRangeCalendarView(const SearchSelectDate& shown, std::function<QDateTime()> now,
                                             QWidget* parent)
    : QWidget(parent), _now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("dateRangeCalendar"));
    setFixedSize(kWidth, kTop + kHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoMousePropagation);
    // The picker is a child of this widget, so Qt deletes it with the view. Its first argument
    // needs _now, which the initialiser list has already filled.
    _picker = new DateRangePicker(_now().date(), shown, this);
    connect(_picker, &DateRangePicker::changed, this, qOverload<>(&QWidget::update));
    connect(_picker, &DateRangePicker::rangePicked, this, &DateRangeCalendarView::rangePicked);
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (_pressedDay) {
            // The flag makes the coming release end the gesture; otherwise the same day would also
            // get a tap.
            _longPressed = true;
            _picker->longPress(*_pressedDay);
        }
    });
}

DateRangeCalendarView::~DateRangeCalendarView() = default;

QRect DateRangeCalendarView::gridRect() const {
    // With the current constants this is 310 by 284 px from (90, 84). Six rows of 46 px take 276,
    // enough for the longest layout, a 31-day month that starts on a Saturday.
    return QRect(kQuickColumn, kTop + kHeaderHeight + kWeekdayHeight, kWidth - kQuickColumn - 10,
                 kHeight - kHeaderHeight - kWeekdayHeight - 6);
}

QRect DateRangeCalendarView::dayRect(QDate day) const {
    const QDate focused = _picker->focusedDay();
    if (day.year() != focused.year() || day.month() != focused.month()) {
        return QRect();
    }
    const QDate first(focused.year(), focused.month(), 1);
    // Qt numbers Monday 1 to Sunday 7, so the remainder turns Sunday into 0. When the 1st is a
    // Wednesday, lead is 3 and the 15th gets cell 17: column 3, row 2, which puts it at x 222 and
    // y 176.
    const int lead = first.dayOfWeek() % 7;  // Sunday first
    const int cell = lead + day.day() - 1;
    const QRect g = gridRect();
    // Whole-pixel columns: 310 / 7 gives 44, leaving 2 px at the right that belong to no day.
    // paintEvent() divides in the same way for the weekday names, which keeps both in line.
    const int w = g.width() / 7;
    return QRect(g.left() + (cell % 7) * w, g.top() + (cell / 7) * kRowHeight, w, kRowHeight);
}

QRect DateRangeCalendarView::quickRangeRect(int index) const {
    return QRect(8, kTop + 16 + index * 40, kQuickColumn - 16, 32);
}

QRect DateRangeCalendarView::headerButtonRect(HeaderButton b) const {
    // The arrows sit in mirrored pairs 4 px apart, years on the outside: x 94 and 122 at the left,
    // 348 and 376 at the right.
    const int left = kQuickColumn + 4;
    const int right = kWidth - 10;
    switch (b) {
        case HeaderButton::previousYear:
            return QRect(left, kTop + 8, 24, 24);
        case HeaderButton::previousMonth:
            return QRect(left + 28, kTop + 8, 24, 24);
        case HeaderButton::nextMonth:
            return QRect(right - 52, kTop + 8, 24, 24);
        case HeaderButton::nextYear:
            return QRect(right - 24, kTop + 8, 24, 24);
    }
    return QRect();
}

bool DateRangeCalendarView::hintShown() const {
    return _picker->waitingForSecond();
}

std::optional<QDate> DateRangeCalendarView::dayAt(QPoint p) const {
    const QDate focused = _picker->focusedDay();
    const QDate first(focused.year(), focused.month(), 1);
    // Only days that exist are tried, so the blank cells before the 1st and after the last day
    // give nullopt.
    for (int d = 1; d <= first.daysInMonth(); ++d) {
        const QDate day(focused.year(), focused.month(), d);
        if (dayRect(day).contains(p)) {
            return day;
        }
    }
    return std::nullopt;
}

int DateRangeCalendarView::quickAt(QPoint p) const {
    for (int i = 0; i < 3; ++i) {
        if (quickRangeRect(i).contains(p)) {
            return i;
        }
    }
    return -1;
}

void DateRangeCalendarView::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(c.controlBorder);
    p.setBrush(c.surface);
    p.drawRoundedRect(rect().adjusted(0, kTop, -1, -1), 8, 8);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    for (int i = 0; i < 3; ++i) {
        p.setPen(i == _hoveredQuick ? c.brandGreen : c.secondaryText);
        p.drawText(quickRangeRect(i), Qt::AlignCenter, QString::fromUtf8(kQuickLabels[i]));
    }
    // Header: the year and month arrows around the month.
    p.setPen(QPen(c.secondaryText, 1.5));
    auto chevron = [&](QRect r, bool left, bool twice) {
        const int cx = r.center().x();
        const int cy = r.center().y();
        // The sign decides where the tip points: with 3 the two strokes meet 3 px left of the
        // centre. A doubled arrow draws the shape twice, once 3 px to each side.
        const int dx = left ? 3 : -3;
        for (int k = 0; k < (twice ? 2 : 1); ++k) {
            const int off = twice ? (k == 0 ? -3 : 3) : 0;
            p.drawLine(cx + off + dx, cy - 5, cx + off - dx, cy);
            p.drawLine(cx + off - dx, cy, cx + off + dx, cy + 5);
        }
    };
    chevron(headerButtonRect(HeaderButton::previousYear), true, true);
    chevron(headerButtonRect(HeaderButton::previousMonth), true, false);
    chevron(headerButtonRect(HeaderButton::nextMonth), false, false);
    chevron(headerButtonRect(HeaderButton::nextYear), false, true);
    QFont bold = f;
    bold.setBold(true);
    bold.setPixelSize(15);
    p.setFont(bold);
    p.setPen(c.primaryText);
    p.drawText(QRect(kQuickColumn, kTop, kWidth - kQuickColumn, kHeaderHeight), Qt::AlignCenter,
               _picker->monthTitle());
    p.setFont(f);
    const QRect g = gridRect();
    const int w = g.width() / 7;
    p.setPen(c.secondaryText);
    for (int i = 0; i < 7; ++i) {
        p.drawText(QRect(g.left() + i * w, kTop + kHeaderHeight, w, kWeekdayHeight), Qt::AlignCenter,
                   QString::fromUtf8(kWeekdays[i]));
    }
    const QDate focused = _picker->focusedDay();
    const QDate today = _now().date();
    const auto start = _picker->rangeStart();
    const auto end = _picker->rangeEnd();
    const QColor band = ThemeColors::withAlpha(c.brandGreen, 0.2);
    for (int d = 1; d <= QDate(focused.year(), focused.month(), 1).daysInMonth(); ++d) {
        const QDate day(focused.year(), focused.month(), d);
        const QRect r = dayRect(day);
        const QRect circle(r.center().x() - 16, r.center().y() - 16, 32, 32);
        const bool isEnd = (start && day == *start) || (end && day == *end);
        // The band goes first so that the circle and the number of a range end stay on top of it.
        // It fills the full column width, which joins neighbouring days without a gap.
        if (_picker->isInside(day)) {
            p.fillRect(QRect(r.left(), circle.top(), r.width(), circle.height()), band);
        }
        if (isEnd) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.brandGreen);
            p.drawEllipse(circle);
        } else if (_hoveredDay && *_hoveredDay == day) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.controlHover);
            p.drawEllipse(circle);
        }
        QFont df = f;
        df.setBold(day == today && !isEnd);
        p.setFont(df);
        p.setPen(isEnd ? c.onDark : day == today ? c.brandGreen : c.primaryText);
        p.drawText(r, Qt::AlignCenter, QString::number(d));
    }
    if (hintShown()) {
        const QString hint = QStringLiteral("请选择下一个日期");
        const QRect box(kQuickColumn + (kWidth - kQuickColumn) / 2 - 70, kTop - 13, 140, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(c.tooltipBubble);
        p.drawRoundedRect(box, 4, 4);
        p.setFont(f);
        p.setPen(c.onDark);
        p.drawText(box, Qt::AlignCenter, hint);
    }
}

void DateRangeCalendarView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    _longPressed = false;
    _pressedDay = dayAt(pos);
    if (_pressedDay) {
        _longPress.start();
    }
}

void DateRangeCalendarView::mouseReleaseEvent(QMouseEvent* event) {
    _longPress.stop();
    const QPoint pos = event->position().toPoint();
    if (_longPressed) {
        _longPressed = false;
        _pressedDay.reset();
        return;
    }
    if (const auto day = dayAt(pos)) {
        _pressedDay.reset();
        _picker->tap(*day);
        return;
    }
    if (const int q = quickAt(pos); q >= 0) {
        _picker->quickRange(kQuickDays[q], _now());
        return;
    }
    using B = HeaderButton;
    if (headerButtonRect(B::previousYear).contains(pos)) {
        _picker->previousYear();
    } else if (headerButtonRect(B::previousMonth).contains(pos)) {
        _picker->previousMonth();
    } else if (headerButtonRect(B::nextMonth).contains(pos)) {
        _picker->nextMonth();
    } else if (headerButtonRect(B::nextYear).contains(pos)) {
        _picker->nextYear();
    } else {
        // Weekday names, the month title, blank cells and the margins all land here, and so does
        // the strip above the card.
        Q_EMIT dismissRequested();
    }
}

void DateRangeCalendarView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const auto day = dayAt(pos);
    const int quick = quickAt(pos);
    setCursor(day || quick >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (day != _hoveredDay || quick != _hoveredQuick) {
        _hoveredDay = day;
        _hoveredQuick = quick;
        update();
    }
}

void DateRangeCalendarView::leaveEvent(QEvent*) {
    // No move event arrives once the pointer is outside, so the last highlight would otherwise
    // stay.
    _hoveredDay.reset();
    _hoveredQuick = -1;
    update();
}

}  // namespace vorlen::notes
