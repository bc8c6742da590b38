/*
 * Drives QrLoginController through its life on a fake clock: fetching a code, polling for the
 * scan, expiring, refreshing and signing in, for both the app and the WeChat kind. A test opens a
 * panel, marks the code's scan state in the local service, moves the clock by a poll delay and
 * checks the signals, the mask and the recorded requests. Scan states are stored under the panel's
 * current unique id, so a panel has to be open before it can be marked. The later tests carry on
 * into LoginPageController, for binding a phone and reaching the main page.
 */
#include "account/qr_login_controller.h"
#include "sign_in_fixture.h"
#include "support/fake_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vorlen;
using Kind = QrLoginController::Kind;
using Scan = local::SignInState::Scan;

namespace {

// Start times lie 10,000,000 ms apart: the first call gives 5,000,010,000,000 and the second
// 5,000,020,000,000. The longest test moves its clock by 121,000 ms, so no test starts at a time
// an earlier one has already reached.
qint64 freshClockStart() {
    static qint64 next = 5'000'000'000'000;
    next += 10'000'000;
    return next;
}

class QrSignInTest : public test::SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        fake = std::make_unique<test::ScopedFakeClock>(freshClockStart());
    }
    // The panel goes first because it runs on the fake clock and holds a raw pointer to the
    // client, which the base TearDown destroys.
    void TearDown() override {
        panel.reset();
        fake.reset();
        SignInTest::TearDown();
    }
    /// Starts a panel of `kind` and waits for its code.
    void open(Kind kind) {
        panel = std::make_unique<QrLoginController>(kind, client.get());
        test::runTask(panel->start());
        ASSERT_FALSE(panel->qrImageText().isEmpty());
    }
    size_t polls() const {
        size_t n = 0;
        for (const auto& r : service->requests()) {
            // Adds one for a match and zero otherwise. The app poll has a fixed path with the id
            // in the query, while the WeChat path ends in the scene id and so is matched by its
            // prefix.
            n += r.path == "/v1/qr/status" || r.path.startsWith("/v1/user/check/");
        }
        return n;
    }
    /// Moves the clock by one poll delay and waits for that poll's answer.
    void pollOnce() {
        const size_t before = polls();
        fake->clock.advance(QrLoginController::kPollDelayMs);
        // Both halves matter: the count shows that exactly one request went out, and isPolling
        // turning false shows that its answer was handled. Returning earlier would let a test look
        // at the panel before the answer took effect, or move the clock before the next poll was
        // scheduled.
        ASSERT_TRUE(test::waitUntil([&] { return polls() == before + 1 && !panel->isPolling(); }));
    }
    // The mark belongs to one code. After a refresh the panel has a new id, and the service no
    // longer finds the old mark for it.
    void mark(Scan scan) {
        if (panel->kind() == Kind::app) {
            state().appScans.insert(*panel->uniqueId(), scan);
        } else {
            state().wechatScans.insert(*panel->uniqueId(), scan);
        }
    }

    std::unique_ptr<test::ScopedFakeClock> fake;
    std::unique_ptr<QrLoginController> panel;
};

}  // namespace

TEST_F(QrSignInTest, OnePollOutstandingAndEachOneSecondAfterTheAnswer) {
    open(Kind::app);
    EXPECT_EQ(panel->expireSeconds(), 60);
    // Opening sends no poll; the first one is due a full delay later.
    EXPECT_EQ(polls(), 0u);
    pollOnce();
    pollOnce();
    EXPECT_EQ(polls(), 2u);
    EXPECT_EQ(service->requestsTo("/v1/qr/status").front().queryValue("unique_id"), *panel->uniqueId());

    // A slow answer: time passes, but no second request starts while one is outstanding.
    service->setBehaviour("/v1/qr/status", local::Behaviour{.delayMs = 300, .times = 1});
    fake->clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return panel->isPolling(); }));
    // Five poll delays pass while the third request is open. The count still being 3 afterwards
    // shows that the delay runs from the answer and not from the previous request.
    fake->clock.advance(5000);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->isPolling(); }));
    EXPECT_EQ(polls(), 3u);

    QSignalSpy signedIn(panel.get(), &QrLoginController::signedIn);
    mark(Scan::confirmed);
    pollOnce();
    ASSERT_EQ(signedIn.count(), 1);
    const auto user = signedIn.front().at(1).value<UserInfo>();
    EXPECT_TRUE(user.token().value_or(QString()).startsWith("token-"));
    fake->clock.advance(5000);
    // Two plain polls, the slow one and the confirmed one make 4. The clock stands at 14 s here,
    // well short of the 60 s expiry, so it is the sign-in that ended the polling.
    EXPECT_EQ(polls(), 4u);  // polling stopped
}

TEST_F(QrSignInTest, ExpiredAnswerShowsTheMaskAtOnceAndStops) {
    open(Kind::app);
    pollOnce();
    EXPECT_FALSE(panel->isExpired());
    mark(Scan::expired);
    pollOnce();
    EXPECT_TRUE(panel->isExpired());
    // The clock reaches 12 s in total, so the mask seen above came from the answer and not from
    // the 60 s timer.
    fake->clock.advance(10'000);
    EXPECT_EQ(polls(), 2u);
}

TEST_F(QrSignInTest, StopAnswerEndsPollingWithoutTheMask) {
    open(Kind::app);
    mark(Scan::stopped);
    pollOnce();
    fake->clock.advance(10'000);
    EXPECT_EQ(polls(), 1u);
    EXPECT_FALSE(panel->isExpired());
}

TEST_F(QrSignInTest, MissingExpireTtlExpiresAfterSixtySeconds) {
    state().appExpireTtl.reset();
    open(Kind::app);
    EXPECT_EQ(panel->expireSeconds(), 60);
    // The first poll never answers, so only the expiry timer is left running.
    service->setBehaviour("/v1/qr/status", local::Behaviour{.never = true});
    fake->clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return polls() == 1; }));
    // 1,000 + 58,999 = 59,999 ms since the code was shown, one short of the limit; the next single
    // millisecond completes 60,000.
    fake->clock.advance(58'999);
    EXPECT_FALSE(panel->isExpired());
    fake->clock.advance(1);
    EXPECT_TRUE(panel->isExpired());
}

TEST_F(QrSignInTest, AnswerAfterThePanelIsGoneDoesNothing) {
    open(Kind::app);
    QSignalSpy signedIn(panel.get(), &QrLoginController::signedIn);
    mark(Scan::confirmed);
    service->setBehaviour("/v1/qr/status", local::Behaviour{.delayMs = 200});
    fake->clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return panel->isPolling(); }));
    // Disposed while the confirmed answer is still on its way. The panel object lives on until
    // TearDown, so its state can still be read below.
    panel->dispose();
    ASSERT_TRUE(test::waitUntil([&] { return !panel->isPolling(); }));
    EXPECT_EQ(signedIn.count(), 0);
    // Twice the 60 s lifetime: neither a further poll nor the expiry timer may fire after dispose.
    fake->clock.advance(120'000);
    EXPECT_EQ(polls(), 1u);
    EXPECT_FALSE(panel->isExpired());
}

TEST_F(QrSignInTest, TwoQuickMaskClicksRefreshOnceAndPollingResumes) {
    open(Kind::app);
    mark(Scan::expired);
    pollOnce();
    ASSERT_TRUE(panel->isExpired());
    const QString oldId = *panel->uniqueId();
    panel->maskClicked();
    // The second click lands while the first refresh is still running and must not ask for another
    // code.
    panel->maskClicked();
    ASSERT_TRUE(test::waitUntil([&] { return !panel->isExpired(); }));
    // A predicate that is never true makes this a plain 50 ms wait, long enough for a stray second
    // request to show up in the count below.
    test::waitUntil([] { return false; }, 50);
    // One request from open and one from the refresh.
    EXPECT_EQ(service->requestsTo("/v1/qr/generate").size(), 2u);
    EXPECT_NE(*panel->uniqueId(), oldId);
    // The expired mark is stored under the old id, so the new code is polled as a fresh one.
    pollOnce();
    EXPECT_EQ(service->requestsTo("/v1/qr/status").back().queryValue("unique_id"), *panel->uniqueId());
}

TEST_F(QrSignInTest, FirstCodeIsTriedThreeTimesThenWarns) {
    // Exactly three failures are set up, so a fourth attempt would succeed and leave an image. The
    // empty image text below therefore also proves that the panel gave up. The open helper can't
    // be used here because it asserts that a code arrived.
    service->setBehaviour("/v1/qr/generate", local::Behaviour{.envelopeCode = 500, .times = 3});
    panel = std::make_unique<QrLoginController>(Kind::app, client.get());
    test::runTask(panel->start());
    EXPECT_EQ(service->requestsTo("/v1/qr/generate").size(), 3u);
    EXPECT_TRUE(toasted(QStringLiteral("获取二维码失败")));
    EXPECT_TRUE(panel->qrImageText().isEmpty());
    fake->clock.advance(5000);
    EXPECT_EQ(polls(), 0u);

    // The WeChat code is asked for once.
    service->setBehaviour("/v1/user/qrcode", local::Behaviour{.envelopeCode = 500, .times = 1});
    QrLoginController wechat(Kind::wechat, client.get());
    test::runTask(wechat.start());
    EXPECT_EQ(service->requestsTo("/v1/user/qrcode").size(), 1u);
}

TEST_F(QrSignInTest, QrImageTextDecodesAfterTheLastComma) {
    // QUJD is base64 for the three bytes ABC. A data URL is decoded from behind its comma, and
    // text without a comma is decoded whole.
    EXPECT_EQ(QrLoginController::imageBytes("data:image/png;base64,QUJD"), "ABC");
    EXPECT_EQ(QrLoginController::imageBytes("QUJD"), "ABC");
}

TEST_F(QrSignInTest, WechatUnboundScanSwitchesToBindingAndBindingSignsIn) {
    open(Kind::wechat);
    QSignalSpy binding(panel.get(), &QrLoginController::bindingRequested);
    pollOnce();
    EXPECT_TRUE(service->requests().back().path.startsWith("/v1/user/check/scene-"));
    mark(Scan::unbound);
    pollOnce();
    ASSERT_EQ(binding.count(), 1);
    EXPECT_EQ(binding.front().at(0).toInt(), 100000);
    const QJsonObject data = binding.front().at(1).toJsonObject();
    EXPECT_EQ(data.value("unionid").toString(), state().wechatUnionid);
    fake->clock.advance(5000);
    EXPECT_EQ(polls(), 2u);

    // A leftover code is typed in first, so that the empty code below shows the switch to the
    // binding form cleared it.
    controller->setCode(QStringLiteral("12"));
    // Nothing connects the panel to the controller in this fixture, so the test hands the unionid
    // over itself.
    controller->wechatLoginBindPhone(data.value("unionid").toString());
    EXPECT_EQ(controller->loginMode(), LoginPageController::LoginMode::bindPhone);
    EXPECT_EQ(controller->code(), "");
    EXPECT_EQ(controller->sendButtonText(), "获取验证码");

    controller->setPhone(QStringLiteral("13612345678"));
    test::runTask(controller->getBindPhoneVerificationCode());
    // The service records the code it issued for each phone number; reading it there stands in for
    // receiving the message.
    controller->setCode(state().issuedCodes.value("13612345678"));
    test::runTask(controller->bindPhone());
    EXPECT_EQ(navigator.route, "/home");
    const QJsonObject body = service->requestsTo("/v1/user/wechat/bind-phone").front().jsonBody();
    EXPECT_EQ(body.value("unionid").toString(), state().wechatUnionid);
    EXPECT_EQ(users->getUserInfo()->phone(), "13612345678");
}

TEST_F(QrSignInTest, WechatConfirmedScanSignsInAndMissingExpirySecondsMeansSixty) {
    state().wechatExpireSeconds.reset();
    open(Kind::wechat);
    EXPECT_EQ(panel->expireSeconds(), 60);
    QSignalSpy signedIn(panel.get(), &QrLoginController::signedIn);
    mark(Scan::confirmed);
    pollOnce();
    ASSERT_EQ(signedIn.count(), 1);
    const auto user = signedIn.front().at(1).value<UserInfo>();
    // As with binding, the user from the signal is passed on by hand; saving it stores the token
    // and moves to the home route.
    controller->saveInfoAndJumpToMainPage(user);
    EXPECT_EQ(navigator.route, "/home");
    EXPECT_FALSE(users->getToken().isEmpty());
}

TEST_F(QrSignInTest, RefusedBindingKeepsTheFormAndBackShowsThePhoneForm) {
    controller->wechatLoginBindPhone(QStringLiteral("union-x"));
    controller->setPhone(QStringLiteral("13612345678"));
    // No code was requested for this phone, so the service has none that could match.
    controller->setCode(QStringLiteral("0000"));
    test::runTask(controller->bindPhone());
    EXPECT_TRUE(toasted(QStringLiteral("验证码错误")));
    EXPECT_EQ(navigator.replaced, 0);
    EXPECT_EQ(controller->code(), "0000");
    controller->backBindPhone();
    EXPECT_EQ(controller->loginMode(), LoginPageController::LoginMode::tel);
    EXPECT_EQ(controller->phone(), "13612345678");
}
