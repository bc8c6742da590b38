/*
 * Decides from enter, leave and scroll events when a hover menu is open. Entering the anchor arms
 * a show timer, and leaving the anchor or the menu arms a hide timer that closes only if neither
 * is hovered by then, which lets the pointer cross between them. Scrolling closes at once and
 * blocks opening until a settle timer has run out.
 */
#include "notes/cards/hover_menu_state.h"

namespace vorlen::notes::cards {

HoverMenuState::HoverMenuState(Clock& clock, QObject* parent) : QObject(parent), _clock(clock) {}

HoverMenuState::~HoverMenuState() {
    cancel(_showTimer);
    cancel(_hideTimer);
    cancel(_settleTimer);
}

void HoverMenuState::cancel(std::optional<Clock::TimerId>& timer) {
    if (timer) {
        _clock.cancel(*timer);
        timer.reset();
    }
}

void HoverMenuState::restart(std::optional<Clock::TimerId>& timer, qint64 ms, std::function<void()> fn) {
    cancel(timer);
    // The callback keeps a pointer to the caller's optional, so it must be a member that lives as
    // long as this object. It is emptied before fn runs, so fn can cancel or restart the same
    // timer.
    std::optional<Clock::TimerId>* slot = &timer;
    timer = _clock.schedule(ms, this, [slot, fn = std::move(fn)] {
        slot->reset();
        fn();
    });
}

void HoverMenuState::setOpen(bool open) {
    if (_open != open) {
        _open = open;
        Q_EMIT openChanged(open);
    }
}

void HoverMenuState::anchorEntered() {
    cancel(_hideTimer);
    cancel(_showTimer);
    _anchorHovered = true;
    if (!_scrolling && !_open) {
        restart(_showTimer, kShowMs, [this] {
            if (_anchorHovered && !_scrolling && !_open) {
                setOpen(true);
            }
        });
    }
}

void HoverMenuState::anchorLeft() {
    _anchorHovered = false;
    cancel(_showTimer);
    restart(_hideTimer, kHideMs, [this] {
        if (!_anchorHovered && !_menuHovered) {
            close();
        }
    });
}

void HoverMenuState::menuEntered() {
    cancel(_hideTimer);
    cancel(_showTimer);
    _menuHovered = true;
}

void HoverMenuState::menuLeft() {
    _menuHovered = false;
    restart(_hideTimer, kHideMs, [this] {
        if (!_anchorHovered && !_menuHovered) {
            close();
        }
    });
}

void HoverMenuState::scrolled() {
    _scrolling = true;
    close();
    // Each further scroll starts the wait again. The callback only lifts the block; opening still
    // needs a new anchorEntered.
    restart(_settleTimer, kScrollSettleMs, [this] { _scrolling = false; });
}

void HoverMenuState::close() {
    cancel(_hideTimer);
    cancel(_showTimer);
    // A flag left true would make a later hide timer skip its close.
    _menuHovered = false;
    setOpen(false);
}

}  // namespace vorlen::notes::cards
