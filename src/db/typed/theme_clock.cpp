/*
 * Holds the one replaceable clock behind theme timestamps, reading the local clock until another
 * is set.
 */
#include "db/typed/theme_clock.h"

#include "foundation/clock.h"

namespace vorlen::db::theme_clock {

namespace {

std::function<qint64()>& correctedClock() {
    static std::function<qint64()> clock = [] { return Clock::instance().nowMs(); };
    return clock;
}

}  // namespace

void setCorrectedClock(std::function<qint64()> nowMs) {
    // An empty function restores the local clock; storing it would make correctedNow throw.
    correctedClock() = nowMs ? std::move(nowMs) : [] { return Clock::instance().nowMs(); };
}

QDateTime correctedNow() {
    return QDateTime::fromMSecsSinceEpoch(correctedClock()());
}

}  // namespace vorlen::db::theme_clock
