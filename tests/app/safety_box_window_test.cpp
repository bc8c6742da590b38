// The safety box in the composed window against the local service: reached from the rail's
// discovery page, a first password, the list decrypted, and every way the box locks again.
#include "safety_box_fixture.h"

using namespace vorlen;
using namespace vorlen::safety_box;

// With no password on the service, the page starts at setting one, so the same PIN is entered
// twice. The list shows the decrypted text, while a direct query of the table shows what was
// really stored.
TEST_F(SafetyBoxWindowTest, AFirstPasswordOpensTheBoxWhoseNotesShowDecryptedAndStaySealedInTheStore) {
    startWithBox();
    serveSealed(QStringLiteral("vault1"), QStringLiteral("只在柜里的话"));
    // Capturing starts before any digit is typed, so the log checks at the end cover the password
    // entry as well as the loading of the note.
    LogCapture log;
    ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
    ASSERT_NE(nav, nullptr);
    ui::SafetyBoxPwdPage* page = shownPwdPage(nav);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading()->text(), QStringLiteral("请设置密码"));
    typeDigits(page, QStringLiteral("1234"));
    // The second entry must wait for the heading to change, or its digits could still land in the
    // first step.
    ASSERT_TRUE(
        test::waitUntil([&] { return page->heading()->text() == QStringLiteral("请再次输入密码"); }, 15000));
    typeDigits(page, QStringLiteral("1234"));
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kBoxRoute; }, 15000));
    EXPECT_TRUE(service->state<local::VaultState>().passwordMatches(boxUser(), QStringLiteral("1234")));
    ASSERT_NE(boxList(), nullptr);
    // The list is looked up afresh on each poll and checked for null, and its size means nothing
    // until the first load has ended.
    ASSERT_TRUE(test::waitUntil([&] { return boxList() && !boxList()->isFirstLoading(); }, 15000));
    ASSERT_EQ(boxList()->contentList().size(), 1);
    EXPECT_EQ(boxList()->contentList().first().content->first().insert, QStringLiteral("只在柜里的话"));
    auto* shown = qobject_cast<ui::SafetyBoxPage*>(nav->topPage());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shownState(), 2) << "the list, not the empty view";

    // Raw SQL reads the columns as they lie in the table, past the list that decrypts them.
    const auto rows = db::DBManager::instance().select(
        QStringLiteral(
            "SELECT content, attachment, secret_content FROM TABLE_NOTE_LIST WHERE unique_id = 'vault1'"),
        {});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_FALSE(
        rows->first().value(QStringLiteral("content")).toString().contains(QStringLiteral("只在柜里的话")));
    // Missing plaintext alone would also be true of an empty row, so the sealed column must hold
    // something.
    EXPECT_FALSE(rows->first().value(QStringLiteral("secret_content")).toString().isEmpty());
    EXPECT_FALSE(log.joined().contains(QStringLiteral("只在柜里的话")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("1234")));
}

// One navigator goes through each lock in turn: rail tab, session lock, lock button, minimising
// and sign-out. Each starts from an unlocked box, since a box already locked would pass the checks
// without the trigger doing anything.
TEST_F(SafetyBoxWindowTest, AWrongPinOpensNothingAndEveryLockTriggerBringsThePasswordBack) {
    startWithBox();
    serveSealed(QStringLiteral("vault1"), QStringLiteral("秘密"));
    // Setting the password on the service beforehand makes the page ask for it instead of for a
    // new one.
    service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
    ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
    ASSERT_NE(nav, nullptr);
    ui::SafetyBoxPwdPage* page = shownPwdPage(nav);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading()->text(), QStringLiteral("请输入密码"));
    typeDigits(page, QStringLiteral("9999"));
    // Waiting for the refusal gives the next two checks their meaning: before the answer arrives,
    // the route and the missing list would look the same.
    ASSERT_TRUE(test::waitUntil(
        [&] { return page->hint()->text() == QStringLiteral("密码错误，请重新输入"); }, 15000));
    EXPECT_EQ(nav->topRoute(), kPwdRoute);
    EXPECT_EQ(boxList(), nullptr);

    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    // Another rail tab locks and drops the list controller with its decrypted notes.
    pressRail(0);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    EXPECT_EQ(boxList(), nullptr);
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "a locked box keeps no key";
    // The count is cumulative over the whole test, so a fresh baseline is taken before an unlock
    // is measured. With 3 requests so far, the next unlock must make it exactly 4.
    const auto keyFetches = [&] {
        return service->requestsTo(QStringLiteral("/v1/user/vault-secret")).size();
    };
    size_t fetched = keyFetches();

    // The navigator outlives the lock, so the pointer taken at the start stays usable.
    ASSERT_EQ(openBoxTab(), nav);
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    EXPECT_EQ(keyFetches(), fetched + 1) << "the unlock asks for the key again";
    EXPECT_TRUE(db::CryptoOfflineVaultSealer::heldKey().has_value());
    shell->lifecycle()->onSessionLock();
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    EXPECT_EQ(boxList(), nullptr);
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "the session lock drops the key";

    fetched = keyFetches();
    // The session lock leaves the box's tab in front, so the password is typed without reopening
    // it.
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    EXPECT_EQ(keyFetches(), fetched + 1);
    QTest::mouseClick(nav->lockButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "上锁 drops the key";

    fetched = keyFetches();
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    EXPECT_EQ(keyFetches(), fetched + 1);
    shell->homeWindow()->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000)) << "minimising locks";
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "minimising drops the key";
    // The window is restored before the next unlock types into it.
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

// Two notes are served so that taking one off leaves a list that can still be counted.
TEST_F(SafetyBoxWindowTest, APushedMoveOutTakesTheNoteOffTheOpenBox) {
    startWithBox();
    serveSealed(QStringLiteral("vault1"), QStringLiteral("一"));
    serveSealed(QStringLiteral("vault2"), QStringLiteral("二"));
    service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
    ui::SafetyBoxNavigatorWidget* nav = openBoxTab();
    ASSERT_NE(nav, nullptr);
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    // Both notes must be listed before the push, or a count of 1 could just mean a half-loaded
    // list.
    ASSERT_TRUE(test::waitUntil([&] { return boxList() && boxList()->contentList().size() == 2; }, 15000));
    // What the sync socket's handler hands over for "sync_update_vault_block".
    ASSERT_TRUE(shell->session().noteSyncServices().safetyBoxSyncEvent(
        QJsonObject{{"unique_id", "vault2"}, {"is_vault", 0}}));
    // There is no wait here: the count must have dropped from 2 to 1 by the time the handler
    // returns.
    EXPECT_EQ(boxList()->contentList().size(), 1);
    pressRail(0);
    // The list must be gone before the second push, because the handler's result depends on
    // whether the box is open.
    ASSERT_TRUE(test::waitUntil([&] { return boxList() == nullptr; }, 15000));
    EXPECT_FALSE(shell->session().noteSyncServices().safetyBoxSyncEvent(QJsonObject{{"is_vault", 1}}))
        << "a closed box takes no pushes";
}
