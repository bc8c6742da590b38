/*
 * Times one run with a single file-wide stopwatch and logs each stage's own duration beside the
 * running total. start() arms it, mark() logs and moves the last mark, finish() and cancel()
 * disarm it.
 */
#include "safety_box/safety_box_performance_tracker.h"

#include <QElapsedTimer>

#include <optional>

#include "foundation/local_log.h"

namespace vorlen::safety_box {

namespace {

std::optional<QElapsedTimer> g_watch;
qint64 g_lastMark = 0;

}  // namespace

void SafetyBoxPerformanceTracker::start() {
    // A start() during a run replaces the stopwatch, and the earlier run gets no closing log line.
    g_watch.emplace();
    g_watch->start();
    g_lastMark = 0;
    LogUtils::i(QStringLiteral("[保险柜启动耗时] 开始"));
}

void SafetyBoxPerformanceTracker::mark(const QString& stage, const QString& detail) {
    if (!isRunning()) {
        return;
    }
    const qint64 elapsed = g_watch->elapsed();
    // Marks at 120 ms and 200 ms log stage 120, total 120, then stage 80, total 200.
    QString line = QStringLiteral("[保险柜启动耗时] %1：阶段 %2ms，累计 %3ms")
                       .arg(stage, QString::number(elapsed - g_lastMark), QString::number(elapsed));
    if (!detail.isEmpty()) {
        line += QStringLiteral("，") + detail;
    }
    LogUtils::i(line);
    g_lastMark = elapsed;
}

void SafetyBoxPerformanceTracker::cancel(const QString& reason) {
    if (!isRunning()) {
        return;
    }
    LogUtils::i(QStringLiteral("[保险柜启动耗时] 终止：%1，累计 %2ms")
                    .arg(reason, QString::number(g_watch->elapsed())));
    g_watch.reset();
    g_lastMark = 0;
}

void SafetyBoxPerformanceTracker::finish(const QString& detail) {
    // Without a run this returns early, so a late finish() logs nothing.
    mark(QStringLiteral("保险柜内容首帧展现"), detail);
    g_watch.reset();
    g_lastMark = 0;
}

bool SafetyBoxPerformanceTracker::isRunning() {
    return g_watch.has_value();
}

}  // namespace vorlen::safety_box
