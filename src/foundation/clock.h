#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <coroutine>
#include <functional>

namespace vorlen {

/// Time source and timer factory. Long timers (heartbeats, polls, debounce windows, lock-outs)
/// go through a Clock so that tests can drive them with a fake one instead of waiting.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    /// Wall-clock milliseconds since the epoch.
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    /// Milliseconds from an arbitrary start that never goes backwards.
    [[nodiscard]] virtual qint64 monotonicMs() const = 0;

    /// Runs `fn` once after `delayMs` on the caller's thread. The call is dropped when
    /// `context` is destroyed first. Returns an id for cancel().
    virtual TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    /// The process-wide clock: the system one unless a test installed another.
    static Clock& instance();
    /// Installs `clock` as the process-wide clock (nullptr restores the system clock).
    static void setInstance(Clock* clock);
    static Clock& system();
};

/// Awaitable pause on a clock: `co_await sleepFor(clock, 300, this);` resumes after 300 ms,
/// or never when `context` dies first (the coroutine frame is then destroyed with the task).
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, qint64 ms, QObject* context) : _clock(clock), _ms(ms), _context(context) {}
    [[nodiscard]] bool await_ready() const noexcept { return _ms <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
        _clock.schedule(_ms, _context, [h]() mutable { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& _clock;
    qint64 _ms;
    QObject* _context;
};

inline SleepAwaiter sleepFor(Clock& clock, qint64 ms, QObject* context) {
    return SleepAwaiter(clock, ms, context);
}

}  // namespace vorlen
