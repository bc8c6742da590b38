#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace vorlen {

/// Watches whether the network is reachable: status reports on a signal, an immediate check.
class ReachabilityChecker : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Starts watching and emits a report at once.
    virtual void start() = 0;
    virtual void stop() = 0;
    /// Runs the address checks now.
    virtual QCoro::Task<bool> hasConnection() = 0;

Q_SIGNALS:
    void statusChanged(bool connected);
};

}  // namespace vorlen
