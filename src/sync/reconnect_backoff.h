#pragma once

#include <QtGlobal>

namespace vorlen {

/// Capped exponential back-off with jitter for reconnect attempts. The first retry after a
/// loss is immediate; later ones wait base, 2*base, ... up to `capMs`, each within ±20 %.
class ReconnectBackoff final {
public:
    ReconnectBackoff(qint64 baseMs, qint64 capMs) : _baseMs(baseMs), _capMs(capMs) {}

    /// Delay before the next attempt, counting this failure.
    qint64 nextDelayMs();
    void reset() { _failures = 0; }
    [[nodiscard]] int failures() const { return _failures; }

private:
    qint64 _baseMs;
    qint64 _capMs;
    int _failures = 0;
};

}  // namespace vorlen
