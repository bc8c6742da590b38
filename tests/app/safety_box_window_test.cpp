// The safety box in the composed window against the local service: reached from the rail's
// discovery page, a first password, the list decrypted, and every way the box locks again.
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/discovery_page_wiring.h"
#include "app/safety_box_wiring.h"
#include "controls/ui/password_input_widget.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "discovery/ui/discovery_page.h"
#include "foundation/local_log.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/vault_state.h"
#include "notes_page_fixture.h"
#include "safety_box/safety_box_controller.h"
#include "safety_box/safety_box_navigator_controller.h"
#include "safety_box/ui/safety_box_navigator_widget.h"
#include "safety_box/ui/safety_box_page.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "shell/main_window_lifecycle.h"
#include "shell/ui/navigation_rail.h"

using namespace vorlen;
using namespace vorlen::safety_box;

namespace {

class SafetyBoxWindowTest : public NotesPageWiringTest {
protected:
    void SetUp() override {
        NotesPageWiringTest::SetUp();
        QFile key(keys.filePath(QStringLiteral("client.pem")));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(test::TestKeyPair::shared().privatePem);
        key.close();
        qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", key.fileName().toUtf8());
        service->state<local::TransferState>().clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
        db::CryptoOfflineVaultSealer::dropKey();
    }
    void TearDown() override {
        NotesPageWiringTest::TearDown();
        db::CryptoOfflineVaultSealer::dropKey();
        qunsetenv("VORLEN_CLIENT_PRIVATE_KEY_FILE");
    }
    void startWithBox() {
        signIn();
        start([this](AppShell& s) {
            NotesPageExtras extras;
            DiscoveryServices& discovery = installDiscoveryPage(s, extras);
            box = &installSafetyBox(s, extras, &discovery);
            // Waits a person never notices; a test need not sit through them.
            box->setWaits(10, 1000, 0);
            return extras;
        });
    }
    void pressRail(int entry) {
        QWidget* item = shell->mainPage()->rail()->entries().at(entry);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    }
    /// The rail's "发现": the box is the discovery page's first feature.
    ui::SafetyBoxNavigatorWidget* openBoxTab() {
        pressRail(1);
        ui::SafetyBoxNavigatorWidget* nav = nullptr;
        test::waitUntil(
            [&] {
                nav = shell->homeWindow()->findChild<ui::SafetyBoxNavigatorWidget*>("safetyBoxNavigator");
                return nav && nav->isVisible();
            },
            15000);
        return nav;
    }
    ui::SafetyBoxPwdPage* shownPwdPage(ui::SafetyBoxNavigatorWidget* nav) {
        ui::SafetyBoxPwdPage* page = nullptr;
        test::waitUntil(
            [&] {
                page = qobject_cast<ui::SafetyBoxPwdPage*>(nav->topPage());
                return page && page->heading()->isVisible();
            },
            15000);
        return page;
    }
    static void typeDigits(ui::SafetyBoxPwdPage* page, const QString& digits) {
        page->input()->field()->setFocus();
        QTest::keyClicks(page->input()->field(), digits);
    }
    QString boxUser() { return local::CoherentState::userOf(*service, QByteArrayLiteral("tok")); }
    /// A note of the box as the server keeps it, sealed under the user's key.
    void serveSealed(const QString& uid, const QString& text) {
        const QByteArray key = service->state<local::VaultState>().keyOf(boxUser());
        const QByteArray nonce("abcdefghijkl");
        const QJsonArray ops{QJsonObject{{"insert", text}, {"attributes", QJsonObject{{"type", "text"}}}}};
        service->state<local::CoherentState>().notes[boxUser()][uid] =
            QJsonObject{{"unique_id", uid},
                        {"type", "text"},
                        {"status", 1},
                        {"is_vault", 1},
                        {"create_time", 1711334400},
                        {"update_time", 1711334400},
                        {"nonce", QString::fromLatin1(nonce.toBase64())},
                        {"secret_content",
                         *local::vaultSeal(key, nonce, QJsonDocument(ops).toJson(QJsonDocument::Compact))}};
    }
    /// Unlocks with `pin` from the password page shown.
    bool unlock(ui::SafetyBoxNavigatorWidget* nav, const QString& pin) {
        ui::SafetyBoxPwdPage* page = shownPwdPage(nav);
        if (!page) {
            return false;
        }
        typeDigits(page, pin);
        // Open once the list has its key and its first page.
        return test::waitUntil(
            [&] { return nav->topRoute() == kBoxRoute && boxList() && !boxList()->isFirstLoading(); }, 15000);
    }
    SafetyBoxController* boxList() const {
        return shell->session().controllers().find<SafetyBoxController>();
    }

    QTemporaryDir keys;
    SafetyBoxServices* box = nullptr;
};

}  // namespace

TEST_F(SafetyBoxWindowTest, AFirstPasswordOpensTheBoxWhoseNotesShowDecryptedAndStaySealedInTheStore) {
    startWithBox();
    serveSealed(QStringLiteral("vault1"), QStringLiteral("只在柜里的话"));
    LogCapture log;
    ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
    ASSERT_NE(nav, nullptr);
    ui::SafetyBoxPwdPage* page = shownPwdPage(nav);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading()->text(), QStringLiteral("请设置密码"));
    typeDigits(page, QStringLiteral("1234"));
    ASSERT_TRUE(
        test::waitUntil([&] { return page->heading()->text() == QStringLiteral("请再次输入密码"); }, 15000));
    typeDigits(page, QStringLiteral("1234"));
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kBoxRoute; }, 15000));
    EXPECT_TRUE(service->state<local::VaultState>().passwordMatches(boxUser(), QStringLiteral("1234")));
    ASSERT_NE(boxList(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return boxList() && !boxList()->isFirstLoading(); }, 15000));
    ASSERT_EQ(boxList()->contentList().size(), 1);
    EXPECT_EQ(boxList()->contentList().first().content->first().insert, QStringLiteral("只在柜里的话"));
    auto* shown = qobject_cast<ui::SafetyBoxPage*>(nav->topPage());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shownState(), 2) << "the list, not the empty view";

    const auto rows = db::DBManager::instance().select(
        QStringLiteral(
            "SELECT content, attachment, secret_content FROM TABLE_NOTE_LIST WHERE unique_id = 'vault1'"),
        {});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_FALSE(
        rows->first().value(QStringLiteral("content")).toString().contains(QStringLiteral("只在柜里的话")));
    EXPECT_FALSE(rows->first().value(QStringLiteral("secret_content")).toString().isEmpty());
    EXPECT_FALSE(log.joined().contains(QStringLiteral("只在柜里的话")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("1234")));
}

TEST_F(SafetyBoxWindowTest, AWrongPinOpensNothingAndEveryLockTriggerBringsThePasswordBack) {
    startWithBox();
    serveSealed(QStringLiteral("vault1"), QStringLiteral("秘密"));
    service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
    ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
    ASSERT_NE(nav, nullptr);
    ui::SafetyBoxPwdPage* page = shownPwdPage(nav);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading()->text(), QStringLiteral("请输入密码"));
    typeDigits(page, QStringLiteral("9999"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return page->hint()->text() == QStringLiteral("密码错误，请重新输入"); }, 15000));
    EXPECT_EQ(nav->topRoute(), kPwdRoute);
    EXPECT_EQ(boxList(), nullptr);

    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    // Another rail tab locks and drops the list controller with its decrypted notes.
    pressRail(0);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    EXPECT_EQ(boxList(), nullptr);
    EXPECT_TRUE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "the key stays for this user";

    ASSERT_EQ(openBoxTab(), nav);
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    shell->lifecycle()->onSessionLock();
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    EXPECT_EQ(boxList(), nullptr);

    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    QTest::mouseClick(nav->lockButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));

    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    shell->homeWindow()->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000)) << "minimising locks";
    shell->homeWindow()->showNormal();

    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    // The local sign-out that a kick-out notice runs.
    shell->session().signOut().cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == QStringLiteral("/login"); }, 15000));
    EXPECT_EQ(boxList(), nullptr);
    EXPECT_EQ(shell->session().controllers().findNamed(QStringLiteral("SafetyBoxNavigatorController")),
              nullptr);
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "sign-out drops the key";
}

TEST_F(SafetyBoxWindowTest, APushedMoveOutTakesTheNoteOffTheOpenBox) {
    startWithBox();
    serveSealed(QStringLiteral("vault1"), QStringLiteral("一"));
    serveSealed(QStringLiteral("vault2"), QStringLiteral("二"));
    service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
    ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
    ASSERT_NE(nav, nullptr);
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    ASSERT_TRUE(test::waitUntil([&] { return boxList() && boxList()->contentList().size() == 2; }, 15000));
    // What the sync socket's handler hands over for "sync_update_vault_block".
    ASSERT_TRUE(shell->session().noteSyncServices().safetyBoxSyncEvent(
        QJsonObject{{"unique_id", "vault2"}, {"is_vault", 0}}));
    EXPECT_EQ(boxList()->contentList().size(), 1);
    pressRail(0);
    ASSERT_TRUE(test::waitUntil([&] { return boxList() == nullptr; }, 15000));
    EXPECT_FALSE(shell->session().noteSyncServices().safetyBoxSyncEvent(QJsonObject{{"is_vault", 1}}))
        << "a closed box takes no pushes";
}
