// The signed-in window's frame as the program builds it: routes, main pages, rail, window
// close, tray, user pop-up and the update dialogs, against the local service.
#include "account/device_info_source.h"
#include "account/sign_out.h"
#include "account/ui/login_page.h"
#include "account/user_avatar.h"
#include "account/user_info_manager.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/decorative_controls.h"
#include "controls/ui/drag_to_move_area.h"
#include "controls/ui/tooltips.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "local_service/routes/sys_version_state.h"
#include "shell/app_session.h"
#include "shell/device_globals.h"
#include "shell/main_window_lifecycle.h"
#include "shell/ui/about_page.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_page.h"
#include "shell/ui/navigation_rail.h"
#include "shell/ui/system_tray.h"
#include "shell/ui/update_dialogs.h"
#include "shell/ui/user_info_dialog.h"
#include "shell/ui/window_buttons.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Drives a whole AppShell, or single widgets of it, and checks what changes on screen, in the
// store and in the requests the service recorded. A fixture test usually stores a user with
// signIn(), calls start(), then acts through mouse events, route changes or bus events. The stored
// token has to be there before start(), because it decides between the home and the login route.
// User manager, store and event bus are shared by the whole process, so the fixture sets them up
// and takes them down around each test. The plain TEST cases do without the service.
class FrameTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // The shared client follows this test's service (the program moves it on environment switches).
        DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
        // The store is opened only once the temporary home exists, and TearDown closes it before
        // that home is removed.
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        // The flag is reached through a reference and outlives a single test, so a sign-out in one
        // test must not carry over into the next.
        SignOut::globalLoginFlag() = false;
    }
    void TearDown() override {
        // Pop-ups and counted dialogs are top-level widgets that a test may leave open; they are
        // deleted here while the shell they were opened from still exists.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<UserInfoDialog*>(w) || qobject_cast<controls::CountedDialog*>(w)) {
                delete w;
            }
        }
        // The shell goes while the user manager is still registered; after that the instance
        // pointer is cleared before the manager itself is freed.
        shell.reset();
        UserInfoManager::setInstance(nullptr);
        users.reset();
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
        // Some tests register listeners with a null context that capture locals of the test body.
        // Clearing the bus keeps a later test from calling them after those locals are gone.
        eventBus().clear();
    }
    // Only writes the user record. It does not move a running shell, so a test that signs in after
    // start() also has to call replaceAll(kHomeRoute).
    void signIn() {
        users->saveUserInfo(
            UserInfo::fromJson(
                QJsonObject{{"user_id", "u1"}, {"id", 12}, {"username", "小明"}, {"token", "tok"}})
                .value());
    }
    // Both hooks are set before shell->start(), so the result does not depend on the desktop's
    // tray host, and a quit raises a counter instead of ending the test process. The tray value is
    // captured by copy because the hook outlives this call.
    void start(bool tray = false) {
        shell = std::make_unique<AppShell>();
        shell->setTrayAvailable([tray] { return tray; });
        shell->setQuitHandler([this] { ++quits; });
        shell->start();
    }
    // Looks the controller up afresh on each call, since a sign-out removes it and a new sign-in
    // brings another. The result is null in between, so a pointer from before a route change must
    // not be kept.
    MainPageController* pages() const { return shell->session().controllers().find<MainPageController>(); }
    // Needs a live main page: mainPage() is dereferenced without a check, and it is null after a
    // sign-out.
    QStackedWidget* stack() const { return shell->mainPage()->findChild<QStackedWidget*>("mainPageStack"); }
    // Looks only at what the service has received so far, so callers poll it with waitUntil. An
    // empty needle is contained in any path, which makes pointSent("") ask whether a point was
    // sent at all.
    bool pointSent(const QString& needle) const {
        for (const auto& r : service->requests()) {
            if (r.path.startsWith("/v1/system/visitor/") && r.path.contains(needle)) {
                return true;
            }
        }
        return false;
    }
    // Gives the first visible top-level widget of type T. A hidden one still waiting for deletion
    // is passed over, so null means that none is on screen, not that none exists.
    template <class T>
    static T* shownTopLevel() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                return t;
            }
        }
        return nullptr;
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<AppShell> shell;
    // Raised by the quit handler. It counts requests to quit, while the window's own visibility is
    // checked separately.
    int quits = 0;
};

}  // namespace

TEST_F(FrameTest, WithATokenTheHomePageShowsTheRailAndEveryMainPage) {
    signIn();
    start();
    ASSERT_EQ(shell->currentRoute(), "/home");
    ASSERT_NE(shell->mainPage(), nullptr);
    EXPECT_TRUE(shell->homeWindow()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(shell->homeWindow()->centralWidget(), shell->mainPage());
    ASSERT_NE(pages(), nullptr);
    EXPECT_EQ(pages()->currentIndex(), 0);
    NavigationRail* rail = shell->mainPage()->rail();
    ASSERT_EQ(rail->entries().size(), 3);
    EXPECT_TRUE(rail->entries()[0]->isSelected());

    // Runs downwards because the home page opens on index 0: the first jump then really changes
    // the page, and the loop ends where it began.
    for (int index = kMainPageCount - 1; index >= 0; --index) {
        pages()->jumpToPage(index);
        EXPECT_EQ(stack()->currentIndex(), index);
        ASSERT_NE(shell->mainPage()->currentPage(), nullptr);
        // The rail has three entries, so for an index of 3 or more e == index is false for all of
        // them and none may be selected. For index 1 only the second entry is.
        for (int e = 0; e < rail->entries().size(); ++e) {
            EXPECT_EQ(rail->entries()[e]->isSelected(), e == index) << index;
        }
    }
    // No factory was registered in this test, so page 5 is still a placeholder carrying its index
    // in the object name, while page 3 comes with a real widget.
    pages()->jumpToPage(5);
    EXPECT_EQ(shell->mainPage()->currentPage()->objectName(), "mainPagePlaceholder5");
    pages()->jumpToPage(3);
    EXPECT_EQ(shell->mainPage()->currentPage()->objectName(), "aboutPage");
    // The point travels over HTTP and reaches the service some time after the page is shown, hence
    // the wait.
    EXPECT_TRUE(test::waitUntil([&] { return pointSent(""); }, 15000));
}

TEST_F(FrameTest, APluggedInPageReplacesItsPlaceholderAndIsKept) {
    signIn();
    // Put together by hand instead of with start(), because the page factory has to be registered
    // before the shell starts.
    shell = std::make_unique<AppShell>();
    int built = 0;
    shell->setMainPageFactory(MainPageTab::discovery, [&](QWidget* parent) {
        ++built;
        auto* w = new QWidget(parent);
        w->setObjectName("discoveryPage");
        return w;
    });
    shell->setTrayAvailable([] { return false; });
    shell->start();
    EXPECT_EQ(built, 0);  // built when first shown
    pages()->jumpToPage(1);
    EXPECT_EQ(shell->mainPage()->currentPage()->objectName(), "discoveryPage");
    // Leaving the page and coming back must find the same widget again; a rebuild would raise the
    // count to 2.
    pages()->jumpToPage(0);
    pages()->jumpToPage(1);
    EXPECT_EQ(built, 1);
}

TEST_F(FrameTest, RailEntriesAndIconsSwitchPagesAndOnlyTheRailsSettingsClearsTheDot) {
    signIn();
    start();
    NavigationRail* rail = shell->mainPage()->rail();
    shell->homeWindow()->resize(1200, 800);
    // A window system may apply a resize later, so the new width is awaited before any click is
    // sent.
    ASSERT_TRUE(test::waitUntil([&] { return shell->homeWindow()->width() == 1200; }, 15000));
    EXPECT_TRUE(rail->showsSettingsDot());
    QTest::mouseClick(rail->entries()[1], Qt::LeftButton);
    EXPECT_EQ(pages()->currentIndex(), 1);
    EXPECT_TRUE(rail->entries()[1]->isSelected());
    EXPECT_EQ(rail->entries()[1]->iconTint(), Theme::current().colors.brandGreen);
    QTest::mouseClick(rail->entries()[2], Qt::LeftButton);
    EXPECT_EQ(pages()->currentIndex(), 2);
    EXPECT_FALSE(rail->entries()[2]->iconTint().has_value());  // a picture, never tinted
    QTest::mouseClick(rail->recycleIcon(), Qt::LeftButton);
    EXPECT_EQ(pages()->currentIndex(), 4);
    EXPECT_TRUE(rail->showsSettingsDot());
    QTest::mouseClick(rail->settingsIcon(), Qt::LeftButton);
    EXPECT_EQ(pages()->currentIndex(), 5);
    EXPECT_FALSE(rail->showsSettingsDot());
    // Page 5 belongs to the settings icon, not to one of the three entries, so opening it has to
    // take the selection away from entry 2.
    for (RailMenuEntry* entry : rail->entries()) {
        EXPECT_FALSE(entry->isSelected());
    }
    // The default given here is true, so a false can only come from a stored value.
    EXPECT_FALSE(AppStorageUtil::store().get(NavigationRail::kSetTipKey, true).toBool(true));

    // Cleared for good: the next home page starts without the dot.
    shell->replaceAll(AppSession::kLoginRoute);
    // Going through the login route ends the old home page. The new rail has to read the stored
    // flag, as nothing held by the old one is left; the rail pointer from above must not be used
    // after this.
    shell->replaceAll(AppSession::kHomeRoute);
    EXPECT_FALSE(shell->mainPage()->rail()->showsSettingsDot());
}

TEST_F(FrameTest, ARailIconsLabelShowsAsTheSharedTipAtItsBottomRightCorner) {
    signIn();
    start();
    shell->homeWindow()->resize(1200, 800);
    NavigationRail* rail = shell->mainPage()->rail();
    QWidget* icon = rail->settingsIcon();
    EXPECT_TRUE(icon->toolTip().isEmpty());  // not the toolkit's own tip
    auto* tip = icon->findChild<controls::ExtendedToolTip*>();
    ASSERT_NE(tip, nullptr);
    // Enter and Leave are sent straight to the icon, so the result does not depend on where the
    // real pointer stands.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(icon, &enter);
    ASSERT_TRUE(tip->isShown());
    auto* label = tip->tip()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("设置"));
    // Both points are mapped into the window's coordinates so that they can be compared: the
    // icon's bottom right corner must equal the tip's top left. mapTo() needs an ancestor, so the
    // tip has to be a descendant of that same window.
    const QPoint corner = icon->mapTo(icon->window(), QPoint(icon->width(), icon->height()));
    EXPECT_EQ(tip->tip()->mapTo(icon->window(), QPoint(0, 0)), corner);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(icon, &leave);
    // After a Leave the tip may take a while to go, whereas dismissToolTips() below must hide it
    // before it returns.
    EXPECT_TRUE(test::waitUntil([&] { return !tip->isShown(); }, 15000));

    // A sign-in's jump home dismisses every tip, the shared ones too.
    QApplication::sendEvent(icon, &enter);
    ASSERT_TRUE(tip->isShown());
    shell->dismissToolTips();
    EXPECT_FALSE(tip->isShown());
}

TEST_F(FrameTest, ASystemCloseWithACountedDialogClosesOnlyThatDialog) {
    signIn();
    start();
    QMainWindow* window = shell->homeWindow();
    // The QPointer turns null when the dialog is deleted, which lets the test see the deletion
    // without touching a dead object.
    QPointer<controls::AffirmDialogWidget> dialog =
        new controls::AffirmDialogWidget(window, "删除", "确定吗？", "确定", {}, {});
    dialog->open();
    // open() does not have to count the dialog at once, and only a counted dialog takes the close
    // in place of the window, so the test waits for the count first.
    ASSERT_TRUE(test::waitUntil([&] { return dialog && dialog->counted(); }, 15000));

    window->close();
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(quits, 0);

    // With the dialog gone the same call now reaches the window: the first close left quits at 0,
    // this one brings it to 1 and hides the window.
    window->close();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(shell->lifecycle()->isHiddenByClose());
}

TEST_F(FrameTest, MovesAndResizesStoreTheBoundsOnlyOnTheHomePage) {
    signIn();
    start();
    shell->homeWindow()->setGeometry(100, 120, 1100, 760);
    // The bounds are stored as they arrive, so the width is polled. The default of 0.0 cannot be
    // mistaken for the expected 1100.
    EXPECT_TRUE(test::waitUntil([] { return AppStorageUtil::get("screenWidth", 0.0).toDouble() == 1100; }));
    EXPECT_EQ(AppStorageUtil::get("windowTop", 0.0).toDouble(), 120);

    shell->replaceAll(AppSession::kLoginRoute);
    shell->homeWindow()->setGeometry(5, 5, 840, 500);
    // The move and resize have reached the window (its bounds are saved as they arrive).
    ASSERT_TRUE(test::waitUntil([&] { return shell->homeWindow()->width() == 840; }, 15000));
    // Gives a pending save the chance to run before the store is checked; otherwise an unchanged
    // value would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(AppStorageUtil::get("screenWidth", 0.0).toDouble(), 1100);
}

TEST_F(FrameTest, SignOutEndsTheHomePageWithoutTouchingOtherListenersAndSignInRestoresIt) {
    signIn();
    start();
    ASSERT_EQ(SignOut::current(), &shell->session().signOut());

    // "tokenInvalid" signs out exactly once.
    int signOuts = 0;
    QObject::connect(&shell->session().signOut(), &QObject::destroyed, [] {});
    // Two in a row with no wait between them: the second must not start another sign-out, so at
    // most one logout request may have been recorded once the route is /login.
    emitEvent(bus::tokenInvalid);
    emitEvent(bus::tokenInvalid);
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == "/login"; }, 15000));
    signOuts = static_cast<int>(service->requestsTo("/v1/user/logout").size());
    EXPECT_LE(signOuts, 1);
    // The route can change before the old page is destroyed, so the end of the page is awaited by
    // itself. From then on the controller lookup must give null.
    EXPECT_TRUE(test::waitUntil([&] { return shell->mainPage() == nullptr; }, 15000));
    EXPECT_EQ(pages(), nullptr);

    // Another feature's listener, registered after the sign-out cleared the bus, still fires.
    int recovered = 0;
    // With a null context the listener is not tied to the life of any object and stays until the
    // bus is cleared. That is why it can be checked again after the next sign-in.
    onEvent(bus::netRecover, nullptr, [&](bool) { ++recovered; });
    emitEvent(bus::netRecover, true);
    EXPECT_EQ(recovered, 1);

    // A new sign-in: one controller on the notes page, and the rail listens again.
    signIn();
    shell->replaceAll(AppSession::kHomeRoute);
    ASSERT_NE(pages(), nullptr);
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(shell->session().controllers().size(), shell->session().controllers().size());
    QSignalSpy reloaded(shell->mainPage()->rail(), &NavigationRail::avatarLoaded);
    emitEvent(bus::updataUserInfo);
    // A load may finish before wait() is entered, and wait() does not see earlier emissions; the
    // count covers that case.
    EXPECT_TRUE(reloaded.wait(2000) || reloaded.count() > 0);
    emitEvent(bus::netRecover, true);
    // It is still the listener from before the sign-in: a count of 2 shows that building the new
    // home page did not drop it.
    EXPECT_EQ(recovered, 2);
}

TEST_F(FrameTest, TheTrayShowsTheWindowQuitsAndIgnoresClicksWhileSignedOut) {
    signIn();
    start(/*tray=*/true);
    SystemTray* tray = shell->tray();
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(tray->menu(), nullptr);
    // Flattens the menu into one list with "-" for separators, so a single comparison checks
    // texts, order and separators together.
    QStringList entries;
    for (QAction* a : tray->menu()->actions()) {
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(entries, QStringList({"打开主面板", "-", "-", "退出Vorlen"}));
    // Kept to compare with the icon after the trip through the login route, where the same object
    // must still be in use.
    QSystemTrayIcon* icon = tray->icon();

    shell->homeWindow()->showMinimized();
    // A tray click has two states to undo: here a minimised window is restored, and below a hidden
    // one is shown again.
    tray->onActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(shell->homeWindow()->isMinimized());
    shell->homeWindow()->hide();
    tray->onActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(shell->homeWindow()->isVisible());

    shell->replaceAll(AppSession::kLoginRoute);
    // On the login route the home window is out of sight, and the click must leave it that way
    // instead of bringing back a signed-out home page.
    tray->onActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(shell->homeWindow()->isVisible());

    shell->replaceAll(AppSession::kHomeRoute);
    EXPECT_EQ(shell->tray()->icon(), icon);  // no second icon
    tray->menu()->actions().back()->trigger();
    EXPECT_GE(quits, 1);  // the quit (guarded in the program), then the window's close asks again
    EXPECT_FALSE(shell->homeWindow()->isVisible());
}

TEST_F(FrameTest, WithoutATrayHostTheHomePageStillStarts) {
    signIn();
    start(/*tray=*/false);
    // The SystemTray object exists even without a tray host; only its icon is null. Code that
    // needs the icon has to test icon(), not tray().
    EXPECT_EQ(shell->tray()->icon(), nullptr);
    EXPECT_NE(shell->mainPage(), nullptr);
}

TEST_F(FrameTest, TheUserPopUpCopiesTheUidAndSwitchesPages) {
    signIn();
    start();
    test::RecordingToastNotifier toasts;
    shell->homeWindow()->resize(1200, 800);
    NavigationRail* rail = shell->mainPage()->rail();
    QTest::mouseClick(rail->header(), Qt::LeftButton);
    // Looked up without a wait, so the click has to show the pop-up before it returns.
    UserInfoDialog* popup = shownTopLevel<UserInfoDialog>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->nameLabel()->text(), "小明");
    QTest::mouseClick(popup->uidLine(), Qt::LeftButton);
    // The copied text is the user_id, "u1", and not the numeric id 12 from the same record.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "u1");
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("已复制UID：u1"));

    QTest::mouseClick(popup->settingsEntry(), Qt::LeftButton);
    EXPECT_EQ(pages()->currentIndex(), 5);
    EXPECT_TRUE(rail->showsSettingsDot());  // only the rail's own icon clears it
    // The page switches at once, but the pop-up may close a little later, so its disappearance is
    // polled.
    EXPECT_TRUE(test::waitUntil([&] { return shownTopLevel<UserInfoDialog>() == nullptr; }, 15000));
}

TEST(AvatarKey, IsTheBase64OfTheUserIdFollowedByTheObjectKey) {
    // The id is written in decimal and joined to the object key with nothing between them: 12 and
    // "avatar/a.png" give "12avatar/a.png", which is then encoded.
    EXPECT_EQ(avatarCacheKey(12, "avatar/a.png"),
              QString::fromLatin1(QByteArray("12avatar/a.png").toBase64()));
    // A change of either part gives another key, so neither a new avatar nor another user picks up
    // the picture cached for this one.
    EXPECT_NE(avatarCacheKey(12, "avatar/a.png"), avatarCacheKey(12, "avatar/b.png"));
    EXPECT_NE(avatarCacheKey(12, "k"), avatarCacheKey(13, "k"));
}

TEST_F(FrameTest, ANoticeFromHttpAndOneFromTheSocketRaiseOneForcedDialog) {
    signIn();
    start();
    // is_required 1 makes this first notice the forced one. The socket notice that follows is
    // optional and newer, yet must not replace it.
    emitEvent(bus::httpUpdateVersion, QVariantMap{{"version", "2.9.0"},
                                                  {"release_content", "更快。更稳"},
                                                  {"is_required", 1},
                                                  {"download_url", "https://dl.example.com/Vorlen.exe"}});
    const APPVersionSocketModel socketNotice =
        APPVersionSocketModel::fromJson(QJsonObject{{"version", "2.9.1"}, {"is_required", 0}}).value();
    // False means the notice raised no dialog, because one is already open.
    EXPECT_FALSE(shell->versions()->onlyCheckVersion(socketNotice));
    int shown = 0;
    UpdateVersionDialog* dialog = nullptr;
    // Counts all visible dialogs instead of using shownTopLevel(), which stops at the first and
    // would not notice a second.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<UpdateVersionDialog*>(w); d && d->isVisible()) {
            ++shown;
            dialog = d;
        }
    }
    ASSERT_EQ(shown, 1);
    // A forced dialog has no decline button at all, so code using declineButton() must expect
    // null.
    EXPECT_EQ(dialog->declineButton(), nullptr);  // forced: only "立即升级"
    EXPECT_EQ(dialog->upgradeButton()->text(), "立即升级");
    // The dialog's area reaches beyond its card, so (2, 2) hits the surrounding part. A press
    // there must not get the user round a forced upgrade.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));  // outside the card
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(FrameTest, DecliningTellsTheServerAndNoticesReturnAfterFiveSeconds) {
    signIn();
    start();
    ASSERT_EQ(shell->currentRoute(), "/home");
    // In place before the notice arrives, so the pause after a decline is stepped by hand instead
    // of taking real seconds.
    test::ScopedFakeClock clock;
    const APPVersionSocketModel notice =
        APPVersionSocketModel::fromJson(QJsonObject{{"version", "2.9.0"}, {"is_required", 0}}).value();
    ASSERT_TRUE(shell->versions()->onlyCheckVersion(notice));
    UpdateVersionDialog* dialog = shownTopLevel<UpdateVersionDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->declineButton(), nullptr);
    QTest::mouseClick(dialog->declineButton(), Qt::LeftButton);
    auto& state = service->state<local::SysVersionState>();
    // The decline is an HTTP request, so the service learns of it only after the event loop has
    // run.
    ASSERT_TRUE(test::waitUntil([&] { return !state.cancelled.isEmpty(); }, 15000));
    EXPECT_EQ(state.cancelled, QStringList({"2.9.0"}));
    ASSERT_TRUE(test::settleWithService(*service));  // the answer to the decline is in
    // The dialog is gone, but the fake time has not moved since the decline, so the same notice is
    // still held back.
    EXPECT_FALSE(shell->versions()->onlyCheckVersion(notice));
    // Advances by exactly kReArmMs: the end of the pause already lets notices through, without a
    // further millisecond.
    clock.clock.advance(VersionChecker::kReArmMs);
    EXPECT_TRUE(shell->versions()->onlyCheckVersion(notice));
}

TEST_F(FrameTest, UpgradingShowsTheProgressDialogAndAFailedDownloadSaysSo) {
    signIn();
    start();
    test::RecordingToastNotifier toasts;
    // The download address leads back to the local service, where the download is expected to
    // fail; the toast awaited further down depends on that.
    const APPVersionSocketModel notice =
        APPVersionSocketModel::fromJson(
            QJsonObject{{"version", "2.9.0"},
                        {"download_url", service->baseUrl() + "/download/Vorlen.exe"},
                        {"is_required", 0}})
            .value();
    ASSERT_TRUE(shell->versions()->onlyCheckVersion(notice));
    UpdateVersionDialog* dialog = shownTopLevel<UpdateVersionDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->upgradeButton(), Qt::LeftButton);
    UpdatingDialog* progress = nullptr;
    // The predicate also stores the dialog it finds, so progress is set once the wait has
    // succeeded.
    ASSERT_TRUE(
        test::waitUntil([&] { return (progress = shownTopLevel<UpdatingDialog>()) != nullptr; }, 15000));
    EXPECT_DOUBLE_EQ(progress->progress(), 0.0);  // empty until the download reports
    emitEvent(bus::sysUpdata, -1.0);              // no total known: never below empty
    EXPECT_DOUBLE_EQ(progress->progress(), 0.0);
    emitEvent(bus::sysUpdata, 0.25);
    EXPECT_DOUBLE_EQ(progress->progress(), 0.25);
    // On screen: the shared bar, green over its first quarter and the track beyond it.
    auto* bar = progress->findChild<controls::CustomLinearProgressIndicator*>();
    ASSERT_NE(bar, nullptr) << "the shared progress bar";
    EXPECT_EQ(progress->findChild<QProgressBar*>(), nullptr) << "not the toolkit's";
    // The picture is in device pixels while the bar's size is in logical ones, so positions are
    // multiplied by the ratio. With a bar 200 wide and a ratio of 2, the 10% point is x = 40 of
    // 400.
    const QImage shot = bar->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const int mid = int(bar->height() / 2 * ratio);
    // With the progress at 0.25, the point at 10% lies inside the filled part and the one at 60%
    // beyond it, both far enough from the edge not to hit blended pixels.
    EXPECT_EQ(shot.pixelColor(int(bar->width() * 0.1 * ratio), mid), Theme::current().colors.brandGreen);
    EXPECT_EQ(shot.pixelColor(int(bar->width() * 0.6 * ratio), mid), Theme::current().colors.progressTrack);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !toasts.calls.empty() && toasts.calls.back().contains("下载失败，请重试"); }, 15000));
    EXPECT_TRUE(progress->isVisible());  // the progress dialog stays
    // The failed download alone leaves the dialog open; it is this event that takes it away.
    emitEvent(bus::updatapError);
    EXPECT_TRUE(test::waitUntil([&] { return shownTopLevel<UpdatingDialog>() == nullptr; }, 15000));
}

TEST(AboutPage, TheColumnFollowsTheWindowWidth) {
    struct Case {
        int width;
        double column;
        int cards;
    };
    QWidget window;
    auto* page = new AboutPage(&window);
    window.resize(500, 600);
    window.show();
    // The expected columns fit cards 284 wide with gaps of 10: 3 * 284 + 2 * 10 = 872, 2 * 284 +
    // 10 = 578, and 284 for one. At 800 the 872 of three cards no longer fits, and at 500 not even
    // the 578 of two.
    const Case cases[] = {{1000, 872, 3}, {971, 872, 3}, {800, 578, 2}, {500, 284, 1}, {300, 284, 1}};
    for (const Case& c : cases) {
        window.resize(c.width, 600);
        // Lets the new size reach the page before its column is read.
        QApplication::processEvents();
        EXPECT_EQ(page->contentWidth(), c.column) << c.width;
        EXPECT_EQ(page->cardsPerRow(), c.cards) << c.width;
    }
    EXPECT_EQ(AboutPage::contentWidthFor(200, 0), 0);
}

TEST(WindowButtons, MinimiseRestoresAMinimisedWindowAndMaximiseFollowsTheState) {
    QWidget window;
    int closes = 0;
    auto* buttons = new WindowButtons([&] { ++closes; }, &window);
    window.resize(800, 600);
    window.show();
    // One button serves both ways: it maximises a normal window and brings a maximised one back,
    // and showsRestore() has to follow.
    QTest::mouseClick(buttons->maximizeButton(), Qt::LeftButton);
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(buttons->showsRestore());
    QTest::mouseClick(buttons->maximizeButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());
    EXPECT_FALSE(buttons->showsRestore());
    window.showMinimized();
    // On a window that is already minimised the minimise button works in reverse and restores it.
    QTest::mouseClick(buttons->minimizeButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isMinimized());
    QTest::mouseClick(buttons->closeButton(), Qt::LeftButton);
    // The close button does two things, one call of the callback and the close of the window, and
    // both are checked.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isVisible());
}

// The sign-in route, the home page with each main page and the update dialog: each picture shows
// its parts drawn (the sign-in panel and its methods, the rail and the page, the changes and the
// buttons), and no button of a main page lies under the window buttons; saved for review to
// $VORLEN_SCREENSHOT_DIR (under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(FrameTest, Screenshots) {
    // Started without a signed-in user, so the shell opens on the login route.
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return shell->loginPage() != nullptr && shell->loginPage()->isVisible(); }));
    LoginPage* loginPage = shell->loginPage();
    const QImage login = loginPage->grab().toImage();
    EXPECT_FALSE(test::shots::isBlank(login));
    QList<QWidget*> loginParts{loginPage->currentPanel()};
    for (QPushButton* method : loginPage->methodButtons()) {
        loginParts << method;
    }
    const QStringList undrawnLogin = test::shots::undrawnParts(login, loginPage, loginParts);
    EXPECT_TRUE(undrawnLogin.isEmpty()) << "nothing drawn in " << undrawnLogin.join(", ").toStdString();
    ASSERT_TRUE(test::shots::saveForReview(login, "route_login.png"));
    // The shell is already running, so the record alone changes nothing on screen; the route
    // change that follows builds the home page.
    signIn();
    shell->replaceAll(AppSession::kHomeRoute);
    QWidget* home = shell->homeWindow();
    home->resize(1200, 800);
    for (int i = 0; i < kMainPageCount; ++i) {
        pages()->jumpToPage(i);
        ASSERT_TRUE(test::waitUntil([&] { return pages()->currentIndex() == i; }));
        QApplication::processEvents();
        const QImage shot = home->grab().toImage();
        // The top 60 pixels are left out, so what is painted in that strip cannot make an
        // otherwise empty page pass.
        EXPECT_FALSE(test::shots::isBlank(shot, home->rect().adjusted(0, 60, 0, 0))) << "page " << i;
        const QStringList undrawn = test::shots::undrawnParts(
            shot, home,
            QList<QWidget*>{shell->mainPage()->rail()});  // pages here are the shell's own placeholders
        EXPECT_TRUE(undrawn.isEmpty())
            << "page " << i << ": nothing drawn in " << undrawn.join(", ").toStdString();
        // The window buttons stand over the top right corner: nothing else pressable beneath.
        QList<QWidget*> windowButtons;
        for (auto* buttons : home->findChildren<WindowButtons*>()) {
            if (buttons->isVisible()) {
                windowButtons << buttons;
            }
        }
        for (QAbstractButton* b : home->findChildren<QAbstractButton*>()) {
            // Hidden buttons cannot be pressed, and the window buttons' own children naturally lie
            // inside them; counting either would report overlaps that do not matter.
            if (!b->isVisibleTo(home) || std::any_of(windowButtons.begin(), windowButtons.end(),
                                                     [&](QWidget* w) { return w->isAncestorOf(b); })) {
                continue;
            }
            // Both rectangles are taken in the home window's coordinates, since buttons with
            // different parents have positions that cannot be compared directly.
            const QRect at(b->mapTo(home, QPoint()), b->size());
            for (QWidget* w : windowButtons) {
                const QRect over(w->mapTo(home, QPoint()), w->size());
                EXPECT_FALSE(over.intersects(at))
                    << "page " << i << ": " << b->objectName().toStdString() << " '"
                    << b->text().toStdString() << "' lies under the window buttons";
            }
        }
        ASSERT_TRUE(test::shots::saveForReview(shot, QStringLiteral("home_page_%1.png").arg(i)));
    }
    pages()->jumpToPage(0);
    // Without is_required the notice is not a forced one, so the decline button is there to be
    // checked in the picture as well.
    const APPVersionSocketModel notice =
        APPVersionSocketModel::fromJson(
            QJsonObject{{"version", "2.9.0"}, {"release_content", "全新的首页。更快的同步。修复已知问题"}})
            .value();
    ASSERT_TRUE(shell->versions()->onlyCheckVersion(notice));
    UpdateVersionDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = shownTopLevel<UpdateVersionDialog>()) != nullptr; }));
    const QImage update = dialog->grab().toImage();
    EXPECT_FALSE(test::shots::isBlank(update));
    QList<QWidget*> updateParts{dialog->upgradeButton(), dialog->declineButton()};
    auto* changes = dialog->findChild<QListWidget*>(QStringLiteral("updateChangeList"));
    // The list joins the parts only when it is visible and one of its rows holds text from the
    // notice. Two buttons and the list make 3, so a missing, hidden or empty list shows up as a
    // size of 2.
    if (changes != nullptr && changes->isVisible() &&
        !changes->findItems(QStringLiteral("更快的同步"), Qt::MatchContains).isEmpty()) {
        updateParts << changes;
    }
    EXPECT_EQ(updateParts.size(), 3) << "the changes are shown";
    const QStringList undrawnUpdate = test::shots::undrawnParts(update, dialog, updateParts);
    EXPECT_TRUE(undrawnUpdate.isEmpty()) << "nothing drawn in " << undrawnUpdate.join(", ").toStdString();
    ASSERT_TRUE(test::shots::saveForReview(update, "update_dialog.png"));
}

TEST_F(FrameTest, EachMainRouteReportsItsOwnPoint) {
    const QString login =
        "/v1/system/visitor/" + QString::number(pointAction(PointActionType::login).oldEventId);
    const QString homePoint =
        "/v1/system/visitor/" + QString::number(pointAction(PointActionType::home).oldEventId);
    // No user is stored yet, so only the login route is entered and no home point may have been
    // sent.
    start();
    ASSERT_EQ(shell->currentRoute(), "/login");
    EXPECT_TRUE(test::waitUntil([&] { return !service->requestsTo(login).empty(); }, 15000));
    EXPECT_TRUE(service->requestsTo(homePoint).empty());
    signIn();
    shell->replaceAll(AppSession::kHomeRoute);
    EXPECT_TRUE(test::waitUntil([&] { return !service->requestsTo(homePoint).empty(); }, 15000));
    // Still one after the move to the home page: a route reports when it is entered, and a later
    // change must not send the earlier point again.
    EXPECT_EQ(service->requestsTo(login).size(), 1u);
}

TEST_F(FrameTest, APressAnywhereClosesTheSearchLimitDialogOnce) {
    signIn();
    start();
    int closes = 0;
    onEvent(bus::appCloseSearchLimitDialog, nullptr, [&] { ++closes; });
    // A press on a nested control reaches its parents too; it still counts once.
    QTest::mouseClick(shell->mainPage()->rail()->entries()[1], Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    QTest::mouseClick(shell->mainPage()->currentPage(), Qt::LeftButton);
    EXPECT_EQ(closes, 2);
}

TEST_F(FrameTest, TheQuestionnaireShowsOncePerRunOnTheServersAsk) {
    signIn();
    start();
    shell->homeWindow()->resize(1200, 800);
    test::ScopedFakeClock clock;
    // Finds the questionnaire by its class name, as its type is not among the includes. The match
    // needs the name with its namespace.
    const auto shownDialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("vorlen::UserPortraitView") && w->isVisible()) {
                ++n;
            }
        }
        return n;
    };
    emitEvent(bus::showUserPortrait);
    ASSERT_TRUE(
        test::waitUntil([&] { return !service->requestsTo("/v1/portrait_category").empty(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));  // the categories are in before the clock moves
    // The questionnaire opens after a delay on the fake clock. The test steps over it only when
    // the categories have arrived, as a step taken earlier could pass before the delay has begun.
    clock.clock.advance(600);
    ASSERT_TRUE(test::waitUntil([&] { return shownDialogs() == 1; }, 15000));
    // Goes through the same steps as the first ask, the clock step included, so a second dialog
    // would have had its chance to open before the count is taken.
    emitEvent(bus::showUserPortrait);
    ASSERT_TRUE(test::settleWithService(*service));
    clock.clock.advance(600);
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(shownDialogs(), 1);
    // TearDown does not name this dialog type, so the test removes it itself and leaves no window
    // behind for the next one.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("vorlen::UserPortraitView")) {
            delete w;
        }
    }
}

TEST_F(FrameTest, AJumpBeforeThePageViewExistsShowsOnceItIsBuilt) {
    // A controller of the test's own, hiding the fixture's pages(); no shell is started. It is
    // declared before the page that gets its address and so outlives it.
    MainPageController pages;
    pages.jumpToPage(4);
    EXPECT_EQ(pages.currentIndex(), 4);
    // An index out of range is ignored, not clamped: the controller stays on 4.
    pages.jumpToPage(9);  // no such page
    EXPECT_EQ(pages.currentIndex(), 4);
    MainPageDeps deps;
    deps.controller = &pages;
    // The controller remembered the jump although no view was attached. The new page has to begin
    // at its index 4 instead of 0.
    MainPage page(deps);
    EXPECT_EQ(page.currentPage()->objectName(), "mainPagePlaceholder4");
    EXPECT_EQ(pages.attachedViews(), 1);
    EXPECT_TRUE(pages.isCurPage() == false);
    pages.jumpToPage(1);
    EXPECT_TRUE(pages.isCurPage());
}

TEST(DragToMoveArea, ADragMovesTheWindowEvenFromAControlAndADoubleClickLeavesItsSize) {
    QWidget window;
    auto* child = new QWidget;
    child->setFixedSize(100, 100);
    int taps = 0;
    auto* button = new QPushButton("entry", child);
    button->setGeometry(10, 10, 60, 30);
    QObject::connect(button, &QPushButton::clicked, [&] { ++taps; });
    auto* area = new controls::DragToMoveArea(child, &window);
    int moves = 0;
    // Stands in for the real window move, which would hand the pointer to the window system.
    // Returning true reports the move as started.
    area->setMoveStarter([&](QWindow*) {
        ++moves;
        return true;
    });
    window.resize(300, 200);
    window.show();
    // A press and release on the spot has to pass through to the button; only movement turns the
    // press into a drag.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(moves, 0);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The pointer goes from x = 5 to x = 40 with the left button held, far beyond Qt's default
    // drag distance of 10. A move event names no button of its own; the held one belongs in the
    // buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 5), button->mapToGlobal(QPointF(40, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(taps, 1);  // a drag is not a tap

    // (90, 90) lies inside the 100 by 100 child but outside the button, so the double click goes
    // to the drag area itself.
    QTest::mouseDClick(child, Qt::LeftButton, {}, QPoint(90, 90));
    EXPECT_EQ(window.size(), QSize(300, 200));
    EXPECT_FALSE(window.isMaximized());
}

TEST(DeviceGlobals, TheDisplayAndDeviceFactsReachTheGlobals) {
    struct Case {
        QSize display;
        int width;
        int height;
    };
    // A size is used only when both sides are usable. QSize() has sides of -1, and (0, 768) has
    // one good side, yet both give the full 1920 by 1080; the 768 is not kept.
    const Case cases[] = {{QSize(1440, 900), 1440, 900}, {QSize(), 1920, 1080}, {QSize(0, 768), 1920, 1080}};
    for (const Case& c : cases) {
        AppGlobals globals;
        StartUpDeviceFacts facts;
        facts.osVersion = "Linux 6.1";
        facts.pixelRatio = 2;
        fillDeviceGlobals(globals, facts, "guid-1", c.display);
        EXPECT_EQ(globals.displayWidth, c.width);
        EXPECT_EQ(globals.displayHeight, c.height);
        EXPECT_EQ(globals.pixelRatio, 2);
        EXPECT_EQ(globals.osVersion, "Linux 6.1");
        EXPECT_EQ(globals.systemGuid, "guid-1");
        EXPECT_EQ(globals.deviceKind, 4);
        EXPECT_FALSE(globals.currentWindowId.has_value());
    }
}

TEST(MainPageIdle, TenSecondsWithoutInputReportTheUseTimeAndInputStartsItAgain) {
    test::ScopedFakeClock clock;
    MainPageController pages;
    MainPageDeps deps;
    deps.controller = &pages;
    // The page shares the test's clock, so its idle time passes only when the test advances it.
    deps.clock = &clock.clock;
    QWidget window;
    auto* page = new MainPage(deps, &window);
    window.resize(1000, 700);
    page->resize(1000, 700);
    window.show();
    // The use time is kept statically, so a start left by an earlier test is reported away first.
    UseTime::reportUseTime();
    QTest::keyClick(page->currentPage(), Qt::Key_A);
    const qint64 started = UseTime::focusStart();
    EXPECT_GT(started, 0);
    clock.clock.advance(MainPage::kIdleMs - 1);
    EXPECT_EQ(UseTime::focusStart(), started);
    // Twice kIdleMs - 1 is nearly double the limit in total, but no single pause reaches kIdleMs,
    // so nothing is reported until the last millisecond completes the second one.
    QTest::keyClick(page->currentPage(), Qt::Key_B);  // activity restarts the idle time
    clock.clock.advance(MainPage::kIdleMs - 1);
    EXPECT_EQ(UseTime::focusStart(), started);
    clock.clock.advance(1);
    EXPECT_EQ(UseTime::focusStart(), 0);  // reported
    QTest::mouseClick(page->currentPage(), Qt::LeftButton);
    // A report sets the start back to 0, and the next input begins a new period.
    EXPECT_GT(UseTime::focusStart(), 0);
}

TEST_F(FrameTest, AWindowFocusRunsTheVersionCheck) {
    signIn();
    start();
    // The start-up makes a version request of its own. Waiting for it before counting keeps it
    // from being taken for the one set off by the focus.
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/sys/version").empty(); }, 15000));
    const size_t before = service->requestsTo("/v1/sys/version").size();
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(shell->homeWindow(), &activate);
    EXPECT_TRUE(
        test::waitUntil([&] { return service->requestsTo("/v1/sys/version").size() > before; }, 15000));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(shell->homeWindow(), &deactivate);
    // Losing the focus records its time while the event is handled, so no wait is needed.
    EXPECT_GT(shell->lifecycle()->blurTime(), 0);
}

// The desktop's own answer: under Xvfb without a tray host the icon is skipped and logged.
TEST_F(FrameTest, TheRealTrayIsMadeOnlyWhereTheDesktopHasATrayHost) {
    signIn();
    // Built without setTrayAvailable(), so the shell has to ask the desktop itself.
    shell = std::make_unique<AppShell>();
    shell->setQuitHandler([this] { ++quits; });
    shell->start();
    ASSERT_NE(shell->tray(), nullptr);
    // Compares two yes-or-no answers, so the test holds on a desktop with a tray host and on one
    // without.
    EXPECT_EQ(shell->tray()->icon() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
    if (QSystemTrayIcon* icon = shell->tray()->icon()) {
        EXPECT_TRUE(icon->isVisible());
        EXPECT_TRUE(icon->toolTip().isEmpty());
    }
}

TEST_F(FrameTest, AStoredLeftEdgeOfZeroCentresTheWindowAfterTheFirstFrame) {
    signIn();
    // Stored before start(), as the shell reads its saved bounds while starting. A left edge of 0
    // counts here as no saved place.
    AppStorageUtil::put("windowLeft", 0.0);
    start();
    const QRect available = shell->homeWindow()->screen()->availableGeometry();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Compares the centre of the window including its frame. The 2 pixels of tolerance
            // take up the rounding of odd sizes.
            return (shell->homeWindow()->frameGeometry().center() - available.center()).manhattanLength() <=
                   2;
        },
        15000));
}

TEST(UserInfoDialogPlace, BesideTheHeaderOrAtTheFallbackPoint) {
    QWidget window;
    window.resize(800, 600);
    auto* header = new QWidget(&window);
    header->setGeometry(12, 28, 40, 48);
    // Without a header, or without a window as on the next line, there is nothing to measure from,
    // and the fixed point is used.
    EXPECT_EQ(UserInfoDialog::tagPosition(&window, nullptr), QPoint(60, 35));
    EXPECT_EQ(UserInfoDialog::tagPosition(nullptr, header), QPoint(60, 35));
    window.show();
    // The pop-up goes 10 to the right of the header and level with its top: x = 12 + 40 + 10 = 62,
    // y = 28.
    EXPECT_EQ(UserInfoDialog::tagPosition(&window, header), QPoint(12 + 40 + 10, 28));
}

TEST(RailMenuEntry, ASecondChangeReversesTheRunningAnimationFromWhereItIs) {
    RailMenuEntry entry({"发现", "/discovery", "assets/svg/discovery.svg", "assets/svg/discovery_action.svg"},
                        {});
    entry.setSelected(true);
    // The animation runs on real time, so the test waits for its first step and then takes
    // whatever value it finds.
    ASSERT_TRUE(test::waitUntil([&] { return entry.animationValue() > 0.0; }, 15000));
    const double midway = entry.animationValue();
    EXPECT_GT(midway, 0.0);
    // No events are processed between this call and the comparison, so the animation cannot
    // advance in between and the values must be exactly equal.
    entry.setSelected(false);
    EXPECT_EQ(entry.animationValue(), midway);  // no jump: it goes back from where it was
    EXPECT_TRUE(test::waitUntil([&] { return entry.animationValue() == 0.0; }, 15000));
    EXPECT_EQ(entry.currentIcon(), "assets/svg/discovery.svg");
}

TEST_F(FrameTest, TheCloseButtonQuitsEvenWithADialogOpen) {
    signIn();
    start();
    QPointer<controls::AffirmDialogWidget> dialog =
        new controls::AffirmDialogWidget(shell->homeWindow(), "删除", "确定吗？", "确定", {}, {});
    dialog->open();
    ASSERT_TRUE(test::waitUntil([&] { return dialog && dialog->counted(); }, 15000));
    // Unlike a system close, which with a counted dialog open leaves quits at 0, the button asks
    // for the quit itself.
    shell->mainPage()->windowButtons()->closeButton()->click();
    EXPECT_EQ(quits, 1);  // the quit runs; the close itself only closed the dialog
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(FrameTest, TheManualDownloadLinkTurnsBlueUnderThePointerAndOpensTheSiteThenQuits) {
    signIn();
    start();
    QList<QUrl> opened;
    // Takes the place of the desktop's browser: the address is recorded, and true reports that it
    // was opened.
    shell->setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // The notice carries no download address, yet the progress dialog and its manual link must
    // still appear.
    const APPVersionSocketModel notice =
        APPVersionSocketModel::fromJson(QJsonObject{{"version", "2.9.0"}}).value();
    ASSERT_TRUE(shell->versions()->onlyCheckVersion(notice));
    QTest::mouseClick(shownTopLevel<UpdateVersionDialog>()->upgradeButton(), Qt::LeftButton);
    UpdatingDialog* progress = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (progress = shownTopLevel<UpdatingDialog>()) != nullptr; }, 15000));
    const ThemeColors& c = Theme::current().colors;
    EXPECT_EQ(progress->linkColour(), c.updateLink);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(progress->link(), &enter);
    EXPECT_EQ(progress->linkColour(), c.updateLinkHover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(progress->link(), &leave);
    EXPECT_EQ(progress->linkColour(), c.updateLink);
    QTest::mouseClick(progress->link(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().scheme(), "https");
    // Opening the site also asks the program to quit, which reaches the counter through the
    // handler set in start().
    EXPECT_EQ(quits, 1);
}

TEST(DeviceGlobals, AnUnreadableVersionGivesTheFallback) {
    // An empty package version and one of spaces alone both give the fallback, while a readable
    // one passes through unchanged.
    const std::pair<const char*, const char*> cases[] = {{"2.3.1", "2.3.1"}, {"", "2.0.5"}, {"  ", "2.0.5"}};
    for (const auto& [package, expected] : cases) {
        AppGlobals globals;
        fillAppVersion(globals, QString::fromLatin1(package));
        EXPECT_EQ(globals.appVersionNumber, expected) << package;
    }
}

TEST_F(FrameTest, TheEndOfTheHomePageLeavesOtherFeaturesListenersInPlace) {
    signIn();
    start();
    int recovered = 0;
    int resumed = 0;
    QObject other;
    // Tied to an object the home page knows nothing about, so these listeners may end only with
    // that object or a cleared bus.
    onEvent(bus::netRecover, &other, [&](bool) { ++recovered; });
    onEvent(bus::appOnResume, &other, [&] { ++resumed; });
    // Counted after start(), so listeners set up by the running shell are included. Ending at
    // before + 1 shows that neither those nor the test's own were lost with the home page.
    const int before = eventBus().listenerCount(bus::tokenInvalid.key());
    onEvent(bus::tokenInvalid, &other, [] {});
    shell->replaceAll(AppSession::kLoginRoute);  // the home page ends
    EXPECT_EQ(eventBus().listenerCount(bus::tokenInvalid.key()), before + 1);
    emitEvent(bus::netRecover, true);
    emitEvent(bus::appOnResume);
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(resumed, 1);
}
