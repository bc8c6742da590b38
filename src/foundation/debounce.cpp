#include "foundation/debounce.h"

#include "foundation/clock.h"

namespace vorlen {

Debouncer::Debouncer(Clock* clock, QObject* parent) : QObject(parent), _clock(clock) {}

Debouncer& Debouncer::instance() {
    // The system clock must outlive the process-wide debouncer: the clock's pending timers watch
    // the debouncer's destruction, which at exit would otherwise reach a clock already gone.
    (void)Clock::system();
    static Debouncer debouncer;
    return debouncer;
}

Clock& Debouncer::clock() const {
    return _clock ? *_clock : Clock::instance();
}

bool Debouncer::tryTake(const QString& key) {
    if (_taken.contains(key)) {
        return false;
    }
    Clock& c = clock();
    const quint64 generation = _generation;
    _taken.insert(key, Taken{c.nowMs(), generation});
    c.schedule(kWindowMs, this, [this, key, generation] {
        const auto it = _taken.constFind(key);
        if (it != _taken.cend() && it->generation == generation) {
            _taken.erase(it);
        }
    });
    return true;
}

std::optional<qint64> Debouncer::takenAt(const QString& key) const {
    const auto it = _taken.constFind(key);
    if (it == _taken.cend()) {
        return std::nullopt;
    }
    return it->atMs;
}

void Debouncer::releaseAll() {
    ++_generation;
    _taken.clear();
}

void Debouncer::immediate(const std::function<void()>& fn) {
    if (tryTake(kImmediateKey) && fn) {
        fn();
    }
}

}  // namespace vorlen
