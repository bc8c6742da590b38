/*
 * Paints a calendar heatmap as columns of weeks and turns wheel, arrow and day presses into
 * scrolling or model calls. The model holds the date range, counts and selection, and its signals
 * bring repaints; the view keeps the pixel offset, the hovered day and two animations. Painting,
 * hit testing and scroll targets share the geometry from gridRect, cellRect and maxOffset, which
 * is recomputed on each call because the range, the widget width and the day box can change it.
 * Opening runs the height transition first, then loads the model, then scrolls to the month. Work
 * that should wait for pending events goes through afterFrame.
 */
#include "notes/search/ui/note_heatmap_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

#include "controls/ui/tooltips.h"
#include "foundation/theme.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/ui/number_roll_text.h"

namespace vorlen::notes {

namespace {

constexpr int kDayBoxWidth = 90;
// Room for the left arrow (16), a gap (5) and the weekday letters (14), 35 px in all;
// leftArrowRect and paintEvent place these parts with the same numbers.
constexpr int kLabelColumn = 16 + 5 + 14;

}  // namespace

// The model is kept by reference and must outlive the view. The tooltip and both counters are
// children, so Qt deletes them with it.
NoteHeatmapView::NoteHeatmapView(NoteHeatmapModel& model, QWidget* parent, int openMs)
    : QWidget(parent), _model(model), _openMs(openMs) {
    setObjectName(QStringLiteral("noteHeatmap"));
    setFixedHeight(0);
    setMaximumHeight(kHeight);
    // Without tracking, move events arrive only while a button is held, and hovering would find no
    // day.
    setMouseTracking(true);
    _tooltip = new controls::PaintedTooltip(this);
    _notes = new NumberRollText(0, this);
    _words = new NumberRollText(0, this);
    const ThemeColors& c = Theme::current().colors;
    QFont f = font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    for (NumberRollText* n : {_notes, _words}) {
        n->setFont(f);
        n->setTextColor(c.brandGreen);
        // The counters are child widgets lying over the view; this leaves the mouse events above
        // them to the view.
        n->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The counters hold copies of the chosen day's figures, so a repaint alone would leave old
    // numbers in them.
    connect(&model, &NoteHeatmapModel::statsChanged, this, [this] {
        syncDayBox();
        update();
    });
    connect(&model, &NoteHeatmapModel::rangeChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &NoteHeatmapModel::selectionChanged, this, [this] {
        syncDayBox();
        update();
    });
    _scroll.setDuration(260);
    _scroll.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const int end = _scroll.endValue().toInt();
        if (end >= NoteHeatmapModel::kEdge && end <= maxOffset() - NoteHeatmapModel::kEdge) {
            // On its way to a place inside the range: passing the edges extends nothing.
            _offset = qBound(0, v.toInt(), maxOffset());
            update();
            return;
        }
        // Growth at the left shifts every column to the right, and setScrollOffset has already
        // moved the offset to match. The remaining animation values still count from the old
        // start, so continuing would make the view jump back.
        const QDateTime start = _model.rangeStart();
        setScrollOffset(v.toInt());
        if (_model.rangeStart() != start) {
            _scroll.stop();  // the range grew at the left: the days in view were kept in place
        }
    });
    connect(&_scroll, &QVariantAnimation::finished, this, [this] {
        // The callback is moved out before it runs, because it may start another scroll, which
        // assigns _scrollDone while the callback is still executing.
        if (auto fn = std::exchange(_scrollDone, {})) {
            fn();
        }
    });
    // Fades in, slides down from one panel height above and grows from its top edge.
    _transition.setDuration(qMax(1, openMs));
    _transition.setEasingCurve(QEasingCurve::InOutCubic);
    _transition.setStartValue(0.0);
    _transition.setEndValue(1.0);
    connect(&_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _openness = v.toDouble();
        // A fixed height makes the surrounding layout follow each step: at openness 0.5 the panel
        // is int(77.5) = 77 px high.
        setFixedHeight(qMax(0, int(kHeight * _openness)));
        update();
    });
    connect(&_transition, &QVariantAnimation::finished, this, [this] {
        // This arrives at the end of both directions; only a finished close hides the widget.
        if (!_shown) {
            hide();
        }
    });
    hide();
    syncDayBox();
}

QSize NoteHeatmapView::sizeHint() const {
    return QSize(600, kHeight);
}

// Queues `fn` on the event loop, so the caller and its signal handlers finish first. The timer is
// bound to this view, so `fn` does not run once the view is gone, and callers may capture `this`.
void NoteHeatmapView::afterFrame(std::function<void()> fn) {
    QPointer<NoteHeatmapView> self(this);
    QTimer::singleShot(0, this, [self, fn = std::move(fn)] {
        if (self) {
            fn();
        }
    });
}

void NoteHeatmapView::calendarDayAnnounced() {
    // The model is told even while the heatmap is closed; only the scroll depends on being shown.
    const auto middle = _model.calendarDayAnnounced();
    if (middle && _shown) {
        afterFrame([this, middle] {
            // Checked again because the panel may have been closed between queueing and running.
            if (_shown) {
                scrollToMonth(middle);
            }
        });
    }
}

// A closed heatmap can ignore filter changes, since each opening loads again.
void NoteHeatmapView::listFilterChanged() {
    if (_shown) {
        afterFrame([this] { _model.load(); });
    }
}

void NoteHeatmapView::folderChanged(bool folderSelected) {
    if (folderSelected) {
        listFilterChanged();
    }
}

void NoteHeatmapView::tagFilterChanged(const QString& tag) {
    if (!tag.isEmpty()) {
        listFilterChanged();
    }
}

void NoteHeatmapView::setShown(bool shown) {
    if (shown == _shown) {
        return;
    }
    // Set before the transition starts, as its finished handler reads this flag to decide whether
    // to hide. On closing, the widget therefore stays visible until the backward run ends.
    _shown = shown;
    _transition.stop();
    if (!shown) {
        _transition.setDirection(QAbstractAnimation::Backward);
        _transition.setCurrentTime(int(_openness * _transition.duration()));
        _transition.start();
        return;
    }
    show();
    _transition.setDirection(QAbstractAnimation::Forward);
    _transition.setCurrentTime(int(_openness * _transition.duration()));
    _transition.start();
    const bool first = !_openedBefore;
    _openedBefore = true;
    QPointer<NoteHeatmapView> self(this);
    // Loading waits for the opening time, and is dropped if the panel has been closed by then.
    QTimer::singleShot(_openMs, this, [self, first] {
        if (!self || !self->_shown) {
            return;
        }
        self->afterFrame([self, first] {
            self->_model.load();
            self->scrollToMonth(std::nullopt, [self, first] {
                // Loading may have changed the layout: one more look corrects it, once.
                if (self && first && self->monthTarget(std::nullopt) != self->_offset) {
                    self->scrollToMonth();
                }
            });
        });
    });
}

// The box takes 98 px from the grid, so choosing or clearing a day also changes gridRect,
// maxOffset and each month's target.
bool NoteHeatmapView::dayBoxShown() const {
    return _model.calendarDay().has_value();
}

void NoteHeatmapView::syncDayBox() {
    const auto day = _model.calendarDay();
    _notes->setVisible(day.has_value());
    _words->setVisible(day.has_value());
    if (!day) {
        return;
    }
    const DayStats s = _model.statsOf(*day);
    _notes->setValue(int(s.noteCount));
    _words->setValue(int(s.wordCount));
    // Places the numbers over the two tiles that paintEvent draws at y 36 and y 90; move both
    // together.
    _notes->setGeometry(16, 44, 60, 28);
    _words->setGeometry(16, 96, 60, 28);
}

int NoteHeatmapView::gridLeft() const {
    // Gives 47 px without the day box and 145 px with it.
    return (dayBoxShown() ? kDayBoxWidth + 8 : 0) + 8 + kLabelColumn + 4;
}

QRect NoteHeatmapView::gridRect() const {
    const int left = gridLeft();
    // The right margin of 36 px holds the right arrow, which starts 32 px from the edge. At a
    // width of 600 without the day box the grid is 600 - 47 - 36 = 517 px wide; a very narrow
    // widget gives 0 instead of a negative width.
    return QRect(left, 0, qMax(0, width() - left - 16 - 20), kHeight);
}

int NoteHeatmapView::maxOffset() const {
    // Zero when the whole range fits into the grid, so there is nothing to scroll.
    return qMax(0,
                NoteHeatmapModel::estimateWidth(_model.rangeStart(), _model.rangeEnd()) - gridRect().width());
}

QRect NoteHeatmapView::cellRect(QDate day) const {
    const QDate monday0 = NoteHeatmapModel::mondayOnOrBefore(_model.rangeStart().date());
    const qint64 days = monday0.daysTo(day);
    // Rounds down for days before the first Monday too: one day before gives (-1 - 6) / 7 = -1,
    // while a plain division would put it in column 0.
    const int column = int(days >= 0 ? days / 7 : (days - 6) / 7);
    const int row = day.dayOfWeek() - 1;
    const QRect g = gridRect();
    // One label column at the far left, then one column per week; the month labels above.
    return QRect(g.left() + kCell + column * kCell - _offset, kCell + row * kCell, kCell, kCell);
}

QColor NoteHeatmapView::cellColor(QDate day) const {
    const ThemeColors& c = Theme::current().colors;
    if (!_model.inRange(day)) {
        return c.clear;
    }
    const int level = _model.levelOf(day);
    return level > 0 ? ThemeColors::withAlpha(c.brandGreen, NoteHeatmapModel::levelOpacity(level))
                     : c.heatmapEmpty;
}

QDate NoteHeatmapView::firstVisibleMonday() const {
    const QDate monday0 = NoteHeatmapModel::mondayOnOrBefore(_model.rangeStart().date());
    // Rounds up to the first column not cut at the left. At offset 18 column 0 stands exactly at
    // the edge; at 19 it has lost a pixel and column 1 is returned.
    const int column = qMax(0, (_offset - kCell + kCell - 1) / kCell);
    return monday0.addDays(qint64(column) * 7);
}

void NoteHeatmapView::setScrollOffset(int offset) {
    _offset = qBound(0, offset, maxOffset());
    if (_offset < NoteHeatmapModel::kEdge) {
        // The growth is added to the offset so the same days stay in view: from offset 0, a growth
        // of 540 leads to 540. maxOffset is read again because the range is now longer.
        const int grown = _model.extendBackward();
        if (grown > 0) {
            _offset = qBound(0, _offset + grown, maxOffset());
        }
    } else if (_offset > maxOffset() - NoteHeatmapModel::kEdge) {
        // Weeks added at the right leave the existing columns where they are, so the offset needs
        // no correction.
        _model.extendForward();
    }
    update();
}

int NoteHeatmapView::monthTarget(std::optional<QDateTime> date) const {
    const QDate d = date ? date->date() : _model.calendarDay().value_or(QDate::currentDate());
    // With a grid of 517 px and a month at position 2000, the target is int(2000 - 465.3) = 1534,
    // leaving most of the grid to the months before it. Months near either end are clamped to the
    // range.
    return qBound(0, int(_model.positionOf(QDate(d.year(), d.month(), 1)) - 0.9 * gridRect().width()),
                  maxOffset());
}

void NoteHeatmapView::scrollToMonth(std::optional<QDateTime> date, std::function<void()> done) {
    animateTo(monthTarget(date), std::move(done));
}

void NoteHeatmapView::animateTo(int target, std::function<void()> done) {
    // Stopping midway does not emit finished, so the `done` of an interrupted scroll is replaced
    // below without running.
    _scroll.stop();
    _scrollDone = std::move(done);
    // Already there: `done` runs before this method returns, not after an animation.
    if (target == _offset) {
        if (auto fn = std::exchange(_scrollDone, {})) {
            fn();
        }
        return;
    }
    _scroll.setStartValue(_offset);
    _scroll.setEndValue(target);
    _scroll.start();
}

QRect NoteHeatmapView::leftArrowRect() const {
    return QRect((dayBoxShown() ? kDayBoxWidth + 8 : 0) + 8, kCell + 2, 16, 16);
}

QRect NoteHeatmapView::rightArrowRect() const {
    return QRect(width() - 16 - 16, kCell + 2, 16, 16);
}

// The inverse of cellRect: finds the day under a point, or nothing over the month labels, below
// the seven rows or outside the range.
std::optional<QDate> NoteHeatmapView::dayAt(QPoint p) const {
    const QRect g = gridRect();
    if (!g.contains(p) || p.y() < kCell || p.y() >= kCell * 8) {
        return std::nullopt;
    }
    const int column = (p.x() - g.left() - kCell + _offset) / kCell;
    // Integer division rounds towards zero, so a point in the blank column before the first week
    // would otherwise count as week 0: at offset 0, x = 5 gives -13 / 18 = 0.
    if (p.x() - g.left() - kCell + _offset < 0) {
        return std::nullopt;
    }
    const int row = (p.y() - kCell) / kCell;
    const QDate day =
        NoteHeatmapModel::mondayOnOrBefore(_model.rangeStart().date()).addDays(qint64(column) * 7 + row);
    if (!_model.inRange(day)) {
        return std::nullopt;
    }
    return day;
}

void NoteHeatmapView::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_openness);
    // At openness 0.5 everything is drawn 77.5 px higher, so the lower half of the panel shows in
    // the half-height widget.
    p.translate(0, -(1.0 - _openness) * kHeight);
    QFont small = font();
    small.setPixelSize(11);
    // The chosen day.
    if (const auto day = _model.calendarDay()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.surface);
        p.drawRoundedRect(QRect(0, 0, kDayBoxWidth, kHeight - 8), 8, 8);
        QFont title = font();
        title.setPixelSize(16);
        title.setWeight(QFont::DemiBold);
        p.setFont(title);
        p.setPen(c.primaryText);
        p.drawText(QRect(8, 8, kDayBoxWidth - 16, 22), Qt::AlignVCenter,
                   day->toString(QStringLiteral("MM月dd")));
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::withAlpha(c.brandGreen, 0.05));
        p.drawRoundedRect(QRect(8, 36, kDayBoxWidth - 16, 48), 6, 6);
        p.drawRoundedRect(QRect(8, 90, kDayBoxWidth - 16, 48), 6, 6);
        QFont unit = font();
        unit.setPixelSize(12);
        p.setFont(unit);
        p.setPen(c.secondaryText);
        p.drawText(QRect(62, 36, 20, 40), Qt::AlignBottom, QStringLiteral("条"));
        p.drawText(QRect(62, 90, 20, 40), Qt::AlignBottom, QStringLiteral("字"));
    }
    // The week labels beside the grid, and the arrows while hovered.
    const int labelsLeft = (dayBoxShown() ? kDayBoxWidth + 8 : 0) + 8 + 16 + 5;
    p.setFont(small);
    p.setPen(c.secondaryText);
    const QList<QPair<int, QString>> labels{{0, QStringLiteral("一")},
                                            {2, QStringLiteral("三")},
                                            {4, QStringLiteral("五")},
                                            {6, QStringLiteral("日")}};
    for (const auto& [row, text] : labels) {
        p.drawText(QRect(labelsLeft, kCell + row * kCell, 14, kCell), Qt::AlignCenter, text);
    }
    if (_hovered) {
        p.setPen(QPen(c.secondaryText, 1.5));
        const QRect l = leftArrowRect();
        p.drawLine(l.center().x() + 3, l.top() + 3, l.center().x() - 2, l.center().y());
        p.drawLine(l.center().x() - 2, l.center().y(), l.center().x() + 3, l.bottom() - 3);
        const QRect r = rightArrowRect();
        p.drawLine(r.center().x() - 3, r.top() + 3, r.center().x() + 2, r.center().y());
        p.drawLine(r.center().x() + 2, r.center().y(), r.center().x() - 3, r.bottom() - 3);
    }
    const QRect g = gridRect();
    // Set only now, since the day box, weekday letters and arrows lie outside the grid. From here
    // on, scrolled columns and month labels are cut at its edges.
    p.setClipRect(g);
    // Month labels where each month begins, when four columns remain.
    QFont monthFont = font();
    monthFont.setPixelSize(10);
    p.setFont(monthFont);
    const QDate today = QDate::currentDate();
    const QDate start = _model.rangeStart().date();
    const QDate end = _model.rangeEnd().date();
    const int totalColumns =
        (NoteHeatmapModel::estimateWidth(_model.rangeStart(), _model.rangeEnd()) - 86) / kCell;
    for (QDate m(start.year(), start.month(), 1); m <= end; m = m.addMonths(1)) {
        const QDate labelDay = m < start ? start : m;
        // A month that began before the range gets no label: a range starting on the 10th is first
        // labelled at the next month.
        if (m < start && start.day() != 1) {
            continue;
        }
        const QRect cell = cellRect(labelDay);
        const int column = int(NoteHeatmapModel::mondayOnOrBefore(start).daysTo(labelDay) / 7);
        if (column + 4 > totalColumns) {
            continue;  // no room for a label four columns wide
        }
        const bool current = m.year() == today.year() && m.month() == today.month();
        p.setPen(current ? c.brandGreen : c.secondaryText);
        p.drawText(QRect(cell.left(), 0, 4 * kCell, kCell - 5), Qt::AlignLeft | Qt::AlignVCenter,
                   NoteHeatmapModel::monthLabel(m));
    }
    // The days in view.
    const QDate monday0 = NoteHeatmapModel::mondayOnOrBefore(start);
    // Visits only columns near the view, whatever the length of the range. The spare columns cover
    // those cut at either side: at offset 100 and width 517 it paints 3 to 33, and the clip
    // removes the excess.
    const int firstColumn = qMax(0, (_offset - kCell) / kCell - 1);
    const int columns = g.width() / kCell + 3;
    for (int col = firstColumn; col < firstColumn + columns; ++col) {
        for (int row = 0; row < 7; ++row) {
            const QDate day = monday0.addDays(qint64(col) * 7 + row);
            // The first and last week may be only partly inside the range.
            if (!_model.inRange(day)) {
                continue;
            }
            const QRect frame = cellRect(day);
            const QRect inner = frame.adjusted(2, 2, -2, -2);
            p.setPen(Qt::NoPen);
            p.setBrush(cellColor(day));
            p.drawRoundedRect(inner, 2, 2);
            const bool enabled = _model.isEnabled(day);
            if (!enabled) {
                p.setBrush(ThemeColors::withAlpha(c.black, 0.1));
                p.drawRoundedRect(inner, 2, 2);
            }
            // Selection takes precedence over the hover outline, and a disabled day gets no hover
            // outline.
            if (_model.isSelected(day)) {
                p.setPen(QPen(c.brandGreen, 1));
                p.setBrush(Qt::NoBrush);
                // The half pixel centres the 1 px pen on whole pixels, keeping the line sharp and
                // inside the cell.
                p.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            } else if (enabled && _hoveredDay && *_hoveredDay == day) {
                p.setPen(QPen(ThemeColors::withAlpha(c.brandGreen, 0.45), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            }
        }
    }
}

void NoteHeatmapView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The arrows respond only while they are painted. Each press counts 200 px from the present
    // offset, not from the target of a scroll still running.
    if (_hovered && leftArrowRect().contains(pos)) {
        animateTo(qMax(0, _offset - 200));
        return;
    }
    if (_hovered && rightArrowRect().contains(pos)) {
        animateTo(qMin(maxOffset(), _offset + 200));
        return;
    }
    if (const auto day = dayAt(pos)) {
        _model.pressDay(*day);
    }
}

void NoteHeatmapView::mouseMoveEvent(QMouseEvent* event) {
    const auto day = dayAt(event->position().toPoint());
    // Moves within one square change nothing, so the tooltip, cursor and repaint are handled once
    // per day entered or left.
    if (day != _hoveredDay) {
        _hoveredDay = day;
        _tooltip->hover(day ? std::optional<QRect>(cellRect(*day)) : std::nullopt,
                        day ? _model.tooltipText(*day) : QString());
        setCursor(!day                     ? Qt::ArrowCursor
                  : _model.isEnabled(*day) ? Qt::PointingHandCursor
                                           : Qt::ForbiddenCursor);
        update();
    }
}

void NoteHeatmapView::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void NoteHeatmapView::leaveEvent(QEvent*) {
    _hovered = false;
    // Forgetting the day makes a return to the same square count as a change, which sets its
    // tooltip and cursor again.
    _hoveredDay.reset();
    update();
}

void NoteHeatmapView::wheelEvent(QWheelEvent* event) {
    const QPoint d = event->angleDelta();
    // A usual wheel notch of 120 moves 60 px, towards earlier weeks when positive. A sideways
    // delta wins over a vertical one, and setScrollOffset extends the range near the ends.
    setScrollOffset(_offset - (d.x() != 0 ? d.x() : d.y()) / 2);
}

void NoteHeatmapView::resizeEvent(QResizeEvent*) {
    // A new width moves the month's target. The height steps of the transition arrive here as
    // well, and those of a close are ignored because _shown is already false.
    if (_shown) {
        afterFrame([this] { scrollToMonth(); });
    }
}

}  // namespace vorlen::notes
