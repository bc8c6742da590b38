/*
 * Keeps pending timers in a map sorted by due time, which advance() drains while moving the clock.
 */
#include "support/fake_clock.h"

namespace vorlen::test {

Clock::TimerId FakeClock::schedule(qint64 delayMs, QObject* context, std::function<void()> fn) {
    const TimerId id = ++_nextId;
    // A negative delay is due at once; equal due times run in id order.
    const qint64 due = _now + qMax<qint64>(0, delayMs);
    _timers.emplace(std::make_pair(due, id), Timer{due, id, context, context != nullptr, std::move(fn)});
    return id;
}

void FakeClock::cancel(TimerId id) {
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        if (it->second.id == id) {
            _timers.erase(it);
            return;
        }
    }
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = _now + ms;
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        // Taken out before it runs, so the callback can schedule or cancel timers.
        auto node = _timers.extract(_timers.begin());
        Timer& t = node.mapped();
        // After setNow() the clock may already be past the due time; it must not step back.
        _now = qMax(_now, t.due);
        // A timer whose context was destroyed is dropped unrun.
        if (t.hasContext && !t.context) {
            continue;
        }
        t.fn();
    }
    _now = target;
}

}  // namespace vorlen::test
