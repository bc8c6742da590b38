// The theme list's controller over the real theme store: debounced search, spaces, order, the
// reload on every announced change and the refresh indicator's half second.
#include "discovery/theme_list_logic.h"
#include "discovery_fixture.h"
#include "foundation/sp_storage.h"
#include "support/fake_clock.h"

using namespace vorlen;
using discovery::ThemeListLogic;
using test::DiscoveryTest;

namespace {

class ThemeListTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        online = false;  // the list reads the local store; pulls are the manager's tests
        for (const char* name : {"读书", "跑步", "读诗"}) {
            ThemeCover t = newTheme(QString::fromUtf8(name));
            t.themeName = QString::fromUtf8(name);
            test::runTask(manager->createTheme(t));
        }
        discovery::ThemeListLogicDeps deps;
        deps.manager = manager.get();
        deps.clock = &clock;
        logic = std::make_unique<ThemeListLogic>(std::move(deps));
        logic->onInit();
    }
    void TearDown() override {
        logic.reset();
        DiscoveryTest::TearDown();
    }
    test::FakeClock clock;
    std::unique_ptr<ThemeListLogic> logic;
};

}  // namespace

TEST_F(ThemeListTest, TypingReloadsOnce300msAfterTheLastChange) {
    ASSERT_EQ(logic->themes().size(), 3);
    QSignalSpy reloads(logic.get(), &ThemeListLogic::themesChanged);
    logic->setSearchText(QStringLiteral("读"));
    clock.advance(100);
    logic->setSearchText(QStringLiteral("读书"));
    clock.advance(299);
    EXPECT_EQ(reloads.count(), 0);
    clock.advance(1);
    ASSERT_EQ(reloads.count(), 1);
    ASSERT_EQ(logic->themes().size(), 1);
    EXPECT_EQ(logic->themes().first().themeName, "读书");

    logic->refreshThemes();  // Enter: at once, besides the timer's
    EXPECT_EQ(reloads.count(), 2);
    logic->setSearchText(QStringLiteral("   "));
    clock.advance(300);
    EXPECT_EQ(logic->themes().size(), 3) << "spaces are no search";
}

TEST_F(ThemeListTest, AnOrderChangeIsStoredForTheUserAndReloads) {
    QSignalSpy reloads(logic.get(), &ThemeListLogic::themesChanged);
    logic->updateSortOption(db::ThemeSortType::createdAtAsc);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(logic->sortOrder(), db::ThemeSortType::createdAtAsc);
    EXPECT_EQ(logic->themes().first().themeName, "读书");
    EXPECT_EQ(sp_storage::get(AppStorageUtil::store(), SPStorage::recordThemeSortWay, 2, "u1").toInt(), 1);
    logic->updateSortOption(db::ThemeSortType::createdAtAsc);
    EXPECT_EQ(reloads.count(), 2) << "the current order chosen again still reloads";

    // The next user's initialize reads that user's order: the default.
    userId = QStringLiteral("u2");
    test::runTask(manager->initialize());
    EXPECT_EQ(manager->sortOrder(), db::ThemeSortType::updatedAtDesc);
}

TEST_F(ThemeListTest, TheCountsFollowTheStoreAndTheRefreshShowsHalfASecond) {
    EXPECT_EQ(logic->noteTotal(), 0);
    ThemeCover first = logic->themes().first();
    first.blocks = QStringList{"n1", "n2"};
    test::runTask(manager->editTheme(first));
    EXPECT_EQ(logic->noteTotal(), 2) << "reloaded on the store's announcement";

    QCoro::Task<> refresh = logic->onRefresh();
    EXPECT_TRUE(logic->refreshing());
    // The pull answered at once: what is left of the half second is the indicator's own wait.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() == size_t(1); }, 15000));
    clock.advance(499);
    EXPECT_TRUE(logic->refreshing());
    clock.advance(1);
    EXPECT_FALSE(logic->refreshing());
    test::runTask(std::move(refresh));
}
