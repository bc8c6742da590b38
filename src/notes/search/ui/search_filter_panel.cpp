/*
 * Lets the user set a date range and two yes/no conditions, then hands them over as one search
 * result. _state holds the conditions: toggle clicks and the calendar write to it, rebuild()
 * copies it back to the widgets, and submit() turns it into a result or an error toast. The
 * calendar is a separate pop-up placed on the panel's parent, so the panel has to close it itself.
 * User actions are also reported through point().
 */
#include "notes/search/ui/search_filter_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/ui/painted_button.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "notes/search/ui/date_range_calendar_view.h"

namespace vorlen::notes {

namespace {

/// A condition toggle: 134 × 40, green at 10 % while on with a check mark at its right end.
class ConditionToggle final : public QAbstractButton {
public:
    ConditionToggle(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setFixedSize(134, 40);
        setCursor(Qt::PointingHandCursor);
        // Hover tracking repaints the toggle when the pointer enters or leaves, which keeps the
        // underMouse() colour in paintEvent current.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The checked state is tested first, so a toggle that is on keeps its green fill under the
        // pointer.
        p.setBrush(isChecked()    ? ThemeColors::withAlpha(c.brandGreen, 0.1)
                   : underMouse() ? c.filterToggleHover
                                  : c.filterToggleOff);
        p.drawRoundedRect(rect(), 6, 6);
        const QColor fg = isChecked() ? c.brandGreen : c.secondaryText;
        p.setPen(QPen(fg, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRect(12, 14, 12, 12), 2, 2);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.drawText(rect().adjusted(32, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (isChecked()) {
            // At the fixed width of 134, x is 112: the mark runs from (112, 20) down to (116, 24)
            // and up to (123, 15).
            const int x = width() - 22;
            p.drawLine(x, 20, x + 4, 24);
            p.drawLine(x + 4, 24, x + 11, 15);
        }
    }
};

}  // namespace

SearchFilterPanel::SearchFilterPanel(Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("searchFilterPanel"));
    // Mouse events the panel does not handle stop here instead of travelling up to the parent
    // widget.
    setAttribute(Qt::WA_NoMousePropagation);
    // From here on _options.now can be called; toggleCalendar hands it to the calendar.
    if (!_options.now) {
        _options.now = [] { return QDateTime::currentDateTime(); };
    }
    const ThemeColors& c = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* title = plainLabel(QStringLiteral("设置筛选条件"), this);
    column->addWidget(title);

    _dateRow = new QWidget(this);
    _dateRow->setObjectName(QStringLiteral("searchDateRow"));
    _dateRow->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so eventFilter watches the row for the mouse release.
    _dateRow->installEventFilter(this);
    auto* row = new QHBoxLayout(_dateRow);
    row->setContentsMargins(8, 4, 8, 4);
    _start = plainLabel(_dateRow);
    _end = plainLabel(_dateRow);
    auto* connector = plainLabel(QStringLiteral("—"), _dateRow);
    // The labels let the mouse through, so a release on the text arrives at _dateRow, the only
    // object eventFilter compares against.
    for (QLabel* l : {_start, connector, _end}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(_start);
    row->addWidget(connector);
    row->addWidget(_end);
    row->addStretch();
    column->addWidget(_dateRow);

    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(5);
    _noTag = new ConditionToggle(QStringLiteral("无标签"), this);
    _noFolder = new ConditionToggle(QStringLiteral("无文件夹"), this);
    // A hidden toggle takes no room in the layout, so the other one moves to the left edge.
    _noTag->setVisible(_options.listFilter != ElementEvent::tagListBtn);
    _noFolder->setVisible(_options.listFilter != ElementEvent::folderBtn);
    toggles->addWidget(_noTag);
    toggles->addWidget(_noFolder);
    toggles->addStretch();
    column->addLayout(toggles);
    // clicked fires for user clicks but not for setChecked, so rebuild() can set the toggles
    // without reporting an action.
    connect(_noTag, &QAbstractButton::clicked, this, [this](bool on) {
        _state.noTag = on;
        point(PointActionType::clickNoTag);
    });
    connect(_noFolder, &QAbstractButton::clicked, this, [this](bool on) {
        _state.noFolder = on;
        point(PointActionType::clickNoFolder);
    });

    auto* buttons = new QHBoxLayout();
    _clear =
        new controls::PaintedButton(QStringLiteral("清除条件"), {c.secondaryText, c.filterToggleOff}, this);
    _search = new controls::PaintedButton(QStringLiteral("搜索"), {c.onDark, c.brandGreen}, this);
    buttons->addWidget(_clear);
    buttons->addWidget(_search, 1);
    column->addLayout(buttons);
    connect(_clear, &QAbstractButton::clicked, this, [this] {
        _state.clear();
        rebuild();
        point(PointActionType::clickClearConditions);
    });
    connect(_search, &QAbstractButton::clicked, this, &SearchFilterPanel::submit);

    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    rebuild();
    // The height is taken after rebuild() has filled the date labels, because their text is part
    // of the size hint.
    resize(kWidth, qMin(kMaxHeight, sizeHint().height()));
}

// The calendar is normally a child of the panel's parent and would stay on screen after the panel
// is gone.
SearchFilterPanel::~SearchFilterPanel() {
    closeCalendar();
}

// A callback in the options replaces sendPoint; it does not run in addition to it.
void SearchFilterPanel::point(PointActionType type) const {
    if (_options.point) {
        _options.point(type);
    } else {
        sendPoint(type);
    }
}

QString SearchFilterPanel::startText() const {
    return _start->text();
}

QString SearchFilterPanel::endText() const {
    return _end->text();
}

void SearchFilterPanel::rebuild() {
    _start->setText(_state.startText());
    _end->setText(_state.endText());
    _noTag->setChecked(_state.noTag);
    _noFolder->setChecked(_state.noFolder);
    update();
}

// On an error the panel only shows the toast: nothing is emitted or reported, and the conditions
// stay as they are for another try.
void SearchFilterPanel::submit() {
    const auto result = _state.submit();
    if (!result) {
        ToastUtil::showWaringToast(result.error().message);
        return;
    }
    // point() still uses this object after the signal, so a receiver that removes the panel must
    // defer the deletion, as deleteLater does.
    Q_EMIT submitted(result.value());
    point(PointActionType::clickSearchButton);
}

void SearchFilterPanel::toggleCalendar() {
    if (_calendar) {
        closeCalendar();
        return;
    }
    // A child is clipped to its parent, so the calendar goes on the panel's parent where there is
    // one and can reach past the panel's 200 px limit. mapTo below needs host to be an ancestor of
    // the date row, which holds in both cases.
    QWidget* host = parentWidget() ? parentWidget() : this;
    _calendar = new DateRangeCalendarView(_state.range, _options.now, host);
    _calendar->move(_dateRow->mapTo(host, QPoint(0, 40 - DateRangeCalendarView::kTop)));
    connect(_calendar, &DateRangeCalendarView::rangePicked, this, [this](const SearchSelectDate& range) {
        // closeCalendar only schedules the deletion, so the calendar may be closed from inside its
        // own signal and range can still be read afterwards.
        closeCalendar();
        _state.range = range;
        rebuild();
    });
    connect(_calendar, &DateRangeCalendarView::dismissRequested, this, &SearchFilterPanel::closeCalendar);
    connect(&_calendar->picker(), &DateRangePicker::dateReported, this,
            [this] { point(PointActionType::clickCalendarDate); });
    _calendar->show();
    _calendar->raise();
}

void SearchFilterPanel::closeCalendar() {
    if (_calendar) {
        _calendar->hide();
        _calendar->deleteLater();
        // Cleared at once, not when the deferred deletion runs, so the next toggleCalendar opens a
        // new calendar. If the host deletes the calendar first, the QPointer becomes null by
        // itself.
        _calendar = nullptr;
    }
}

bool SearchFilterPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _dateRow && event->type() == QEvent::MouseButtonRelease) {
        toggleCalendar();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchFilterPanel::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(c.controlBorder);
    p.setBrush(c.surface);
    // One pixel less at the right and bottom keeps the border line inside the widget.
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(c.filterToggleOff);
    // The row's background is painted here, beneath the child widget; its geometry() is already in
    // panel coordinates.
    p.drawRoundedRect(_dateRow->geometry(), 6, 6);
}

}  // namespace vorlen::notes
