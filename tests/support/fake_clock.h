#pragma once

#include <QPointer>

#include <map>
#include <optional>

#include "foundation/clock.h"

namespace vorlen::test {

/// A clock whose time moves only when the test says so. advance() runs every timer that
/// falls due, in time order, including timers scheduled by the timers it runs.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000) : _now(startMs) {}

    qint64 nowMs() const override { return _now; }
    qint64 monotonicMs() const override { return _now - _start; }
    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void setNow(qint64 ms) { _now = ms; }
    [[nodiscard]] size_t pendingTimers() const { return _timers.size(); }
    /// How long until the earliest timer is due; nothing when none is pending.
    [[nodiscard]] std::optional<qint64> nextDueInMs() const {
        return _timers.empty() ? std::nullopt : std::optional<qint64>(_timers.begin()->first.first - _now);
    }
    /// How long until the latest timer is due; nothing when none is pending.
    [[nodiscard]] std::optional<qint64> lastDueInMs() const {
        return _timers.empty() ? std::nullopt : std::optional<qint64>(_timers.rbegin()->first.first - _now);
    }

private:
    struct Timer {
        qint64 due;
        TimerId id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    qint64 _now;
    qint64 _start = _now;
    TimerId _nextId = 0;
    std::map<std::pair<qint64, TimerId>, Timer> _timers;
};

/// Installs a FakeClock as the process clock for the lifetime of the object.
class ScopedFakeClock {
public:
    explicit ScopedFakeClock(qint64 startMs = 1'700'000'000'000) : clock(startMs) {
        Clock::setInstance(&clock);
    }
    ~ScopedFakeClock() { Clock::setInstance(nullptr); }
    FakeClock clock;
};

}  // namespace vorlen::test
