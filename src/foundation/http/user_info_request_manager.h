#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/clock.h"

namespace vorlen {

/// A throttled refresh of the signed-in user's profile: one at a time, and a burst of calls
/// within 10 s leads to one more refresh 10 s after the last call (or after the running one).
class UserInfoRequestManager final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kCoolDownMs = 10000;
    using Fetch = std::function<QCoro::Task<>()>;

    static UserInfoRequestManager& instance();
    /// `fetch` is the profile fetch; the notes page installs it on the shared instance.
    explicit UserInfoRequestManager(Fetch fetch = {}, QObject* parent = nullptr);
    ~UserInfoRequestManager() override;
    void setFetch(Fetch fetch) { _fetch = std::move(fetch); }

    QCoro::Task<> requestUserInfo();
    [[nodiscard]] bool isRequesting() const { return _requesting; }
    [[nodiscard]] bool isPending() const { return _pending; }

private:
    QCoro::Task<> run();
    void restartCoolDown();

    Fetch _fetch;
    std::optional<qint64> _lastMs;
    bool _requesting = false;
    bool _pending = false;
    std::optional<Clock::TimerId> _timer;
};

}  // namespace vorlen
