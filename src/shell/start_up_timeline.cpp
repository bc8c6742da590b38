/*
 * Measures start-up and postpones work until the first useful paint. The timeline prints marks and
 * event-loop gaps to stderr when enabled. The paint watcher filters its target's events, and a
 * counted paint, the time limit or a direct call leads to release, which announces the paint and
 * then runs the held work in order.
 */
#include "shell/start_up_timeline.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

#include "foundation/local_log.h"

namespace vorlen {

StartUpTimeline::StartUpTimeline(bool enabled) : _enabled(enabled) {
    _clock.start();
}

bool StartUpTimeline::requestedByEnvironment() {
    return qEnvironmentVariable(kEnvironmentVariable) == QStringLiteral("1");
}

void StartUpTimeline::mark(const QString& what) const {
    if (!_enabled) {
        return;
    }
    std::fprintf(stderr, "vorlen-startup %.3f %s\n", double(_clock.nsecsElapsed()) / 1e6,
                 what.toUtf8().constData());
    std::fflush(stderr);
}

void StartUpTimeline::watchTurns(QObject* parent, int forMs) const {
    if (!_enabled) {
        return;
    }
    auto* tick = new QTimer(parent);
    tick->setInterval(0);
    struct Turns {
        QElapsedTimer clock;
        qint64 lastNs = 0;
        qint64 longestNs = 0;
        qint64 longestAtNs = 0;
        int over16 = 0;
    };
    auto turns = std::make_shared<Turns>();
    turns->clock.start();
    QObject::connect(tick, &QTimer::timeout, tick, [tick, turns, forMs] {
        const qint64 now = turns->clock.nsecsElapsed();
        // The first gap runs from the start of the watch. With ticks at 5 ms and 30 ms, the second
        // gap is 25 ms, recorded as starting at 5 ms, and it adds one to the over-16 count.
        const qint64 gap = now - turns->lastNs;
        turns->lastNs = now;
        if (gap > turns->longestNs) {
            turns->longestNs = gap;
            turns->longestAtNs = now - gap;
        }
        turns->over16 += gap > 16'000'000 ? 1 : 0;
        // Widened before multiplying, since 3000 ms is already 3,000,000,000 ns, beyond a 32-bit
        // int. The end is only noticed on a tick, so a blocked thread reports late.
        if (now >= qint64(forMs) * 1'000'000) {
            tick->stop();
            std::fprintf(stderr, "vorlen-turns longest_ms=%.3f over_16ms=%d at_ms=%.1f\n",
                         double(turns->longestNs) / 1e6, turns->over16, double(turns->longestAtNs) / 1e6);
            std::fflush(stderr);
            tick->deleteLater();
        }
    });
    tick->start();
}

AfterFirstPaint::AfterFirstPaint(QObject* parent) : QObject(parent) {}

// A new target replaces the previous one. With a null target no time limit is started, so held
// work waits for an explicit release.
void AfterFirstPaint::watch(QObject* target, std::function<bool()> ready, int maxWaitMs) {
    if (_target) {
        _target->removeEventFilter(this);
    }
    _target = target;
    _ready = std::move(ready);
    if (_target && !_released) {
        _target->installEventFilter(this);
        QTimer::singleShot(maxWaitMs, this, &AfterFirstPaint::release);
    }
}

void AfterFirstPaint::later(QString name, std::function<void()> work) {
    _held.push_back({std::move(name), std::move(work)});
    if (_released) {
        // Deferred to the event loop, so the work does not run inside the caller. If several calls
        // queue up, the first run takes all the held work and the later ones find an empty list.
        QTimer::singleShot(0, this, &AfterFirstPaint::runHeld);
    }
}

// The first caller wins and later ones return at once. The flag is set before the signal, so work
// added by a slot is accepted as released.
void AfterFirstPaint::release() {
    if (_released) {
        return;
    }
    _released = true;
    if (_target) {
        _target->removeEventFilter(this);
    }
    Q_EMIT firstPaint();
    runHeld();
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
    // The readiness check comes last, so it is asked only for paints of the target before one has
    // counted. The flag keeps further paints from scheduling another release.
    if (watched == _target && event->type() == QEvent::Paint && !_painted && (!_ready || _ready())) {
        // The paint runs right after this filter; the turn after it has reached the screen.
        _painted = true;
        QTimer::singleShot(0, this, &AfterFirstPaint::release);
    }
    return QObject::eventFilter(watched, event);
}

void AfterFirstPaint::runHeld() {
    std::vector<Work> work;
    // Swapped out first, because work may call later() and grow the held list, which would
    // invalidate this loop's iterators.
    work.swap(_held);
    for (Work& w : work) {
        try {
            if (w.run) {
                w.run();
            }
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("after the first paint, %1 failed: %2")
                            .arg(w.name, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            LogUtils::e(QStringLiteral("after the first paint, %1 failed").arg(w.name));
        }
        // Emitted after a failure as well, so one throwing piece neither hides its name nor stops
        // the rest.
        Q_EMIT ran(w.name);
    }
}

}  // namespace vorlen
