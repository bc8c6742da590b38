/*
 * Turns window and application events into locking, reconnecting, reporting and saving through the
 * functions in _deps. _blurTime and _hiddenByClose carry state from a blur or close to the next
 * focus; _inactiveSince and _inactiveTimer carry it from inactive to resumed. Times all come from
 * one clock, so they can be compared.
 */
#include "shell/main_window_lifecycle.h"

#include "foundation/dialog_counter.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "shell/safety_box_locker.h"

namespace vorlen {

MainWindowLifecycle::MainWindowLifecycle(MainWindowLifecycleDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

MainWindowLifecycle::~MainWindowLifecycle() {
    cancelInactiveTimer();
}

Clock& MainWindowLifecycle::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

void MainWindowLifecycle::lock() {
    if (_deps.locker) {
        _deps.locker->tryLock();
    }
}

void MainWindowLifecycle::cancelInactiveTimer() {
    if (_inactiveTimer) {
        clock().cancel(*_inactiveTimer);
        _inactiveTimer.reset();
    }
}

void MainWindowLifecycle::onFocus() {
    UseTime::setGetFocusTime();
    run(_deps.versionCheck);
    const qint64 now = clock().nowMs();
    // A blur at 1,000,000 ms and a focus at 1,300,000 ms stop here; one millisecond later
    // reconnects. After a close hid the window, the next focus reconnects however short the gap.
    if (now - _blurTime <= kReconnectAfterBlurMs && !_hiddenByClose) {
        return;
    }
    // blurTime starts at 0, so the first focus after the home page starts reconnects too.
    _blurTime = 0;
    _hiddenByClose = false;
    run(_deps.connectivityResume);
    LogUtils::d(QStringLiteral("focus after a long blur: reconnecting the sync socket"));
    run(_deps.reconnectSyncSocket);
}

void MainWindowLifecycle::onBlur() {
    _blurTime = clock().nowMs();
    UseTime::reportUseTime();
}

void MainWindowLifecycle::onCloseRequest() {
    DialogCounter& dialogs = _deps.dialogs ? *_deps.dialogs : DialogCounter::instance();
    // An open dialog uses up the request: nothing is reported, hidden or locked, and the user must
    // close again.
    if (dialogs.dialogCount() >= 1) {
        run(_deps.closeTopDialog);
        return;
    }
    UseTime::reportUseTime();
    // Emitted before quitting and hiding, so directly connected pages save first.
    Q_EMIT closing();
    run(_deps.quit);
    run(_deps.hideWindow);
    _hiddenByClose = true;
    lock();
}

void MainWindowLifecycle::onMinimised() {
    lock();
}

void MainWindowLifecycle::onBoundsChanged(const QRect& bounds) {
    if (_deps.onSignInPage && _deps.onSignInPage()) {
        return;
    }
    if (_deps.saveBounds) {
        _deps.saveBounds(bounds);
    }
}

void MainWindowLifecycle::onSessionLock() {
    lock();
}

void MainWindowLifecycle::onAppState(SendPointManager::Lifecycle state) {
    using L = SendPointManager::Lifecycle;
    // The tracking points get each state first, including detached, which does nothing below.
    if (_deps.lifecycleToPoints) {
        _deps.lifecycleToPoints(state);
    }
    switch (state) {
        case L::hidden:
        case L::paused:
            lock();
            break;
        case L::inactive:
            // The start time is kept beside the timer so that resume() can still measure the gap
            // if the timer has not fired by then.
            _inactiveSince = clock().nowMs();
            // One inactivity timer at a time: a new one replaces the old.
            cancelInactiveTimer();
            _inactiveTimer = clock().schedule(kInactiveLockMs, this, [this] {
                // Forgets the fired timer first, so it is no longer reported as running or
                // cancelled later.
                _inactiveTimer.reset();
                lock();
            });
            break;
        case L::resumed:
            resume();
            break;
        case L::detached:
            break;
    }
}

void MainWindowLifecycle::resume() {
    run(_deps.connectivityResume);
    run(_deps.deviceOnResume);
    emitEvent(bus::appOnResume);
    cancelInactiveTimer();
    // Inactive at 10,000 ms and resumed at 310,000 ms is exactly the limit and locks.
    if (_inactiveSince && clock().nowMs() - *_inactiveSince >= kInactiveLockMs) {
        lock();
    }
    // Cleared so that a further resume without a new inactive state does not lock on the old time.
    _inactiveSince.reset();
    run(_deps.refreshConfigs);
}

}  // namespace vorlen
