// The discovery page's covers in the composed window against the local service: the "待同步"
// badge of themes that wait to be sent, a second user's sign-in that shows only their themes,
// and the pictures of the shelf and the theme grid (run under Xvfb).
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include "account/ui/login_page.h"
#include "app/discovery_page_wiring.h"
#include "controls/ui/route_navigator.h"
#include "discovery/book_helpers.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/list_page_parts.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/theme_state.h"
#include "notes_page_fixture.h"
#include "shell/ui/navigation_rail.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using discovery::ui::CoverGridView;

namespace {

QJsonObject serverTheme(const QString& id, const QString& name) {
    return QJsonObject{{"unique_id", id}, {"name", name}, {"blocks", QJsonArray{}}};
}

/// A theme as the theme editor hands it to the store.
ThemeCover newTheme(const QString& id, const QString& name) {
    ThemeCover t;
    t.uniqueId = id;
    t.themeName = name;
    t.status = 1;
    t.coverUploaded = -1;
    return t;
}

class DiscoveryThemesTest : public DiscoveryWindowTest {
protected:
    discovery::ui::ThemeListPage* openThemeList() {
        discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
        return page ? qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage())
                    : nullptr;
    }
    static QStringList titles(const CoverGridView* grid) {
        QStringList out;
        for (const discovery::ui::CoverCard& c : grid->cards()) {
            out << c.title;
        }
        return out;
    }
    std::optional<ThemeCover> stored(const QString& id) {
        for (const ThemeCover& t : discovery->themes().getAllThemeList(db::ThemeSortType::updatedAtDesc)) {
            if (t.uniqueId == id) {
                return t;
            }
        }
        return std::nullopt;
    }
    int sent(const QString& path) const { return static_cast<int>(service->requestsTo(path).size()); }
    /// The colour at the "待同步" badge's place (the cover's upper right, inside the box's
    /// padding) of card `index`, as the grid paints it now.
    static QColor badgePlace(CoverGridView* grid, int index) {
        const QImage shown = grid->viewport()->grab().toImage();
        const QRect cover = grid->coverRect(index);
        return shown.pixelColor(cover.right() - 5, cover.top() + 12);
    }
    /// A picture of `w`: every cover of `grid` in sight is drawn (a title over a painted box).
    /// Saved for review when $VORLEN_SCREENSHOT_DIR names a folder.
    static void shoot(QWidget* w, CoverGridView* grid, const char* name) {
        // What is posted (layouts, the covers' loads) is delivered first; the grab paints.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        const QImage shot = w->grab().toImage();
        ASSERT_FALSE(shot.isNull()) << name;
        const QRect sight(grid->viewport()->mapTo(w, QPoint()), grid->viewport()->size());
        int seen = 0;
        for (int i = 0; i < grid->cards().size(); ++i) {
            const QRect cover = grid->coverRect(i).translated(sight.topLeft()).intersected(sight);
            if (cover.height() < 20) {
                continue;
            }
            ++seen;
            EXPECT_FALSE(vorlen::test::shots::isBlank(shot, cover)) << name << ": cover " << i << " is drawn";
        }
        EXPECT_GT(seen, 0) << name;
        EXPECT_TRUE(vorlen::test::shots::saveForReview(shot, QString::fromLatin1(name))) << name;
    }
};

}  // namespace

// States 1 (never sent, made offline) and 3 (refused by the service) carry the badge at the
// cover's upper right; a theme as pulled does not.
TEST_F(DiscoveryThemesTest, ThemesWaitingToBeSentShowTheBadgeAndASyncedOneDoesNot) {
    auto& themes = service->state<local::ThemeServiceState>();
    themes.put(serverTheme("ts", "已同步"), QDateTime::currentDateTime().addSecs(-60));
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return stored("ts").has_value(); }, 15000));
    EXPECT_FALSE(discovery::waitsForSync(stored("ts")->syncState)) << "as pulled";

    // Refused both ways (the name is taken, then not found): pending again, state 3.
    ASSERT_TRUE(test::settleWithService(*service));
    themes.createCodes = {400022};
    themes.editCodes = {400021};
    ASSERT_TRUE(test::runTask(discovery->themes().createTheme(newTheme("tr", "被拒绝"))).has_value());
    ASSERT_TRUE(test::waitUntil([&] { return stored("tr") && stored("tr")->syncState == 3; }, 15000));

    // Made offline: stored as state 1, nothing sent.
    network.setUp(false);
    const int creates = sent("/v1/theme/create");
    ASSERT_TRUE(test::runTask(discovery->themes().createTheme(newTheme("to", "离线新建"))).has_value());
    EXPECT_EQ(stored("to")->syncState, 1);
    EXPECT_EQ(sent("/v1/theme/create"), creates);

    discovery::ui::ThemeListPage* list = openThemeList();
    ASSERT_NE(list, nullptr);
    CoverGridView* grid = list->grid();
    ASSERT_TRUE(test::waitUntil([&] { return grid->cards().size() == 3; }, 15000))
        << titles(grid).join(',').toStdString();
    const int synced = static_cast<int>(titles(grid).indexOf("已同步"));
    const int refused = static_cast<int>(titles(grid).indexOf("被拒绝"));
    const int offline = static_cast<int>(titles(grid).indexOf("离线新建"));
    ASSERT_GE(synced, 0);
    ASSERT_GE(refused, 0);
    ASSERT_GE(offline, 0);
    EXPECT_FALSE(grid->cards().at(synced).waiting);
    EXPECT_TRUE(grid->cards().at(refused).waiting);
    EXPECT_TRUE(grid->cards().at(offline).waiting);
    // On screen: the badge's box covers the place on the waiting cards only (all three show the
    // default cover, so the place has one colour without a badge).
    const QColor plain = badgePlace(grid, synced);
    EXPECT_NE(badgePlace(grid, refused), plain);
    EXPECT_EQ(badgePlace(grid, offline), badgePlace(grid, refused));
}

// The service answers each user with their own themes; the store keeps the first user's rows.
// After a sign-out and a sign-in through the page as someone else, the theme list shows only the
// new user's theme, and their first pull asks for everything (no "updated_at" of the last user).
TEST_F(DiscoveryThemesTest, ASecondUserSignedInAfterASignOutSeesOnlyTheirOwnThemes) {
    ASSERT_TRUE(serveSignInKeys());

    auto& themes = service->state<local::ThemeServiceState>();
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
    themes.put(serverTheme("t-first", "第一位的主题"), QDateTime::currentDateTime().addSecs(-60));
    signIn();
    startWithDiscovery();
    discovery::ui::ThemeListPage* list = openThemeList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return titles(list->grid()) == QStringList{"第一位的主题"}; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return discovery->themes().pullTime() > 0; }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));

    shell->session().signOut().cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == QStringLiteral("/login"); }, 15000));
    // The service now speaks for the second user: their one theme, older than the first user's
    // pull time.
    themes.themes.clear();
    themes.put(serverTheme("t-second", "第二位的主题"), earlier);
    service->clearRequests();

    ASSERT_TRUE(signInByPhoneOnLoginPage(QStringLiteral("13900001111")));
    ASSERT_NE(UserInfoManager::instance().getUserId(), QStringLiteral("u1"));

    list = openThemeList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return titles(list->grid()) == QStringList{"第二位的主题"}; }, 15000))
        << titles(list->grid()).join(',').toStdString();
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(titles(list->grid()), QStringList{"第二位的主题"});
    const std::vector<local::Request> pulls = service->requestsTo("/v1/theme");
    ASSERT_FALSE(pulls.empty());
    EXPECT_TRUE(pulls.front().queryValue("updated_at").isEmpty()) << "the second user's first pull";
    EXPECT_EQ(list->counts()->text(), "0 条笔记  1 个主题");
}

// The shelf and the theme grid draw every cover in sight; the pictures are saved to
// $VORLEN_SCREENSHOT_DIR when that names a folder.
TEST_F(DiscoveryThemesTest, ShelfAndThemeGridScreenshots) {
    QJsonArray books;
    const QStringList names{"产品周会",   "读书笔记",         "旅行计划", "年度总结与展望", "健身记录",
                            "菜谱收藏夹", "英语学习一二三四", "家庭账本", "项目复盘"};
    for (int i = 0; i < names.size(); ++i) {
        books.append(QJsonObject{{"book_id", i + 1},
                                 {"book_name", names.at(i)},
                                 {"block_count", (i * 7) % 23 + 1},
                                 {"type", i % 3 == 0 ? 2 : 1}});
    }
    service->state<local::BookServiceState>().books = books;
    auto& themes = service->state<local::ThemeServiceState>();
    const QStringList themeNames{"读书", "家庭时光", "工作周报汇总归档", "旅行", "灵感"};
    for (int i = 0; i < themeNames.size(); ++i) {
        themes.put(serverTheme(QStringLiteral("t%1").arg(i), themeNames.at(i)),
                   QDateTime::currentDateTime().addSecs(-600 + i));
    }
    signIn();
    startWithDiscovery();
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    ASSERT_NE(page, nullptr);
    auto* shelf = qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == names.size(); }, 15000));
    shoot(page, shelf->grid(), "discovery_shelf.png");

    ASSERT_TRUE(test::waitUntil([&] { return stored("t4").has_value(); }, 15000));
    network.setUp(false);
    ASSERT_TRUE(test::runTask(discovery->themes().createTheme(newTheme("tn", "待同步的主题"))).has_value());
    discovery::ui::ThemeListPage* list = openThemeList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(
        test::waitUntil([&] { return list->grid()->cards().size() == themeNames.size() + 1; }, 15000));
    shoot(page, list->grid(), "discovery_themes.png");
}
