/*
 * Turns what happens around the search field, its history list and the filter panel into calls on
 * the page and the history, and into flags whose changes are announced by one signal. The text
 * itself lives in the page. Where a search is started, the page is reset before its first page is
 * reloaded, with any new condition set in between. Delayed actions carry a counter value and do
 * nothing if a newer event has raised the counter meanwhile.
 */
#include "notes/search/search_input_controller.h"

#include <QPointer>

#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/search/search_history.h"
#include "notes/search/search_page.h"

namespace vorlen::notes {

SearchInputController::SearchInputController(SearchInputDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

SearchInputController::~SearchInputController() = default;

QString SearchInputController::text() const {
    return _deps.page ? _deps.page->searchText() : QString();
}

// Signals only on a real change, so callers can set a flag again without checking it first.
void SearchInputController::setFlag(bool& flag, bool value) {
    if (flag != value) {
        flag = value;
        Q_EMIT stateChanged();
    }
}

void SearchInputController::point(PointActionType type) const {
    if (_deps.point) {
        _deps.point(type);
    } else {
        sendPoint(type);
    }
}

// Changes the page's text only; methods that replace the text themselves also emit `textReset`
// with the new value.
void SearchInputController::setText(const QString& text) {
    if (_deps.page && _deps.page->searchText() != text) {
        _deps.page->setSearchText(text);
    }
}

void SearchInputController::focusIn() {
    // Cancels a close still pending from `focusOut`: if that took tick 5, this makes it 6, and the
    // timer finds a mismatch and leaves the history open.
    ++_focusTick;
    setFlag(_focused, true);
    point(PointActionType::clickSearchTextFiled);
    if (!_panelOpen && _deps.history && !_deps.history->isEmpty()) {
        setFlag(_historyOpen, true);
    }
}

void SearchInputController::focusOut() {
    setFlag(_focused, false);
    if (!_historyOpen) {
        return;
    }
    // Later, so that a press on a history row acts before the list goes.
    const quint64 tick = ++_focusTick;
    Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
    QPointer<SearchInputController> self(this);
    clock.schedule(kDelayMs, this, [self, tick] {
        if (self && self->_focusTick == tick) {
            self->closeHistory();
        }
    });
}

void SearchInputController::search() {
    Q_EMIT focusReleased();
    point(PointActionType::search);
    if (_deps.page) {
        _deps.page->resetPage(false);
    }
    if (_deps.history) {
        // A history that cannot be written is only logged; the search itself still goes on. An
        // empty text counts as success and records nothing.
        const auto r = _deps.history->record(text());
        if (!r) {
            LogUtils::e(QStringLiteral("搜索报错 ") + r.error().message);
        }
    }
    if (_deps.page) {
        _deps.page->reloadFirstPage();
    }
    closeHistory();
}

// Leaves the panel and the applied-filter flag alone, unlike `exitFilter`.
void SearchInputController::clear() {
    setText(QString());
    Q_EMIT textReset(QString());
    Q_EMIT focusReleased();
    setFlag(_focused, false);
    if (_deps.page) {
        _deps.page->clearSearchCondition();
    }
}

void SearchInputController::openPanel() {
    if (_panelOpen) {
        return;
    }
    // Together with the panel check in `focusIn`, this keeps the history and the panel from being
    // open at once.
    closeHistory();
    setFlag(_panelOpen, true);
}

void SearchInputController::closePanel() {
    setFlag(_panelOpen, false);
    Q_EMIT panelClosed();
}

void SearchInputController::apply(const SearchSelectResult& result) {
    // The panel is gone once applied, so a later press in the window keeps the applied filter.
    closePanel();
    if (_deps.page) {
        _deps.page->resetPage(false);
        // Must come before the reload, which would otherwise ask with the previous condition.
        _deps.page->setSearchCondition(result);
        _deps.page->reloadFirstPage();
    }
    setFlag(_filterApplied, true);
    if (_deps.page) {
        _deps.page->refreshViews();
    }
}

void SearchInputController::exitFilter() {
    // Set directly instead of through `closePanel`, so `panelClosed` is not emitted on this way
    // out.
    setFlag(_panelOpen, false);
    setFlag(_filterApplied, false);
    setText(QString());
    Q_EMIT textReset(QString());
    if (_deps.page) {
        _deps.page->clearSearchCondition();
    }
}

// Marks the press as inside for `kDelayMs`, so `pressOutside` ignores it if it is reported there
// as well; this call has to come first. A second press within that time takes a new tick, and the
// first timer then leaves the mark standing.
void SearchInputController::pressInside() {
    const quint64 tick = ++_pressTick;
    _pressedInside = true;
    Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
    QPointer<SearchInputController> self(this);
    clock.schedule(kDelayMs, this, [self, tick] {
        if (self && self->_pressTick == tick) {
            self->_pressedInside = false;
        }
    });
}

// Dismissing the panel this way also drops the text and any filter applied earlier, whereas
// `apply` closes it and keeps them.
void SearchInputController::pressOutside() {
    if (!_panelOpen || _pressedInside) {
        return;
    }
    closePanel();
    setFlag(_filterApplied, false);
    setText(QString());
    Q_EMIT textReset(QString());
    if (_deps.page) {
        _deps.page->clearSearchCondition();
    }
}

// The text is set before the reload so that the page searches for it. The choice is not recorded
// again, so the entry keeps its place in the history.
void SearchInputController::chooseHistory(const QString& text) {
    point(PointActionType::clickSearchHistory);
    setText(text);
    Q_EMIT textReset(text);
    closeHistory();
    if (_deps.page) {
        _deps.page->resetPage(false);
        _deps.page->reloadFirstPage();
        _deps.page->refreshViews();
    }
}

void SearchInputController::clearHistory() {
    point(PointActionType::clickDeleteAllSearchHistory);
    if (_deps.history) {
        const auto r = _deps.history->clear();
        if (!r) {
            LogUtils::e(QStringLiteral("搜索报错 ") + r.error().message);
        }
    }
}

// Leaves the tick as it is: a close still pending from `focusOut` then finds the flag already
// false and emits nothing.
void SearchInputController::closeHistory() {
    setFlag(_historyOpen, false);
}

}  // namespace vorlen::notes
