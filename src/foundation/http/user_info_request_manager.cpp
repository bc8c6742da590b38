/*
 * Runs a fetch at most once at a time and spaces the runs out. A request either runs at once or,
 * during a run or cool-down, only sets a pending flag; the cool-down timer then starts the
 * deferred run. The flags and the single timer are shared by both paths.
 */
#include "foundation/http/user_info_request_manager.h"

#include <QCoreApplication>
#include <QPointer>

#include "foundation/local_log.h"

namespace vorlen {

UserInfoRequestManager& UserInfoRequestManager::instance() {
    static UserInfoRequestManager* manager = new UserInfoRequestManager({}, QCoreApplication::instance());
    return *manager;
}

UserInfoRequestManager::UserInfoRequestManager(Fetch fetch, QObject* parent)
    : QObject(parent), _fetch(std::move(fetch)) {}

UserInfoRequestManager::~UserInfoRequestManager() {
    if (_timer) {
        Clock::instance().cancel(*_timer);
    }
}

QCoro::Task<> UserInfoRequestManager::requestUserInfo() {
    if (_requesting) {
        _pending = true;
        LogUtils::i(QStringLiteral("[UserInfoRequestManager] 请求进行中，标记为待处理"));
        co_return;
    }
    const qint64 now = Clock::instance().nowMs();
    // _lastMs is the end of the last run, so the first request and one at least 10000 ms later go
    // straight through.
    if (!_lastMs || now - *_lastMs >= kCoolDownMs) {
        co_await run();
        co_return;
    }
    _pending = true;
    // After a run ending at 0 s, a call at 3 s moves the timer to 13 s, and one at 8 s to 18 s.
    restartCoolDown();
    LogUtils::i(QStringLiteral("[UserInfoRequestManager] 在冷却期内（") +
                QString::number((now - *_lastMs) / 1000) + QStringLiteral("秒），标记为待处理并重置冷却期"));
}

QCoro::Task<> UserInfoRequestManager::run() {
    if (_timer) {
        Clock::instance().cancel(*_timer);
        _timer.reset();
    }
    // Cleared before the fetch, so a request arriving during it sets the flag again and is served
    // after the cool-down.
    _pending = false;
    _requesting = true;
    QPointer<UserInfoRequestManager> self = this;
    if (_fetch) {
        co_await _fetch();  // the fetch logs and swallows its own failures
    }
    // The manager may be destroyed while the fetch is suspended; no member may be touched then.
    if (!self) {
        co_return;
    }
    _lastMs = Clock::instance().nowMs();
    _requesting = false;
    restartCoolDown();
}

void UserInfoRequestManager::restartCoolDown() {
    if (_timer) {
        Clock::instance().cancel(*_timer);
    }
    _timer = Clock::instance().schedule(kCoolDownMs, this, [this] {
        // Forget the fired id first, so run() has no stale timer to cancel.
        _timer.reset();
        if (_pending) {
            _pending = false;
            (void)run();
        } else {
            LogUtils::i(QStringLiteral("[UserInfoRequestManager] 冷却期结束，无待处理请求"));
        }
    });
}

}  // namespace vorlen
