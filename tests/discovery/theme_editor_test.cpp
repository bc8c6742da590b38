// The theme editor's parts below its page: where the symbol picker opens beside its anchor, the
// symbol list from the local service and its cache, and the theme store leaving a theme whose
// send is on its way to that send.
#include <QJsonArray>

#include "discovery/symbol_panel_placement.h"
#include "discovery/theme_add_or_edit_logic.h"
#include "discovery_fixture.h"
#include "foundation/key_value_store.h"
#include "foundation/sp_storage.h"

using namespace vorlen;
using discovery::placeSymbolPanel;
using test::DiscoveryTest;

TEST(SymbolPanelPlacement, OpensOnTheRoomierSideWithinItsBounds) {
    struct Case {
        const char* what;
        QSize window;
        QRect anchor;
        bool below;
        int maxHeight;
        int width;
        int edge;
    };
    const Case cases[] = {
        {"a tie opens below", {800, 1000}, {10, 490, 200, 20}, true, 400, 280, 518},
        {"more room above opens above", {800, 1000}, {10, 700, 500, 20}, false, 400, 400, 692},
        {"room between 0 and 120 still gives 120", {800, 250}, {0, 100, 300, 20}, true, 120, 300, 128},
        {"no room at all gives 400", {800, 1000}, {0, 0, 300, 1000}, true, 400, 300, 1008},
        {"room within the bounds is kept", {800, 580}, {0, 300, 300, 20}, false, 284, 300, 292},
    };
    for (const Case& c : cases) {
        const discovery::SymbolPanelPlacement p = placeSymbolPanel(c.window, c.anchor);
        EXPECT_EQ(p.below, c.below) << c.what;
        EXPECT_EQ(p.maxHeight, c.maxHeight) << c.what;
        EXPECT_EQ(p.width, c.width) << c.what;
        EXPECT_EQ(p.left, c.anchor.x()) << c.what;
        EXPECT_EQ(p.edge, c.edge) << c.what;
    }
    // Above, the panel's bottom edge sits 8 above the anchor; its height is cut to the bound.
    const discovery::SymbolPanelPlacement above = placeSymbolPanel({800, 580}, {0, 300, 300, 20});
    EXPECT_EQ(above.rect(1000), QRect(0, 292 - 284, 300, 284));
    EXPECT_EQ(above.rect(100).bottom() + 1, 292);
}

TEST_F(DiscoveryTest, TheSymbolListWaitsForTheServerOnceThenOpensFromItsCache) {
    discovery::ThemeEditorDeps deps;
    deps.manager = manager.get();
    deps.store = &AppStorageUtil::store();
    discovery::ThemeAddOrEditLogic logic(std::nullopt, deps);
    logic.onInit();
    auto& symbols = service->state<local::ThemeServiceState>();

    // A refused list gives none and stores nothing.
    symbols.symbolCode = 500;
    EXPECT_TRUE(test::runTask(logic.symbolList()).isEmpty());
    EXPECT_TRUE(
        sp_storage::get(AppStorageUtil::store(), SPStorage::recordThemeSymbolCache, QJsonValue()).isNull());

    symbols.symbolCode.reset();
    const QStringList first = test::runTask(logic.symbolList());
    ASSERT_EQ(first.size(), symbols.symbolFiles.size());
    EXPECT_EQ(first.first(), service->baseUrl() + "/app/theme/symbol/star.png");
    EXPECT_EQ(sent("/v1/theme/symbol"), 2);
    // One cache for every user: the key carries no user part.
    EXPECT_TRUE(AppStorageUtil::store()
                    .get(sp_storage::keyText(SPStorage::recordThemeSymbolCache) + "null")
                    .isArray());

    // A stored list answers at once; the server's list is fetched again for the next opening.
    symbols.symbolFiles = QStringList{QStringLiteral("new.png")};
    EXPECT_EQ(test::runTask(logic.symbolList()), first);
    ASSERT_TRUE(test::waitUntil([&] {
        return sp_storage::get(AppStorageUtil::store(), SPStorage::recordThemeSymbolCache, QJsonValue())
                   .toArray() == QJsonArray{service->baseUrl() + "/app/theme/symbol/new.png"};
    }));
    EXPECT_EQ(sent("/v1/theme/symbol"), 3);
}

TEST_F(DiscoveryTest, ACatchUpPassWhileAThemesEditIsOnItsWayLeavesItToThatSend) {
    auto& served = service->state<local::ThemeServiceState>();
    served.put(QJsonObject{{"unique_id", "t1"}, {"name", "读书"}, {"status", 1}},
               QDateTime::currentDateTime());
    test::runTask(manager->fetchThemeList(0));
    std::optional<ThemeCover> theme = stored("t1");
    ASSERT_TRUE(theme);
    // A move into the theme, as the note's theme dialog makes it.
    theme->blocks = QStringList{"n1"};
    theme->syncState = 1;
    // The edit's answer is held back a while, so that the pass runs while it is on its way.
    service->setBehaviour("/v1/theme/edit", {.delayMs = 1500, .times = 1});
    QCoro::Task<std::optional<ThemeCover>> editing = manager->editTheme(*theme);
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/theme/edit") == 1; }));
    ASSERT_EQ(stored("t1")->syncState, 1) << "pending while the edit is on its way";

    EXPECT_EQ(test::runTask(manager->syncAllPendingThemes()), 0);
    const std::optional<ThemeCover> edited = test::runTask(std::move(editing));
    ASSERT_TRUE(edited);
    EXPECT_EQ(sent("/v1/theme/edit"), 1) << "one move, one edit";
    EXPECT_EQ(stored("t1")->syncState, 2);
    EXPECT_EQ(served.themes.value("t1").value("blocks").toArray(), QJsonArray{"n1"});

    // Once answered, the theme is the pass's again.
    theme = stored("t1");
    theme->syncState = 3;
    ASSERT_TRUE(themes->updateByThemeId("t1", theme->toJson()));
    EXPECT_EQ(test::runTask(manager->syncAllPendingThemes()), 1);
    EXPECT_EQ(sent("/v1/theme/edit"), 2);
}
