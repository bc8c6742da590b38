/*
 * Drives the real login window against a local service, with a fake clock for the QR polling and
 * click guards. Every test starts on the app QR panel with its code already drawn, then switches
 * panels by the method buttons and waits for the object name of the new panel. Scan results are
 * planted in the service's state under the panel's unique id, and advancing the clock lets the
 * next poll pick them up. Panels are replaced on a switch, so widgets found in one must be looked
 * up again in the next. Pictures are taken along the way to check that each panel is really
 * painted.
 */
#include "account/ui/login_page.h"
#include "account/ui/phone_code_fields.h"
#include "account/ui/qr_login_panel.h"
#include "sign_in_fixture.h"
#include "support/fake_clock.h"
#include "support/screenshot_checks.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Each call moves 10,000,000 ms further, so the first test starts at 6,000,010,000,000 and the
// second at 6,000,020,000,000. Time thus runs forward from test to test, and a click guard set in
// one has long expired in the next. The range lies well beyond the one used in
// phone_sign_in_test.cpp.
qint64 freshClockStart() {
    static qint64 next = 6'000'000'000'000;
    next += 10'000'000;
    return next;
}

// Adds a shown window and a fake clock to the sign-in fixture.
class LoginPageTest : public test::SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        // The clock goes in before the controller starts and the page is made, so that the polling
        // they begin runs on it and not on real time.
        fake = std::make_unique<test::ScopedFakeClock>(freshClockStart());
        AppStorageUtil::put(QStringLiteral("userPhone"), QStringLiteral("13512345678"));
        controller->onInit();
        page = std::make_unique<LoginPage>(*controller, &host, client.get());
        page->show();
        // Tests use the panel's unique id right away, so the QR code must have arrived before they
        // begin.
        ASSERT_TRUE(qrShown());
    }
    // The page refers to the controller, host and client of the base fixture, so it goes first;
    // the clock is removed only when no page can still be using it.
    void TearDown() override {
        page.reset();
        fake.reset();
        SignInTest::TearDown();
    }
    QStringList buttonTitles() const {
        QStringList titles;
        for (QPushButton* b : page->methodButtons()) {
            titles << b->toolTip();
        }
        return titles;
    }
    // Returns straight after the click, because switching the panel also changes the set of method
    // buttons being looped over.
    void clickMethod(const QString& title) {
        for (QPushButton* b : page->methodButtons()) {
            if (b->toolTip() == title) {
                b->click();
                QApplication::processEvents();
                return;
            }
        }
        FAIL() << "no method button " << title.toStdString();
    }
    // The panel and its label are looked up again on every try, since the panel may be replaced
    // while waiting. A label without a picture does not count as shown.
    bool qrShown() const {
        return test::waitUntil([this] {
            auto* image = page->currentPanel()->findChild<QLabel*>(QStringLiteral("qrImage"));
            return image && !image->pixmap().isNull();
        });
    }
    // Gives null when the current panel is of another class, and callers use the result unchecked,
    // so call it only while a QR panel is up.
    QrLoginPanel* qrPanel() const { return qobject_cast<QrLoginPanel*>(page->currentPanel()); }
    /// Takes a picture of the window: the panel shown must be drawn over the page, with its text
    /// and marks. Saved under $VORLEN_SCREENSHOT_DIR when that names a folder.
    void screenshot(const QString& name) const {
        // A panel shown just now is laid out by posted requests, nested ones after their parent's.
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        const QImage shot = page->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        QWidget* panel = page->currentPanel();
        ASSERT_NE(panel, nullptr);
        // The panel's rectangle in the page's coordinates, since the picture covers the whole
        // page.
        const QRect drawn(panel->mapTo(page.get(), QPoint()), panel->size());
        EXPECT_FALSE(test::shots::isBlank(shot, drawn)) << name.toStdString() << ": the panel is drawn";
        // A flat background with a border could pass the blank check; more than three colours
        // means something was drawn on it.
        EXPECT_GT(test::shots::coloursIn(shot, drawn).size(), 3) << name.toStdString() << ": text and marks";
        if (auto* qr = panel->findChild<QLabel*>(QStringLiteral("qrImage")); qr && qr->isVisible()) {
            const QRect code(qr->mapTo(page.get(), QPoint()), qr->size());
            EXPECT_FALSE(test::shots::isBlank(shot, code)) << name.toStdString() << ": the code is drawn";
        }
        EXPECT_TRUE(test::shots::saveForReview(shot, name + QStringLiteral(".png"))) << name.toStdString();
    }

    std::unique_ptr<test::ScopedFakeClock> fake;
    std::unique_ptr<LoginPage> page;
};

}  // namespace

TEST_F(LoginPageTest, OpensOnAppQrAndPhoneIsPrefilledWithTheLastNumber) {
    EXPECT_EQ(page->size(), QSize(840, 500));
    EXPECT_TRUE(page->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(page->currentPanel()->objectName(), "scanLoginPanel");
    // The buttons offer the methods other than the current one, so the list changes with each
    // switch.
    EXPECT_EQ(buttonTitles(), (QStringList{"微信扫码登录", "手机号登录"}));
    EXPECT_TRUE(page->divider()->isVisible());
    screenshot(QStringLiteral("login_app_qr"));

    clickMethod(QStringLiteral("手机号登录"));
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "phoneLoginWidget"; }));
    auto* fields = page->currentPanel()->findChild<PhoneCodeFields*>();
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->phoneField()->text(), "13512345678");
    EXPECT_EQ(fields->sendButton()->text(), "获取验证码");
    EXPECT_EQ(buttonTitles(), (QStringList{"微信扫码登录", "APP扫码登录"}));
    screenshot(QStringLiteral("login_phone"));
}

// The clock step triggers a poll that sees the expired scan and raises the mask.
TEST_F(LoginPageTest, ExpiryMaskShowsOnTheQrAndTheOldPanelStopsPolling) {
    state().appScans.insert(*qrPanel()->controller().uniqueId(), local::SignInState::Scan::expired);
    fake->clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return qrPanel()->mask()->isVisible(); }));
    screenshot(QStringLiteral("login_app_qr_expired"));
    clickMethod(QStringLiteral("微信扫码登录"));
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "wechatLoginPanel"; }));
    // Counted only once the new panel is up. One second was enough for a poll before, so three
    // seconds leave room for a stray one to show.
    const size_t appPolls = service->requestsTo("/v1/qr/status").size();
    fake->clock.advance(3000);
    // The condition is never met on purpose: it runs the event loop for 50 ms so that an unwanted
    // request could still reach the service.
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(service->requestsTo("/v1/qr/status").size(), appPolls);
}

// A scan by an account with no phone leads to the binding form, which offers no other way to sign
// in. From there the test leaves by the back arrow, returns, and binds with the keyboard.
TEST_F(LoginPageTest, WechatBindingFormHidesTheMethodsAndEnterBinds) {
    clickMethod(QStringLiteral("微信扫码登录"));
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "wechatLoginPanel"; }));
    ASSERT_TRUE(qrShown());
    screenshot(QStringLiteral("login_wechat"));
    state().wechatScans.insert(*qrPanel()->controller().uniqueId(), local::SignInState::Scan::unbound);
    fake->clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "bindPhoneWidget"; }));
    EXPECT_FALSE(page->divider()->isVisible());
    EXPECT_TRUE(page->methodButtons().isEmpty());
    auto* fields = page->currentPanel()->findChild<PhoneCodeFields*>();
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->codeField()->text(), "");
    EXPECT_EQ(fields->sendButton()->text(), "获取验证码");
    screenshot(QStringLiteral("login_bind_phone"));

    // The back arrow shows the phone form with its fields as they are.
    page->currentPanel()->findChild<QPushButton*>(QStringLiteral("backButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "phoneLoginWidget"; }));
    EXPECT_EQ(buttonTitles(), (QStringList{"微信扫码登录", "APP扫码登录"}));

    // Bound again from a fresh scan: Enter in the code field binds, never the phone login.
    controller->wechatLoginBindPhone(state().wechatUnionid);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "bindPhoneWidget"; }));
    // Looked up again because the earlier pointer belongs to the first binding form.
    fields = page->currentPanel()->findChild<PhoneCodeFields*>();
    // Typed keys are added to whatever the field holds, so it is emptied first.
    fields->phoneField()->clear();
    QTest::keyClicks(fields->phoneField(), QStringLiteral("13612345678"));
    QTest::mouseClick(fields->sendButton(), Qt::LeftButton);
    // The code exists only after the service has handled the request, so the test waits for it
    // before typing.
    ASSERT_TRUE(test::waitUntil([&] { return state().issuedCodes.contains("13612345678"); }));
    QTest::keyClicks(fields->codeField(), state().issuedCodes.value("13612345678"));
    QTest::keyClick(fields->codeField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return navigator.route == "/home"; }));
    EXPECT_EQ(service->requestsTo("/v1/user/wechat/bind-phone").size(), 1u);
    EXPECT_TRUE(service->requestsTo("/v1/user/phone/login").empty());
}

TEST_F(LoginPageTest, DraggingTheLeftPanelMovesTheWindowAndCloseQuits) {
    QWidget* left = page->findChild<QWidget*>(QStringLiteral("loginLeft"));
    ASSERT_NE(left, nullptr);
    const QPoint before = page->pos();
    const QPoint start = left->mapToGlobal(QPoint(50, 50));
    // Events are sent directly to the panel, with local and global positions that agree. The
    // pointer goes from (50, 50) to (90, 70), and the window must follow by the same 40 and 20
    // pixels.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &press);
    // A move event names no button of its own; the held left button appears in the set of pressed
    // buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 70), QPointF(start + QPoint(40, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(90, 70), QPointF(start + QPoint(40, 20)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(left, &release);
    EXPECT_EQ(page->pos(), before + QPoint(40, 20));

    page->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(host.closed, 1);
    EXPECT_FALSE(page->isVisible());
}

TEST_F(LoginPageTest, HoveringTheDownloadChipTwiceShowsOnePopup) {
    QWidget* chip = page->currentPanel()->findChild<QWidget*>(QStringLiteral("downloadChip"));
    ASSERT_NE(chip, nullptr);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(chip, &enter);
    QWidget* popup = QrLoginPanel::downloadPopup();
    ASSERT_NE(popup, nullptr);
    // A second Enter with no Leave between must find the open popup and keep it, which the same
    // pointer and the single child confirm.
    QApplication::sendEvent(chip, &enter);
    EXPECT_EQ(QrLoginPanel::downloadPopup(), popup);
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("downloadPopup")).size(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chip, &leave);
    // One Leave is enough to close it, even after two Enters.
    EXPECT_EQ(QrLoginPanel::downloadPopup(), nullptr);
}
