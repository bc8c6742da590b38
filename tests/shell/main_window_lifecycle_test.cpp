/*
 * Drives the main window's lifecycle object with the events a window would send and checks its
 * effects on the rest of the program. Those effects leave through callbacks and two pointers
 * handed over at construction, and the fixture turns them into counters and a list. Time comes
 * from a fake clock, so limits of minutes are crossed at once and to the millisecond. The event
 * bus is shared by the process and is cleared after each test.
 */
#include "shell/main_window_lifecycle.h"
#include "foundation/dialog_counter.h"
#include "foundation/event_names.h"
#include "shell/safety_box_locker.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace vorlen;
using L = SendPointManager::Lifecycle;

namespace {

// The safety box does not exist yet: its lock is only counted.
struct CountingLocker final : SafetyBoxLocker {
    void tryLock() override { ++locks; }
    int locks = 0;
};

// The lifecycle object is built over the fixture's own members. It is declared last and so
// destroyed first, while the locker, the dialog counter and the clock it uses still exist.
class LifecycleTest : public ::testing::Test {
protected:
    LifecycleTest() {
        MainWindowLifecycleDeps deps;
        deps.locker = &locker;
        deps.dialogs = &dialogs;
        deps.connectivityResume = [this] { ++connectivityResumes; };
        deps.reconnectSyncSocket = [this] { ++reconnects; };
        deps.deviceOnResume = [this] { ++deviceChecks; };
        deps.quit = [this] { ++quits; };
        deps.hideWindow = [this] { ++hides; };
        deps.closeTopDialog = [this] { ++dialogCloses; };
        // Asked again on each call, so a test can change signInPage after construction and see the
        // effect.
        deps.onSignInPage = [this] { return signInPage; };
        deps.saveBounds = [this](const QRect& r) { saved << r; };
        life = std::make_unique<MainWindowLifecycle>(deps);
    }
    // Handlers added by a test capture its local variables, so they must not stay on the bus for
    // the next test.
    ~LifecycleTest() override { eventBus().clear(); }

    test::ScopedFakeClock clock;
    CountingLocker locker;
    DialogCounter dialogs;
    int connectivityResumes = 0, reconnects = 0, deviceChecks = 0, quits = 0, hides = 0, dialogCloses = 0;
    bool signInPage = false;
    QList<QRect> saved;
    std::unique_ptr<MainWindowLifecycle> life;
};

}  // namespace

TEST_F(LifecycleTest, MinimiseHideSessionLockAndPauseEachLockTheSafetyBox) {
    const std::pair<const char*, std::function<void()>> causes[] = {
        {"minimised", [this] { life->onMinimised(); }},
        {"hidden", [this] { life->onAppState(L::hidden); }},
        {"paused", [this] { life->onAppState(L::paused); }},
        {"session lock", [this] { life->onSessionLock(); }},
    };
    for (const auto& [name, cause] : causes) {
        // Taken anew for each cause, so a cause that locked twice or not at all is reported under
        // its own name.
        const int before = locker.locks;
        cause();
        EXPECT_EQ(locker.locks, before + 1) << name;
    }
    // Detaching does not lock: the count stays at the 4 from the causes above.
    life->onAppState(L::detached);
    EXPECT_EQ(locker.locks, 4);
}

TEST_F(LifecycleTest, InactivityLocksAfter300SecondsNotBefore) {
    life->onAppState(L::inactive);
    // One second short of the 300 second limit, so neither the timer nor the resume may lock.
    clock.clock.advance(299'000);
    life->onAppState(L::resumed);
    EXPECT_EQ(locker.locks, 0);
    EXPECT_FALSE(life->inactiveTimerRunning());
    clock.clock.advance(600'000);
    EXPECT_EQ(locker.locks, 0);  // the timer was cancelled by the resume

    life->onAppState(L::inactive);
    // The timer fires at 300 s and the resume then finds 301 s of inactivity, so one long absence
    // gives two locks. The second resume has no stored time left and adds none.
    clock.clock.advance(301'000);
    EXPECT_EQ(locker.locks, 1);  // the timer
    life->onAppState(L::resumed);
    EXPECT_EQ(locker.locks, 2);  // and the resume, which clears the time
    life->onAppState(L::resumed);
    EXPECT_EQ(locker.locks, 2);
}

TEST_F(LifecycleTest, ANewInactivityTimerReplacesTheOldOne) {
    life->onAppState(L::inactive);
    clock.clock.advance(200'000);
    life->onAppState(L::inactive);
    // Exactly one timer is pending, so the second call replaced the first timer and did not add
    // another.
    EXPECT_EQ(clock.clock.pendingTimers(), 1u);
    clock.clock.advance(100'000);
    EXPECT_EQ(locker.locks, 0);  // the first one would have fired here
    // The clock now stands at 500 s, which is 300 s after the second call at 200 s, so the
    // remaining timer fires once.
    clock.clock.advance(200'000);
    EXPECT_EQ(locker.locks, 1);
}

TEST_F(LifecycleTest, AResumeTellsConnectivityTheDeviceManagerAndTheBus) {
    int resumes = 0;
    onEvent(bus::appOnResume, nullptr, [&] { ++resumes; });
    life->onAppState(L::resumed);
    EXPECT_EQ(connectivityResumes, 1);
    EXPECT_EQ(deviceChecks, 1);
    EXPECT_EQ(resumes, 1);
}

TEST_F(LifecycleTest, TheSyncSocketReconnectsOnlyAfterMoreThanFiveMinutesWithoutFocus) {
    life->onFocus();  // the first focus after the home page starts
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(connectivityResumes, 1);
    struct Case {
        qint64 blurMs;
        int reconnects;
    };
    // The limit is exclusive: exactly 300000 ms does not reconnect, one millisecond more does.
    // Each row starts with its own blur, so the rows do not add up.
    const Case cases[] = {{4 * 60'000, 0}, {300'000, 0}, {300'001, 1}, {6 * 60'000, 1}};
    for (const Case& c : cases) {
        const int before = reconnects;
        const int resumesBefore = connectivityResumes;
        life->onBlur();
        clock.clock.advance(c.blurMs);
        life->onFocus();
        EXPECT_EQ(reconnects - before, c.reconnects) << c.blurMs;
        EXPECT_EQ(connectivityResumes - resumesBefore, c.reconnects) << c.blurMs;
    }
    // Gaining focus clears the stored blur time, so an old absence is not counted again.
    EXPECT_EQ(life->blurTime(), 0);
}

TEST_F(LifecycleTest, ACloseWithADialogOpenClosesOnlyTheDialog) {
    DialogCountGuard dialog(&dialogs);
    dialog.shown();
    life->onCloseRequest();
    EXPECT_EQ(dialogCloses, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(hides, 0);
    EXPECT_EQ(locker.locks, 0);

    // Brings the dialog count back to zero, so the same request now goes to the window itself.
    dialog.release();
    // Starts a use time, so that the zero checked below shows the close has ended it.
    UseTime::setGetFocusTime();
    life->onCloseRequest();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(locker.locks, 1);
    EXPECT_TRUE(life->isHiddenByClose());
    EXPECT_EQ(UseTime::focusStart(), 0);  // the use time was reported
    // The next focus reconnects: the window was hidden by the close.
    life->onBlur();
    // The clock does not move between blur and focus, so the five minute rule alone would give no
    // reconnect here.
    life->onFocus();
    EXPECT_EQ(reconnects, 1);
}

TEST_F(LifecycleTest, BoundsAreStoredOnEveryMoveExceptOnTheSignInPage) {
    life->onBoundsChanged(QRect(10, 20, 1000, 700));
    // One pixel away from the last position and still stored, so small moves are neither merged
    // nor dropped.
    life->onBoundsChanged(QRect(11, 20, 1000, 700));
    signInPage = true;
    life->onBoundsChanged(QRect(12, 20, 840, 500));
    EXPECT_EQ(saved, QList<QRect>({QRect(10, 20, 1000, 700), QRect(11, 20, 1000, 700)}));
}
