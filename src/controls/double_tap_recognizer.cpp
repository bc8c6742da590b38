#include "controls/double_tap_recognizer.h"

#include <QLineF>

namespace vorlen::controls {

void DoubleTapRecognizer::press(QPointF globalPos, Qt::MouseButtons buttons, qint64 nowMs) {
    advance(nowMs);
    if (buttons != Qt::LeftButton) {
        // Only the primary button taps; another press ends a pending pair as a single tap.
        if (_first) {
            _first.reset();
            if (onTap) {
                onTap();
            }
        }
        _tracker.reset();
        return;
    }
    if (_first) {
        if (QLineF(globalPos, _first->downPos).length() > kMaxSecondPressDistance) {
            return;  // not tracked: the first tap still ends as a single tap
        }
        if (nowMs - _first->downMs < kMinSecondPressMs || buttons != _first->buttons) {
            // Too early for a second tap: the press starts a new pair.
            _first.reset();
            if (onTap) {
                onTap();
            }
        }
    }
    _tracker = Tracker{globalPos, buttons, nowMs, false};
}

void DoubleTapRecognizer::move(QPointF globalPos, qint64 nowMs) {
    advance(nowMs);
    if (_tracker && QLineF(globalPos, _tracker->downPos).length() > kMaxTapSlop) {
        _tracker->slopExceeded = true;
    }
}

void DoubleTapRecognizer::release(QPointF globalPos, qint64 nowMs) {
    move(globalPos, nowMs);
    if (!_tracker) {
        return;
    }
    const Tracker t = *_tracker;
    _tracker.reset();
    if (t.slopExceeded) {
        return;  // a drag, no tap
    }
    if (!_first) {
        _first = FirstTap{t.downPos, t.buttons, t.downMs, nowMs};
        return;
    }
    _first.reset();
    if (onDoubleTap) {
        onDoubleTap();
    }
}

void DoubleTapRecognizer::cancel() {
    _tracker.reset();
}

void DoubleTapRecognizer::advance(qint64 nowMs) {
    if (_first && !_tracker && nowMs >= _first->upMs + _windowMs) {
        _first.reset();
        if (onTap) {
            onTap();
        }
    }
}

std::optional<qint64> DoubleTapRecognizer::deadline() const {
    if (_first && !_tracker) {
        return _first->upMs + _windowMs;
    }
    return std::nullopt;
}

}  // namespace vorlen::controls
