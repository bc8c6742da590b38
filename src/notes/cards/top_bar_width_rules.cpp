/*
 * Coordinates the bar's width with window growth for the left panel. Opening the panel may set a
 * pending flag, widen the window and wait for the settle time; meanwhile a new measurement is held
 * back and window resizes are not reported. Clearing the flag and emitting the signal lets the
 * held measurement go on.
 */
#include "notes/cards/top_bar_width_rules.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "notes/cards/card_rules.h"

namespace vorlen::notes::cards {

TopBarWidthRules::TopBarWidthRules(Deps deps, QObject* parent) : QObject(parent), _deps(std::move(deps)) {}

QCoro::Task<> TopBarWidthRules::onConstraintsChanged(double width) {
    if (_deps.publishWidth) {
        // The previous width goes out first; the new one follows only after a pending resize has
        // settled.
        _deps.publishWidth(_width);
    }
    // The object may be destroyed while the coroutine is suspended, so this guard is checked
    // before members are touched again.
    QPointer<TopBarWidthRules> self = this;
    if (_pending) {
        co_await qCoro(this, &TopBarWidthRules::resizeSettled);
        if (!self) {
            co_return;
        }
    }
    _width = width;
    if (_deps.publishWidth) {
        _deps.publishWidth(_width);
    }
    const bool dragging = _deps.panelDragging && _deps.panelDragging();
    if (_width <= kGiveRoomAt && !dragging && _deps.askPanelToGiveRoom) {
        _deps.askPanelToGiveRoom();
    }
}

void TopBarWidthRules::onWindowResize() {
    // A resize this bar started is its own, not the user's.
    if (_width <= kGiveRoomAt && !_pending && _deps.windowSizeChanged && _deps.windowWidth) {
        _deps.windowSizeChanged(_deps.windowWidth());
    }
}

QCoro::Task<> TopBarWidthRules::onLeftPanelExpand(bool expanded) {
    QPointer<TopBarWidthRules> self = this;
    const double panel = _deps.panelWidth ? _deps.panelWidth() : 200.0;
    // Without a clock or either window callback the growth is 0, and only the re-measure below
    // runs.
    const int grow = expanded && _deps.windowWidth && _deps.setWindowWidth && _deps.clock
                         ? windowGrowthForPanel(_width, panel)
                         : 0;
    if (grow > 0) {
        // Set before the width changes, so that a resize reported during that call already counts
        // as the bar's own.
        _pending = true;
        _deps.setWindowWidth(_deps.windowWidth() + grow);
        co_await sleepFor(*_deps.clock, kSettleMs, this);
        if (!self) {
            co_return;
        }
        _pending = false;  // completed: later window resizes are reported again
        // Emitted after the flag is cleared, so that whatever it resumes no longer sees a pending
        // resize.
        Q_EMIT resizeSettled();
    }
    // After the next frame: the chips' row has its new width by then.
    QTimer::singleShot(0, this, [self] {
        if (self && self->_deps.remeasureSubMenu) {
            self->_deps.remeasureSubMenu();
        }
    });
}

}  // namespace vorlen::notes::cards
