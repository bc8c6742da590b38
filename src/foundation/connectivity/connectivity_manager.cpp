/*
 * Relays the reports of one reachability checker to the rest of the program. Nothing arrives until
 * initListen has connected and started a checker. Each report then passes through
 * updateConnectionStatus, which can verify an offline report once while a recheck is pending, and
 * ends in apply, where the shared state and the listeners are updated.
 */
#include "foundation/connectivity/connectivity_manager.h"

#include <QCoreApplication>

#include "foundation/app_globals.h"
#include "foundation/connectivity/http_reachability_checker.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/local_log.h"

namespace vorlen {

ConnectivityManager& ConnectivityManager::getInstance() {
    static ConnectivityManager* manager = new ConnectivityManager(QCoreApplication::instance());
    return *manager;
}

ConnectivityManager::ConnectivityManager(QObject* parent) : QObject(parent) {}

void ConnectivityManager::initListen(ReachabilityChecker* checker) {
    if (_checker) {
        // Disconnected before stop, so a status sent while stopping no longer reaches this object.
        // The old checker is not deleted here.
        _checker->disconnect(this);
        _checker->stop();
    }
    _checker = checker;
    if (!checker) {
        return;
    }
    connect(checker, &ReachabilityChecker::statusChanged, this,
            [this](bool connected) { (void)updateConnectionStatus(connected); });
    // Started only once the connection exists, so a status emitted during start is not lost.
    checker->start();
}

void ConnectivityManager::initListen() {
    // A checker created by an earlier call is a direct child and is reused, so repeated calls do
    // not pile up checkers.
    auto* checker = findChild<HttpReachabilityChecker*>(QString(), Qt::FindDirectChildrenOnly);
    if (!checker) {
        checker = new HttpReachabilityChecker(HttpReachabilityChecker::defaultUrls(), this);
    }
    initListen(checker);
}

QCoro::Task<> ConnectivityManager::updateConnectionStatus(bool reported) {
    bool connected = reported;
    if (_recheckPending && !reported) {
        // Cleared before the wait, so a second offline report arriving meanwhile is applied
        // directly instead of starting another check. An online report leaves the flag set.
        _recheckPending = false;
        QPointer<ReachabilityChecker> checker = _checker;
        // Either object may be destroyed while the coroutine is suspended. The guarded pointer
        // lives in the coroutine frame, so it can still be tested before any member is touched.
        QPointer<ConnectivityManager> self = this;
        if (checker) {
            connected = co_await checker->hasConnection();
        }
        if (!self) {
            co_return;
        }
    }
    apply(connected, reported);
}

void ConnectivityManager::apply(bool connected, bool reported) {
    // Compared before the member is overwritten. The signal follows changes only, while the
    // callback below runs on every report.
    const bool changed = _connected != connected;
    _connected = connected;
    AppGlobals::instance().isNetWorkConnect = connected;
    _observable.setValue(connected);
    if (changed) {
        Q_EMIT connectedChanged(connected);
    }
    if (_onStatusChanged) {
        _onStatusChanged(connected);
    }
    // Logs the applied state beside the reported one: "true -- disconnected" means the recheck
    // overruled an offline report.
    LogUtils::e(QStringLiteral("当前网络是否有效: ") +
                (connected ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" -- ") +
                (reported ? QStringLiteral("connected") : QStringLiteral("disconnected")));
}

}  // namespace vorlen
