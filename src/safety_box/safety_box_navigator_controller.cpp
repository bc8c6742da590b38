/*
 * Turns the route last built into the lock state, title and back button of the header. Orders to
 * change pages go out through the BoxNavigator, and once a page is up the navigator calls
 * onRouteBuilt, which sets the flags from its route. Each flag emits its signal only on a real
 * change.
 */
#include "safety_box/safety_box_navigator_controller.h"

namespace vorlen::safety_box {

SafetyBoxNavigatorController::SafetyBoxNavigatorController(QObject* parent) : QObject(parent) {}

void SafetyBoxNavigatorController::onRouteBuilt(const QString& route) {
    // The forgotten-password route and an unknown one both count as locked.
    setUnlocked(route == kBoxRoute);
    if (route == kBoxRoute) {
        setTitle(QStringLiteral("保险柜"));
        setShowBack(false);
    } else if (route == kForgotPwdRoute) {
        setTitle(QStringLiteral("忘记密码"));
        setShowBack(true);
    } else {
        setTitle(QStringLiteral("请输入密码"));
        setShowBack(false);
    }
}

void SafetyBoxNavigatorController::tryLock() {
    if (!_isUnlocked || !_navigator) {
        return;
    }
    // Cleared before the swap, so a tryLock() re-entered during replaceTop() stops at the guard
    // above.
    setUnlocked(false);
    _navigator->replaceTop(kPwdRoute);
}

void SafetyBoxNavigatorController::showPasswordPage() {
    if (_navigator) {
        _navigator->replaceTop(kPwdRoute);
    }
}

void SafetyBoxNavigatorController::back() {
    if (!_navigator) {
        return;
    }
    // With a page below, pop() ends in onRouteBuilt, which sets both again from that page's route.
    setTitle(QStringLiteral("请输入密码"));
    setShowBack(false);
    _navigator->pop();
}

void SafetyBoxNavigatorController::onPageIndexChanged(int index) {
    if (index != 1) {
        tryLock();
    }
}

void SafetyBoxNavigatorController::setTitle(const QString& title) {
    if (_title != title) {
        _title = title;
        Q_EMIT titleChanged();
    }
}

void SafetyBoxNavigatorController::setUnlocked(bool unlocked) {
    if (_isUnlocked != unlocked) {
        _isUnlocked = unlocked;
        Q_EMIT isUnlockedChanged();
    }
}

void SafetyBoxNavigatorController::setShowBack(bool show) {
    if (_showBack != show) {
        _showBack = show;
        Q_EMIT showBackChanged();
    }
}

}  // namespace vorlen::safety_box
