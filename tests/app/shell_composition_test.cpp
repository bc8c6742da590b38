// The main window's shell as the program composes it, against the local service: the window's
// size after a sign-in in the running session, the close rule over the video page, Control+F and
// the uncaught errors of event handlers.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include "account/ui/login_page.h"
#include "composed_window_fixture.h"
#include "controls/media/ui/video_preview_page.h"
#include "foundation/dialog_counter.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sign_in_state.h"
#include "shell/ui/guarded_application.h"
#include "shell/window_placement.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

using ShellCompositionTest = test::ComposedWindowTest;

}  // namespace

// Signed out at start the window is sized for the sign-in page; a sign-in through the page gives
// the home window its home size on the primary display, centred (1360 by 900 on 1920 by 1080).
TEST_F(ShellCompositionTest, ASignInThroughThePageGivesTheHomeWindowItsHomeSizeCentred) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    if (screen->availableGeometry().width() < 1360 || screen->availableGeometry().height() < 900) {
        // The sign-in minimum (840 by 500, kept after a sign-in) does not fit the offscreen 800 by 600.
        GTEST_SKIP() << "needs a screen of at least 1360 by 900 (the Xvfb run)";
    }
    ASSERT_TRUE(serveSignInKeys());

    start();
    LoginPage* login = shell->loginPage();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
    EXPECT_EQ(shell->homeWindow()->size(), window_placement::kSignInSize);

    // The page opens on the app's QR code: the phone method is one press away.
    ASSERT_TRUE(signInByPhoneOnLoginPage(QStringLiteral("13812345678")));
    ASSERT_TRUE(test::waitUntil([&] { return shell->homeWindow()->isVisible(); }, 15000));
    QMainWindow* window = shell->homeWindow();
    const QSize expected = window_placement::homeDefaultSize(screen->availableGeometry().size());
    ASSERT_TRUE(test::waitUntil([&] { return window->size() == expected; }, 15000))
        << window->width() << "x" << window->height();
    if (screen->availableGeometry().size() == QSize(1920, 1080)) {
        EXPECT_EQ(window->size(), QSize(1360, 900));
    }
    EXPECT_LE((window->frameGeometry().center() - screen->availableGeometry().center()).manhattanLength(), 2);
}

// The video page over the window counts as an open dialog: the first close of the window closes
// the page, the second one quits.
TEST_F(ShellCompositionTest, AWindowCloseClosesTheVideoPageFirstAndQuitsOnTheSecond) {
    signIn();
    start();
    QMainWindow* window = shell->homeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    controls::VideoPreviewDeps deps;
    deps.player = [] { return std::make_unique<test::SilentPlayer>(); };
    QPointer<controls::VideoPreviewPage> page =
        controls::VideoPreviewPage::showAddress(window, QStringLiteral("https://cdn.example/v.mp4"), deps);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(DialogCounter::instance().dialogCount(), 1);

    window->close();
    EXPECT_TRUE(test::waitUntil([&] { return page.isNull(); }, 15000)) << "the video page closed first";
    EXPECT_EQ(DialogCounter::instance().dialogCount(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(quits, 0);

    window->close();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window->isVisible());
}

// Control+F with the focus elsewhere in the window puts it into the search field.
TEST_F(ShellCompositionTest, ControlFInTheWindowFocusesTheSearchField) {
    signIn();
    start(/*withNotesPage=*/true);
    QMainWindow* window = shell->homeWindow();
    window->resize(1200, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    auto* field = window->findChild<QLineEdit*>("searchField");
    ASSERT_NE(field, nullptr);
    window->setFocus();
    ASSERT_FALSE(field->hasFocus());
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }, 15000));
}

// An exception thrown in a slot is caught by the program's application object, logged, and sent
// once to the remote error log; the window goes on.
TEST_F(ShellCompositionTest, AnExceptionThrownInASlotReachesTheRemoteErrorLogOnce) {
    AliLogManager::setTrackingBase(service->baseUrl());
    GuardedApplication::setReportsRemotely(true);
    QStringList caught;
    const GuardedApplication::ErrorObserver before =
        GuardedApplication::setErrorObserver([&](const QString& error) { caught << error; });
    signIn();
    start();
    QTimer::singleShot(0, shell->homeWindow(), [] { throw std::runtime_error("slot failed"); });
    auto& server = service->state<local::ServerState>();
    const auto reported = [&] {
        int n = 0;
        for (const QByteArray& q : server.errorTrackQueries) {
            n += q.contains("slot+failed") || q.contains("slot%20failed") ? 1 : 0;
        }
        return n;
    };
    EXPECT_TRUE(test::waitUntil([&] { return reported() >= 1; }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(reported(), 1);
    EXPECT_EQ(caught, QStringList{QStringLiteral("slot failed")});
    EXPECT_TRUE(shell->homeWindow()->isVisible());

    GuardedApplication::setReportsRemotely(false);
    GuardedApplication::setErrorObserver(before);
    AliLogManager::setTrackingBase(QString());
}
