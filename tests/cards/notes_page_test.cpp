// The notes page as the window opens it: its sync socket and notification client against the local
// service over 127.0.0.1, the socket's token and version codes, and the sync-now control.
#include <QJsonDocument>
#include <QLabel>

#include "card_fixture.h"
#include "foundation/event_names.h"
#include "local_service/routes/notify_socket_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/ui/content_page.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;
using namespace vorlen::notes::ui;

namespace {

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

// Opens the real page on a socket and a notification client that talk to the local service. What
// the page decides comes back through callbacks that a test can read: `signOuts` counts, and
// `versions` lists what the version check was given. A test first stores what it needs, then calls
// open(), then drives the page by server texts, bus events or clicks.
class NotesPageTest : public test::CardViewTest {
protected:
    void SetUp() override {
        CardViewTest::SetUp();
        sync().validToken = QStringLiteral("tok-1");  // the signed-in session's token
        // The address is static and has to be set before open(), because opening the page is what
        // connects the client.
        CentrifugeManager::setServerUrl(service->wsBaseUrl() + "/connection/websocket");
        notify.setHttpClient(&DioManager::getInstance());
        notify.setSignedIn([] { return true; });
    }
    void TearDown() override {
        // The page holds pointers to the socket, the client and the controller, so it goes before
        // them. Deleting a null page is harmless when a test never opened one.
        delete page;
        socket.closeSocket();
        CardViewTest::TearDown();
    }
    local::SyncSocketState& sync() { return service->state<local::SyncSocketState>(); }
    void open() {
        NotesPageDeps d;
        d.controller = controller.get();
        d.startController = false;
        d.syncSocket = &socket;
        d.notify = &notify;
        d.deviceId = [] { return QStringLiteral("dev-1"); };
        d.signOut = [this] { ++signOuts; };
        // A notice without a version is recorded as "?", so it would show up in the list instead
        // of passing unseen.
        d.checkVersion = [this](const APPVersionSocketModel& m) { versions << m.version.value_or("?"); };
        d.runningVersion = QStringLiteral("2.0.5");
        // Read through a callback, so a test can change `newest` on an open page and call
        // refreshVersionBadge().
        d.newestVersion = [this] { return newest; };
        d.list = deps();
        page = new ContentPage(d);
        page->resize(620, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        QCoreApplication::processEvents();  // past the first frame
    }

    SocketManagerUtil socket;
    CentrifugeManager notify;
    ContentPage* page = nullptr;
    int signOuts = 0;
    QStringList versions;
    QString newest;
};

TEST_F(NotesPageTest, OpeningThePageConnectsTheSyncSocketAndTheNotificationClient) {
    open();
    EXPECT_TRUE(test::waitUntil([&] { return socket.status() == SocketStatus::socketStatusConnected; }));
    // Guards last() below, which is undefined on an empty list.
    ASSERT_FALSE(sync().identities.isEmpty());
    EXPECT_EQ(sync().identities.last().token, "tok-1");
    EXPECT_TRUE(
        test::waitUntil([&] { return service->state<local::NotifySocketState>().connectedCount() == 1; }));
    EXPECT_EQ(signOuts, 0);
}

TEST_F(NotesPageTest, ARefusedTokenSignsOut) {
    open();
    ASSERT_TRUE(test::waitUntil([&] { return socket.status() == SocketStatus::socketStatusConnected; }));
    // The refusal is an ordinary text frame with code 401 on a connection that is already up, not
    // a failed connect.
    sync().sendText(compact({{"code", 401}, {"message", "token invalid"}}).toUtf8());
    // The wait accepts any count above zero, so that a second sign-out would be caught by the
    // exact check below and not end as a timeout.
    EXPECT_TRUE(test::waitUntil([&] { return signOuts > 0; }));
    // The refusal is handled whole in the turn it arrives: every subscriber has heard it and the
    // socket has closed, so nothing is left that could sign out again.
    EXPECT_EQ(socket.status(), SocketStatus::socketStatusClosed);
    QCoreApplication::processEvents();
    EXPECT_EQ(signOuts, 1) << "one sign-out for one refusal";
    EXPECT_TRUE(versions.isEmpty());
}

TEST_F(NotesPageTest, UpgradeNoticesRunTheVersionCheckAndUnreadableOnesAreIgnored) {
    open();
    ASSERT_TRUE(test::waitUntil([&] { return socket.status() == SocketStatus::socketStatusConnected; }));
    // Two kinds of unreadable content: this one is not JSON at all, the next is valid JSON but an
    // array where an object is needed.
    sync().sendText(compact({{"code", 403}, {"message", "upgrade"}, {"content", "{not json"}}).toUtf8());
    sync().sendText(compact({{"code", 403}, {"message", "upgrade"}, {"content", "[1,2]"}}).toUtf8());
    sync().sendText(
        compact({{"code", 403}, {"message", "upgrade"}, {"content", R"({"version":"9.9.9"})"}}).toUtf8());
    // The unreadable ones came first, so they have been handled too.
    ASSERT_TRUE(test::waitUntil([&] { return !versions.isEmpty(); }));
    EXPECT_EQ(versions, QStringList{"9.9.9"});
    EXPECT_EQ(signOuts, 0);
    // The same check is reached over the event bus. The handler runs inside emitEvent(), so the
    // result is there on the next line without a wait.
    emitEvent(bus::httpUpdateVersion, QVariantMap{{"version", "9.9.10"}});
    EXPECT_EQ(versions, (QStringList{"9.9.9", "9.9.10"}));
}

TEST_F(NotesPageTest, SyncNowResetsTheFiltersAndShowsSyncing) {
    storeNote("a", 1720000000);
    open();
    // Leaves the main menu first; otherwise the return to it after the click would prove nothing.
    controller->itemCallBack(notes::ElementEvent::textBtn);
    QWidget* refresh = page->findChild<QWidget*>("refresh");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->toolTip(), "立即同步");
    bool pullAsked = false;
    // The handler writes to a local variable, while the page it is tied to lives until TearDown(),
    // so it is taken off the bus before the test ends.
    const auto id = onEvent(bus::updateAppData, page, [&] { pullAsked = true; });
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Nothing is awaited from here on: the filters, the tooltip and the request for a pull must
    // all have changed within the click.
    EXPECT_EQ(controller->selectMenu(), notes::ElementEvent::mainBtn);
    EXPECT_EQ(controller->headerTitle(), "最近记录");
    EXPECT_EQ(refresh->toolTip(), "同步中...");
    EXPECT_TRUE(pullAsked);
    eventBus().off(bus::updateAppData.key(), id);
}

TEST_F(NotesPageTest, TheBadgeShowsOnlyForANewerVersion) {
    open();
    QWidget* badge = page->findChild<QWidget*>("versionBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisible());
    // The running version is 2.0.5, so these are a newer, an equal, an older and an unknown one.
    // The newer comes first so that the next one has to hide a badge that is showing.
    for (const char* v : {"2.1.0", "2.0.5", "1.9.9", ""}) {
        newest = QString::fromLatin1(v);
        page->refreshVersionBadge();
        EXPECT_EQ(badge->isVisible(), newest == "2.1.0") << v;
    }
}

TEST_F(NotesPageTest, OnlyTheNotesPageTakesDroppedFiles) {
    open();
    // Another page first, then back to 0, so the second check shows that dropping is switched on
    // again and not merely left on.
    page->setShownMainPage(1);
    EXPECT_FALSE(page->list()->isDropTarget());
    page->setShownMainPage(0);
    EXPECT_TRUE(page->list()->isDropTarget());
}

TEST_F(NotesPageTest, TheSubMenuReMeasuresAfterTheLeftPanelClosesOrOpens) {
    open();
    // At 500 the pane is too narrow for the open panel, which is what makes the window grow on the
    // second click.
    page->resize(500, 800);
    ASSERT_TRUE(test::waitUntil([&] { return page->width() == 500; }));
    int remeasured = 0;
    const auto id = onEvent(bus::updateSubmenuScrollButtons, page, [&] { ++remeasured; });
    auto* toggle = page->findChild<QWidget*>("expandLeftButton");
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);  // closes the panel
    // Closing needs no step of the test clock, only real time, unlike the opening below.
    EXPECT_TRUE(test::waitUntil([&] { return remeasured == 1; }, 15000));
    QTest::mouseClick(toggle, Qt::LeftButton);  // opens it into a narrow pane: the window grows first
    QCoreApplication::processEvents();          // the re-measure waits on the stepped clock
    EXPECT_EQ(remeasured, 1) << "not before the window has its new width";
    clock.advance(200);
    EXPECT_TRUE(test::waitUntil([&] { return remeasured == 2; }, 15000));
    eventBus().off(bus::updateSubmenuScrollButtons.key(), id);
}

TEST_F(NotesPageTest, OpeningTheLeftPanelIntoANarrowPaneGrowsTheWindow) {
    open();
    page->resize(500, 800);
    ASSERT_TRUE(test::waitUntil([&] { return page->width() == 500; }));
    int roomAsked = 0;
    const auto id = onEvent(bus::appDragWindowSize, page, [&](bool) { ++roomAsked; });
    emitEvent(bus::appLeftMenuExpand, true);
    // The width is read straight after the event, so the growth is immediate: 500 + 110 + 1 = 611.
    EXPECT_EQ(page->width(), 611) << "500 - 200 = 300 is 110 short of 410, plus 1";
    // Lets whatever the opening left waiting on the stepped clock run out before the pane is made
    // narrow again.
    clock.advance(200);
    QCoreApplication::processEvents();
    page->resize(380, 800);
    EXPECT_TRUE(test::waitUntil([&] { return roomAsked >= 1; })) << "a pane of 380 asks the panel for room";
    // The wait ends at the first request; this makes sure that one resize did not ask twice.
    EXPECT_EQ(roomAsked, 1);
    eventBus().off(bus::appDragWindowSize.key(), id);
}
