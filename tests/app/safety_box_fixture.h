// The safety box in the composed window against the local service: the fixture that reaches
// the box from the rail's discovery page and unlocks it.
#pragma once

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

namespace {

using namespace vorlen;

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
    /// Signs in and starts the window with the discovery page and the box; `media` gives the
    /// cards' and editors' media (grey placeholders without it).
    void startWithBox(NotesPageMedia* media = nullptr) {
        signIn();
        start([this, media](AppShell& s) {
            NotesPageExtras extras = media ? media->extras(s) : NotesPageExtras{};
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
    safety_box::ui::SafetyBoxNavigatorWidget* openBoxTab() {
        pressRail(1);
        safety_box::ui::SafetyBoxNavigatorWidget* nav = nullptr;
        test::waitUntil(
            [&] {
                nav = shell->homeWindow()->findChild<safety_box::ui::SafetyBoxNavigatorWidget*>(
                    "safetyBoxNavigator");
                return nav && nav->isVisible();
            },
            15000);
        return nav;
    }
    safety_box::ui::SafetyBoxPwdPage* shownPwdPage(safety_box::ui::SafetyBoxNavigatorWidget* nav) {
        safety_box::ui::SafetyBoxPwdPage* page = nullptr;
        test::waitUntil(
            [&] {
                page = qobject_cast<safety_box::ui::SafetyBoxPwdPage*>(nav->topPage());
                return page && page->heading()->isVisible();
            },
            15000);
        return page;
    }
    static void typeDigits(safety_box::ui::SafetyBoxPwdPage* page, const QString& digits) {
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
    bool unlock(safety_box::ui::SafetyBoxNavigatorWidget* nav, const QString& pin) {
        safety_box::ui::SafetyBoxPwdPage* page = shownPwdPage(nav);
        if (!page) {
            return false;
        }
        typeDigits(page, pin);
        // Open once the list has its key and its first page.
        return test::waitUntil(
            [&] {
                return nav->topRoute() == safety_box::kBoxRoute && boxList() && !boxList()->isFirstLoading();
            },
            15000);
    }
    safety_box::SafetyBoxController* boxList() const {
        return shell->session().controllers().find<safety_box::SafetyBoxController>();
    }

    QTemporaryDir keys;
    SafetyBoxServices* box = nullptr;
};

}  // namespace
