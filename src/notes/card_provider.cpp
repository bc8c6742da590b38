/*
 * Arbitrates between single taps, double taps and taps on embedded elements, using timers of the
 * injected clock. A single tap passes the block window and the absorb flag, then waits as the one
 * pending action until its timer runs it or a cancel drops it. A separate short click lock keeps a
 * second embed tap from being consumed right after the first.
 */
#include "notes/card_provider.h"

namespace vorlen::notes {

CardProvider::CardProvider(Clock& clock, QObject* parent) : QObject(parent), _clock(clock) {}

CardProvider::~CardProvider() {
    dispose();
}

void CardProvider::scheduleTapAction(std::function<void()> action) {
    // Tested before the absorb flag, so a tap dropped by the block window does not use that flag
    // up.
    if (_tapBlockedUntil && _clock.monotonicMs() < *_tapBlockedUntil) {
        return;
    }
    if (_absorbNextCardNavigation) {
        _absorbNextCardNavigation = false;
        return;
    }
    if (_pendingTapAction) {
        return;  // the first tap runs at its time
    }
    _pendingTapAction = std::move(action);
    _pendingTapTimer = _clock.schedule(kSingleTapDelayMs, this, [this] {
        // Action and timer are cleared before the call, so the action can itself schedule a new
        // tap.
        auto action = std::move(_pendingTapAction);
        _pendingTapAction = {};
        _pendingTapTimer.reset();
        if (action) {
            action();
        }
    });
}

void CardProvider::cancelScheduledTap() {
    if (_pendingTapTimer) {
        _clock.cancel(*_pendingTapTimer);
    }
    _pendingTapTimer.reset();
    _pendingTapAction = {};
    _absorbNextCardNavigation = false;
}

void CardProvider::cancelScheduledTapAfterDoubleTap() {
    cancelScheduledTap();
    // A double tap at 1000 ms drops single taps until 1320 ms; one at exactly 1320 is accepted
    // again.
    _tapBlockedUntil = _clock.monotonicMs() + kDoubleTapBlockMs;
}

void CardProvider::lockClick() {
    if (_clickLocked) {
        return;
    }
    _clickLocked = true;
    Q_EMIT changed();
    if (_lockTimer) {
        _clock.cancel(*_lockTimer);
    }
    _lockTimer = _clock.schedule(kClickLockMs, this, [this] {
        _lockTimer.reset();
        _clickLocked = false;
        Q_EMIT changed();
    });
}

void CardProvider::dispose() {
    if (_lockTimer) {
        _clock.cancel(*_lockTimer);
        _lockTimer.reset();
    }
    if (_pendingTapTimer) {
        _clock.cancel(*_pendingTapTimer);
        _pendingTapTimer.reset();
    }
    _pendingTapAction = {};
}

bool CardProvider::tryConsumeCardEmbedTap() {
    if (_clickLocked) {
        return false;
    }
    // The cancel must come before the mark, because it also clears the absorb flag.
    cancelScheduledTap();
    lockClick();
    markEmbedAbsorbsNextCardNavigation();
    return true;
}

void CardProvider::setHovered(bool on) {
    if (_isHovered != on) {
        _isHovered = on;
        Q_EMIT changed();
    }
}

void CardProvider::setShowEncryptedContent(bool on) {
    if (_showEncryptedContent != on) {
        _showEncryptedContent = on;
        Q_EMIT changed();
    }
}

bool tryConsumeCardEmbedTap(editor::CardTapArbiter* nearestCard) {
    return nearestCard == nullptr || nearestCard->tryConsumeCardEmbedTap();
}

}  // namespace vorlen::notes
