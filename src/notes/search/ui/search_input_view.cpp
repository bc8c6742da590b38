/*
 * Joins the search field, its buttons and two pop-ups to a controller that decides what is open.
 * User input goes to the controller as calls; its stateChanged signal leads back to syncState(),
 * which shows or hides the buttons and creates or removes the pop-ups to match. The pop-ups are
 * children of the window, not of this view, so the view closes them when it is destroyed. An
 * application-wide event filter tells the controller about presses inside the panel or its
 * calendar.
 */
#include "notes/search/ui/search_input_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "controls/ui/painted_button.h"
#include "foundation/dialog_counter.h"
#include "foundation/event_names.h"
#include "foundation/theme.h"
#include "notes/search/search_history.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"

namespace vorlen::notes {

namespace {

/// The clear button: a small dark circle with a white cross, lighter while pressed.
class ClearButton final : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        // A click must not take the focus from the text field, since the controller is told of
        // every focus loss there.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::withAlpha(c.black, isDown() ? 0.1 : 0.2));
        p.drawEllipse(rect());
        p.setPen(QPen(c.onDark, 1.4));
        p.drawLine(5, 5, 11, 11);
        p.drawLine(11, 5, 5, 11);
    }
};

/// The filter button: three bars, green while the panel is open.
class FilterButton final : public QAbstractButton {
public:
    explicit FilterButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // A click flips the checked state by itself; syncState() then sets it to whether the panel
        // is really open.
        setCheckable(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(isChecked() ? c.brandGreen : c.secondaryText, 1.5));
        p.drawLine(4, 6, 16, 6);
        p.drawLine(6, 10, 14, 10);
        p.drawLine(8, 14, 12, 14);
    }
};

}  // namespace

SearchInputView::SearchInputView(SearchInputController& controller, Options options, QWidget* parent)
    : QWidget(parent), _controller(controller), _options(std::move(options)) {
    setObjectName(QStringLiteral("searchInput"));
    const ThemeColors& c = Theme::current().colors;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 8, 4);
    row->setSpacing(6);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setPlaceholderText(QStringLiteral("搜索"));
    _field->setFrame(false);
    _field->setText(controller.text());
    _field->installEventFilter(this);
    row->addWidget(_field, 1);
    _clear = new ClearButton(this);
    row->addWidget(_clear);
    _filter = new FilterButton(this);
    row->addWidget(_filter);
    _exit =
        new controls::PaintedButton(QStringLiteral("退出"), {c.secondaryText, c.clear, 12, 4, 4, 2}, this);
    _exit->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_exit);
    setFixedHeight(36);

    // textEdited fires only for the user's edits, so text set by the textReset handler is not sent
    // back to the controller. textChanged covers both kinds, which the clear button's visibility
    // needs.
    connect(_field, &QLineEdit::textEdited, &_controller, &SearchInputController::setText);
    connect(_field, &QLineEdit::textChanged, this, &SearchInputView::syncState);
    connect(_field, &QLineEdit::returnPressed, &_controller, &SearchInputController::search);
    connect(_clear, &QAbstractButton::clicked, &_controller, &SearchInputController::clear);
    // This click only opens the panel; syncState() disables the button for as long as it is open.
    connect(_filter, &QAbstractButton::clicked, this, [this] {
        if (!_controller.panelOpen()) {
            _controller.openPanel();
        }
    });
    connect(_exit, &QAbstractButton::clicked, &_controller, &SearchInputController::exitFilter);
    connect(&_controller, &SearchInputController::textReset, this, [this](const QString& t) {
        // Setting the same text again would still move the cursor to the end and drop the
        // selection.
        if (_field->text() != t) {
            _field->setText(t);
        }
    });
    // Clearing the focus produces a FocusOut event, which eventFilter passes on to the
    // controller's focusOut().
    connect(&_controller, &SearchInputController::focusReleased, this, [this] { _field->clearFocus(); });
    connect(&_controller, &SearchInputController::stateChanged, this, &SearchInputView::syncState);

    onEvent(bus::appCloseSearchLimitDialog, this, [this] { _controller.pressOutside(); });
    onEvent(bus::quickSearch, this, [this] {
        // Without a callback in the options, the global dialog counter decides.
        const int dialogs =
            _options.openDialogs ? _options.openDialogs() : DialogCounter::instance().dialogCount();
        if (_field->hasFocus() || dialogs >= 1) {
            return;
        }
        if (QWidget* holder = QApplication::focusWidget()) {
            holder->clearFocus();
        }
        _field->setFocus(Qt::ShortcutFocusReason);
    });
    // Presses inside the panel or its calendar keep the panel open.
    qApp->installEventFilter(this);
    // The controller may already hold text, an applied filter or an open pop-up, so the first
    // state is read here instead of waiting for a signal.
    syncState();
}

// The pop-ups belong to the window and would otherwise outlive this view. Any the window has
// already deleted are null in their QPointers and get skipped.
SearchInputView::~SearchInputView() {
    closeHistory();
    closePanel();
}

QWidget* SearchInputView::host() const {
    // On the window the pop-ups can extend below this view, which is fixed at 36 px high and would
    // clip its own children.
    return window();
}

QPoint SearchInputView::popupPosition() const {
    // Worked out once at opening, in window coordinates; an open pop-up is not moved again if the
    // field shifts.
    return _field->mapTo(host(), QPoint(0, 35));
}

// Safe to call repeatedly: a pop-up is created or closed only where the controller's flag and the
// pointer disagree, so typing does not rebuild an open one. The filter and exit buttons swap
// places, since exactly one of them is shown depending on filterApplied().
void SearchInputView::syncState() {
    _clear->setVisible(!_field->text().isEmpty());
    _filter->setVisible(!_controller.filterApplied());
    _filter->setChecked(_controller.panelOpen());
    _filter->setEnabled(!_controller.panelOpen());
    _exit->setVisible(_controller.filterApplied());
    if (_controller.historyOpen() && !_history) {
        openHistory();
    } else if (!_controller.historyOpen() && _history) {
        closeHistory();
    }
    if (_controller.panelOpen() && !_panel) {
        openPanel();
    } else if (!_controller.panelOpen() && _panel) {
        closePanel();
    }
    update();
}

void SearchInputView::openHistory() {
    closeHistory();
    // With no history object nothing opens and _history stays null, so each later syncState()
    // tries again while historyOpen() holds.
    if (!_controller.history()) {
        return;
    }
    _history = new SearchHistoryPopup(*_controller.history(), host());
    connect(_history, &SearchHistoryPopup::entryChosen, &_controller, &SearchInputController::chooseHistory);
    connect(_history, &SearchHistoryPopup::clearAllRequested, &_controller,
            &SearchInputController::clearHistory);
    _history->move(popupPosition());
    _history->show();
    _history->raise();
}

void SearchInputView::closeHistory() {
    if (_history) {
        _history->hide();
        _history->deleteLater();
        _history = nullptr;
    }
}

void SearchInputView::openPanel() {
    SearchFilterPanel::Options o;
    // Asked at each opening, so the panel hides the toggle that fits the page shown at that
    // moment.
    o.listFilter = _options.listFilter ? _options.listFilter() : ElementEvent::mainBtn;
    o.now = _options.now;
    _panel = new SearchFilterPanel(o, host());
    // apply may close the panel while the panel is still emitting; closePanel() defers the
    // deletion, so the rest of the panel's submit() can run.
    connect(_panel, &SearchFilterPanel::submitted, &_controller, &SearchInputController::apply);
    _panel->move(popupPosition());
    _panel->show();
    _panel->raise();
}

void SearchInputView::closePanel() {
    if (_panel) {
        _panel->hide();
        _panel->deleteLater();  // its calendar goes with it
        _panel = nullptr;
    }
}

bool SearchInputView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field) {
        if (event->type() == QEvent::FocusIn) {
            _controller.focusIn();
        } else if (event->type() == QEvent::FocusOut) {
            _controller.focusOut();
        }
    }
    // The filter sits on the application, so presses meant for other widgets come through here
    // before those widgets get them. Objects that are not widgets, such as a QWindow, give a null
    // w and are ignored.
    if (event->type() == QEvent::MouseButtonPress && _panel) {
        auto* w = qobject_cast<QWidget*>(watched);
        const bool inPanel = w && (w == _panel || _panel->isAncestorOf(w));
        // The calendar needs its own test because it is a sibling of the panel on the window, so
        // isAncestorOf on the panel does not cover it.
        const bool inCalendar =
            w && _panel->calendar() && (w == _panel->calendar() || _panel->calendar()->isAncestorOf(w));
        if (inPanel || inCalendar) {
            _controller.pressInside();
        }
    }
    // The event is not consumed, so the pressed widget still reacts normally.
    return QWidget::eventFilter(watched, event);
}

void SearchInputView::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The green outline appears only while the controller counts the search as focused.
    p.setPen(_controller.focused() ? QPen(c.brandGreen, 1) : Qt::NoPen);
    p.setBrush(c.fieldBackground);
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 8, 8);
}

}  // namespace vorlen::notes
