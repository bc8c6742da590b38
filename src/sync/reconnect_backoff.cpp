/*
 * Turns the number of consecutive failures into a wait that doubles, is jittered and stays within
 * the cap.
 */
#include "sync/reconnect_backoff.h"

#include <QRandomGenerator>

#include <algorithm>

namespace vorlen {

qint64 ReconnectBackoff::nextDelayMs() {
    ++_failures;
    if (_failures <= 1) {
        return 0;
    }
    // With a base of 1000, the fourth failure shifts by 2: 4000 before jitter, 3200 to 4800 after
    // it. The limit of 20 stops a long outage from shifting ever further.
    const int shift = std::min(_failures - 2, 20);
    const qint64 raw = std::min(_capMs, _baseMs << shift);
    const double factor = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
    // Capped a second time, because the jitter can lift a value that already sits at the cap.
    return std::min(_capMs, static_cast<qint64>(static_cast<double>(raw) * factor));
}

}  // namespace vorlen
