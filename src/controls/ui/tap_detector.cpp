/*
 * Feeds a watched widget's mouse presses, moves and releases to a recognizer, with global
 * positions and the clock's monotonic time. After a release, the recognizer's deadline, if it has
 * one, becomes a single clock wake-up that advances the recognizer and schedules again while a
 * deadline remains. The events then go on to the base filter, so the widget still handles them
 * itself.
 */
#include "controls/ui/tap_detector.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace vorlen::controls {

CustomGestureDetector::CustomGestureDetector(QWidget* child, std::function<void()> onTap,
                                             std::function<void()> onDoubleTap)
    : QObject(child) {
    _recognizer.onTap = std::move(onTap);
    _recognizer.onDoubleTap = std::move(onDoubleTap);
    child->installEventFilter(this);
}

void CustomGestureDetector::cancelTimer() {
    // The new ticket number disarms a wake-up even when its clock is not asked to cancel it: the
    // callback compares the number it captured with this one.
    ++_ticket;
    // A clock installed since (a test's) is not the one that holds the wake-up.
    if (_timerClock && _timerClock == &Clock::instance()) {
        _timerClock->cancel(_timer);
    }
    _timerClock = nullptr;
    _timer = 0;
}

void CustomGestureDetector::schedule() {
    cancelTimer();
    if (const auto at = _recognizer.deadline()) {
        Clock& clock = Clock::instance();
        const quint64 ticket = _ticket;
        _timerClock = &clock;
        // A deadline that has already passed gives a wait of 0, not a negative one: for a deadline
        // of 1150, a clock at 1100 waits 50 ms and one at 1200 waits 0.
        _timer = clock.schedule(std::max<qint64>(0, *at - clock.monotonicMs()), this, [this, ticket] {
            if (ticket != _ticket) {
                return;
            }
            // This wake-up is spent, so it is forgotten before the recognizer runs and isWaiting()
            // is already false in an action run from there.
            _timerClock = nullptr;
            _timer = 0;
            // The tap's action may close the card and this with it.
            const QPointer<CustomGestureDetector> self(this);
            _recognizer.advance(Clock::instance().monotonicMs());
            if (self) {
                schedule();
            }
        });
    }
}

bool CustomGestureDetector::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            _recognizer.press(m->globalPosition(), m->buttons(), Clock::instance().monotonicMs());
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            _recognizer.move(m->globalPosition(), Clock::instance().monotonicMs());
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            _recognizer.release(m->globalPosition(), Clock::instance().monotonicMs());
            schedule();
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen::controls
