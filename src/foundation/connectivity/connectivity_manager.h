#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

#include "foundation/observable_value.h"

namespace vorlen {

class ReachabilityChecker;

/// The single answer to whether the network is usable now. A "disconnected" report right after
/// start or a resume is checked once more before it is believed.
class ConnectivityManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)

public:
    static ConnectivityManager& getInstance();
    explicit ConnectivityManager(QObject* parent = nullptr);

    /// Subscribes to `checker` (replacing an earlier one) and asks it for a report at once.
    void initListen(ReachabilityChecker* checker);
    /// Subscribes to the address checker of the main window (owned by this manager).
    void initListen();
    /// The next "disconnected" report is checked again (resume, focus).
    void resume() { _recheckPending = true; }

    [[nodiscard]] bool isConnected() const { return _connected; }
    [[nodiscard]] ObservableValue<bool>& connectedObservable() { return _observable; }
    /// Called with every applied state (the sync socket turns it into "netRecover").
    void setOnStatusChanged(std::function<void(bool)> fn) { _onStatusChanged = std::move(fn); }

    /// Applies one status report.
    QCoro::Task<> updateConnectionStatus(bool connected);

Q_SIGNALS:
    void connectedChanged(bool connected);

private:
    void apply(bool connected, bool reported);

    QPointer<ReachabilityChecker> _checker;
    bool _connected = true;
    bool _recheckPending = true;
    ObservableValue<bool> _observable{true};
    std::function<void(bool)> _onStatusChanged;
};

}  // namespace vorlen
