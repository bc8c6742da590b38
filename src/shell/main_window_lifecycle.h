#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

#include "foundation/clock.h"
#include "foundation/remote_log/user_action_manager.h"

namespace vorlen {

class DialogCounter;
class SafetyBoxLocker;

/// What the main window's life reaches in the other subsystems. Every entry left empty is
/// skipped; the composition root fills them with the real services.
struct MainWindowLifecycleDeps {
    Clock* clock = nullptr;  // the process clock when null
    SafetyBoxLocker* locker = nullptr;
    DialogCounter* dialogs = nullptr;  // the process's counter when null
    /// The connectivity watcher: the next loss of the network is checked once more.
    std::function<void()> connectivityResume;
    /// The device manager registers this computer when no device id is stored yet.
    std::function<void()> deviceOnResume;
    /// The user configuration and the client system configuration, neither waited for.
    std::function<void()> refreshConfigs;
    /// When the notes page is registered: clear its pull flag and reconnect the sync socket.
    std::function<void()> reconnectSyncSocket;
    /// The version check of a window focus (not user-started), not waited for.
    std::function<void()> versionCheck;
    /// The guarded quit of the program, not waited for.
    std::function<void()> quit;
    std::function<void()> hideWindow;
    /// Closes the top open dialog (the window stays).
    std::function<void()> closeTopDialog;
    /// True while the sign-in page shows: bounds are not stored then.
    std::function<bool()> onSignInPage;
    std::function<void(const QRect& bounds)> saveBounds;
    /// The tracking-point manager's lifecycle input (openApp after coming back).
    std::function<void(SendPointManager::Lifecycle)> lifecycleToPoints;
};

/// The main window's life while a user is signed in: focus and blur (use time, version check,
/// socket reconnect after a long blur), the close rule (a counted dialog closes first), saved
/// bounds, and locking the safety box on minimise, hide, session lock and 300 s of inactivity.
/// Lives with the home page; the window side feeds it the window and application events.
class MainWindowLifecycle final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kInactiveLockMs = 300'000;
    static constexpr qint64 kReconnectAfterBlurMs = 300'000;

    explicit MainWindowLifecycle(MainWindowLifecycleDeps deps, QObject* parent = nullptr);
    ~MainWindowLifecycle() override;

    void onFocus();
    void onBlur();
    /// A close request of the window (system close, Alt+F4, the task bar).
    void onCloseRequest();
    void onMinimised();
    void onBoundsChanged(const QRect& bounds);
    void onAppState(SendPointManager::Lifecycle state);
    /// The host reported that the session was locked.
    void onSessionLock();

    [[nodiscard]] qint64 blurTime() const { return _blurTime; }
    [[nodiscard]] bool isHiddenByClose() const { return _hiddenByClose; }
    [[nodiscard]] bool inactiveTimerRunning() const { return _inactiveTimer.has_value(); }

Q_SIGNALS:
    /// The window closes (the close request went past the dialogs): pages save what is pending.
    void closing();

private:
    void lock();
    void resume();
    void cancelInactiveTimer();
    [[nodiscard]] Clock& clock() const;
    static void run(const std::function<void()>& f) {
        if (f) {
            f();
        }
    }

    MainWindowLifecycleDeps _deps;
    qint64 _blurTime = 0;
    bool _hiddenByClose = false;
    std::optional<Clock::TimerId> _inactiveTimer;
    std::optional<qint64> _inactiveSince;
};

}  // namespace vorlen
