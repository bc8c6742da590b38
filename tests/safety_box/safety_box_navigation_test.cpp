// The box's navigator and the settings host with their real pages against the local service:
// the route table, the header, locking, the forget link and back, and the settings title bar.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "controls/ui/password_input_widget.h"
#include "controls/ui/route_navigator.h"
#include "controls/ui/title_widget.h"
#include "safety_box/ui/safety_box_check_phone_page.h"
#include "safety_box/ui/safety_box_navigator_widget.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "safety_box/ui/safety_box_routes.h"
#include "safety_box/ui/safety_box_setting_page.h"
#include "safety_box_fixture.h"

using namespace vorlen;
using namespace vorlen::safety_box;
using test::SafetyBoxTest;

namespace {

class BoxNavigationTest : public SafetyBoxTest {
protected:
    // The pages hold raw pointers to the API object and the store, so both navigators are
    // destroyed before the base class frees them.
    void TearDown() override {
        navigator.reset();
        settings.reset();
        SafetyBoxTest::TearDown();
    }
    ui::SafetyBoxRouteDeps routes() {
        ui::SafetyBoxRouteDeps deps;
        deps.apis = apis.get();
        deps.store = &AppStorageUtil::store();
        deps.userId = [] { return QStringLiteral("u1"); };
        deps.phone = [] { return std::optional<QString>(QStringLiteral("13800001234")); };
        deps.relockBox = [this] { ++relocks; };
        // A plain named widget fills the box route, so these tests switch pages without opening a
        // real list or pulling notes.
        deps.buildBoxList = [](BoxNavigator&) {
            auto* list = new QWidget;
            list->setObjectName(QStringLiteral("boxList"));
            return list;
        };
        deps.minStatusMs = 10;
        return deps;
    }
    ui::SafetyBoxNavigatorWidget& openNavigator() {
        ui::SafetyBoxNavigatorDeps deps;
        const ui::SafetyBoxRouteDeps r = routes();
        // The route dependencies are captured by value because the local copy is gone when the
        // navigator builds its later pages.
        deps.buildPage = [r](const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args,
                             BoxNavigator& nav) { return ui::buildBoxRoute(r, route, args, nav); };
        navigator = std::make_unique<ui::SafetyBoxNavigatorWidget>(std::move(deps));
        navigator->resize(800, 600);
        // The navigator has to be shown, since isVisible() on its labels and buttons is false
        // while their window is hidden.
        navigator->show();
        return *navigator;
    }
    // Null when the top page is of another type. After a route is replaced the page must be
    // fetched again through this call, as the old one no longer belongs to the stack.
    ui::SafetyBoxPwdPage* pwdPage() const {
        return qobject_cast<ui::SafetyBoxPwdPage*>(navigator->topPage());
    }
    // No Enter key follows: the page submits by itself once the fourth digit is in.
    static void typeDigits(ui::SafetyBoxPwdPage* page, const QString& digits) {
        QTest::keyClicks(page->input()->field(), digits);
    }

    std::unique_ptr<ui::SafetyBoxNavigatorWidget> navigator;
    std::unique_ptr<controls::RouteNavigator> settings;
    int relocks = 0;
};

}  // namespace

TEST_F(BoxNavigationTest, TheBoxStartsLockedAndACorrectPasswordOpensTheList) {
    // The password is set on the service first, so the page asks for an existing one instead of
    // having a new one chosen.
    ASSERT_TRUE(test::runTask(apis->setOrChangePassword(QStringLiteral("1234"))));
    ui::SafetyBoxNavigatorWidget& nav = openNavigator();
    EXPECT_EQ(nav.topRoute(), kPwdRoute);
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("请输入密码"));
    EXPECT_FALSE(nav.lockButton()->isVisible());
    EXPECT_FALSE(nav.backButton()->isVisible());
    ui::SafetyBoxPwdPage* page = pwdPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleBar(), nullptr) << "no settings title bar in the box's own navigator";
    // The heading appears some time after the page is built, so typing waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return page->heading()->isVisible(); }, 15000));
    typeDigits(page, QStringLiteral("9999"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return page->hint()->text() == QStringLiteral("密码错误，请重新输入"); }, 15000));
    EXPECT_EQ(nav.topRoute(), kPwdRoute);
    EXPECT_TRUE(page->input()->field()->text().isEmpty()) << "the boxes are empty again";
    typeDigits(page, QStringLiteral("1234"));
    ASSERT_TRUE(test::waitUntil([&] { return nav.topRoute() == kBoxRoute; }, 15000));
    // The list takes the place of the password page instead of lying on top of it, so there is no
    // route to go back to from the open box.
    EXPECT_EQ(nav.routeNames(), QStringList{kBoxRoute}) << "the password page was replaced";
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("保险柜"));
    EXPECT_TRUE(nav.controller()->isUnlocked());
    EXPECT_TRUE(nav.lockButton()->isVisible());

    nav.controller()->onPageIndexChanged(1);
    EXPECT_TRUE(nav.controller()->isUnlocked()) << "the discovery tab keeps it open";
    QTest::mouseClick(nav.lockButton(), Qt::LeftButton);
    EXPECT_EQ(nav.topRoute(), kPwdRoute);
    EXPECT_FALSE(nav.controller()->isUnlocked());
    // Locking twice must not stack a second password page: the route list still holds a single
    // entry.
    nav.controller()->tryLock();
    EXPECT_EQ(nav.routeNames(), QStringList{kPwdRoute}) << "a locked box stays as it is";
}

TEST_F(BoxNavigationTest, TheForgetLinkKeepsThePasswordPageUnderThePhoneCheckAndBackReturns) {
    ASSERT_TRUE(test::runTask(apis->setOrChangePassword(QStringLiteral("1234"))));
    ui::SafetyBoxNavigatorWidget& nav = openNavigator();
    ui::SafetyBoxPwdPage* page = pwdPage();
    ASSERT_TRUE(test::waitUntil([&] { return page->forgetLink()->isVisible(); }, 15000));
    // Unlike a correct password, this link pushes its route. The password page stays below, which
    // is why the back button appears and can return to it.
    QTest::mouseClick(page->forgetLink(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return nav.topRoute() == kForgotPwdRoute; }, 15000));
    EXPECT_EQ(nav.routeNames(), (QStringList{kPwdRoute, kForgotPwdRoute}));
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("忘记密码"));
    EXPECT_TRUE(nav.backButton()->isVisible());
    auto* phone = qobject_cast<ui::SafetyBoxCheckPhonePage*>(nav.topPage());
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->titleBar(), nullptr);
    QTest::mouseClick(nav.backButton(), Qt::LeftButton);
    EXPECT_EQ(nav.routeNames(), QStringList{kPwdRoute});
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("请输入密码"));
    EXPECT_FALSE(nav.backButton()->isVisible());

    // The replacement builds a new password page without arguments, so it is looked up again
    // through pwdPage() and the earlier pointer is not used.
    nav.replaceTop(QStringLiteral("noSuchRoute"));
    EXPECT_EQ(nav.topRoute(), kPwdRoute) << "any other name is the password page";
    ASSERT_NE(pwdPage(), nullptr);
    EXPECT_FALSE(pwdPage()->controller().args().has_value());
}

TEST_F(BoxNavigationTest, TheSettingsTitleBarGoesBackOneRouteAndAFirstPasswordIsAskedAgain) {
    settings = std::make_unique<controls::RouteNavigator>(QStringLiteral("settingsList"));
    // The list is the bottom route, at depth 1. The box's settings page makes it 2 and the
    // password page 3, so going back one route has to end at depth 2.
    settings->addRoute(QStringLiteral("settingsList"),
                       [](const QVariant&, controls::RouteNavigator&) { return new QWidget; });
    ui::installSettingsRoutes(routes(), *settings);
    settings->start();
    settings->resize(800, 600);
    settings->show();
    ASSERT_TRUE(settings->push(QStringLiteral("/safetyBoxSettingPage")));
    auto* box = qobject_cast<ui::SafetyBoxSettingPage*>(settings->topPage());
    ASSERT_NE(box, nullptr);
    // The status stays empty until the service answers, and the rows are checked only after that.
    ASSERT_TRUE(test::waitUntil([&] { return box->status().has_value(); }, 15000));
    EXPECT_TRUE(box->setRow()->isVisible());
    EXPECT_FALSE(box->changeRow()->isVisible());
    QTest::mouseClick(box->setRow(), Qt::LeftButton);
    auto* pwd = qobject_cast<ui::SafetyBoxPwdPage*>(settings->topPage());
    ASSERT_NE(pwd, nullptr);
    ASSERT_NE(pwd->titleBar(), nullptr) << "a page opened from the settings has the title bar";
    // Counted before going back, so the comparison below shows that returning to the settings page
    // asks for the status exactly once more.
    const int statusAsks = sent("/v1/user/vault-status");
    // The title text, not only the arrow, goes back one route of the settings navigator.
    QTest::mouseClick(pwd->titleBar()->titleLabel(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return settings->depth() == 2; }, 15000));
    EXPECT_EQ(settings->topPage(), box);
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/user/vault-status") == statusAsks + 1; }, 15000));
    // Comparing the optional with false is true only for a present false. An answer that is still
    // pending does not pass.
    ASSERT_TRUE(test::waitUntil([&] { return box->status() == false; }, 15000));
    EXPECT_TRUE(box->setRow()->isVisible()) << "still no password";

    ASSERT_TRUE(test::runTask(apis->setOrChangePassword(QStringLiteral("1234"))));
    // The key is the fixed text followed by the user id "u1". The flag is read when a settings
    // page is built, hence the pop and the new push below.
    AppStorageUtil::store().put(QStringLiteral("safetyBoxStatusStorageKeyu1"), true);
    settings->pop();
    ASSERT_TRUE(settings->push(QStringLiteral("/safetyBoxSettingPage")));
    auto* known = qobject_cast<ui::SafetyBoxSettingPage*>(settings->topPage());
    // Nothing is awaited between the push and this check, so the status must have come from the
    // store.
    EXPECT_EQ(known->status(), std::optional<bool>(true)) << "the stored flag: no spinner, no request";
    EXPECT_TRUE(known->changeRow()->isVisible());
    EXPECT_TRUE(known->forgotRow()->isVisible());
}
