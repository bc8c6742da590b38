/*
 * Supplies the real clock and the switch that lets another take its place. Each scheduled call is
 * a single-shot timer kept in a table by id, and it leaves the table when it fires, is cancelled
 * or loses its context.
 */
#include "foundation/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <limits>

namespace vorlen {
namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { _elapsed.start(); }

    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return _elapsed.elapsed(); }

    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override {
        const TimerId id = ++_nextId;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<QObject> guard(context);
        // Tells a call made without a context, which runs regardless, from one whose context has
        // died, as both leave the guard null.
        const bool hasContext = context != nullptr;
        QObject::connect(timer, &QTimer::timeout, timer,
                         [this, id, timer, guard, hasContext, fn = std::move(fn)]() {
                             // The id goes before `fn` runs, so cancelling it from inside `fn`
                             // does nothing.
                             _timers.remove(id);
                             timer->deleteLater();
                             if (hasContext && !guard) {
                                 return;
                             }
                             fn();
                         });
        if (context) {
            QObject::connect(context, &QObject::destroyed, timer, [this, id, timer]() {
                _timers.remove(id);
                timer->deleteLater();
            });
        }
        _timers.insert(id, timer);
        timer->start(
            static_cast<int>(qBound<qint64>(qint64(0), delayMs, qint64(std::numeric_limits<int>::max()))));
        return id;
    }

    void cancel(TimerId id) override {
        // An unknown or already fired id yields null and is ignored.
        if (QTimer* t = _timers.take(id)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    QElapsedTimer _elapsed;
    TimerId _nextId = 0;
    QHash<TimerId, QTimer*> _timers;
};

Clock* g_current = nullptr;

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Clock& Clock::instance() {
    return g_current ? *g_current : system();
}

void Clock::setInstance(Clock* clock) {
    // The pointer is borrowed: the installed clock must outlive its use here.
    g_current = clock;
}

}  // namespace vorlen
