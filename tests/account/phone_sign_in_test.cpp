/*
 * Exercises phone sign-in from the encrypted captcha to the home page, mostly through the login
 * controller without a window. The usual path is to request a code, set it on the controller, log
 * in, and then look at the navigator, the stores and the service's request log. Refusals are
 * checked by the toast shown and by what was not sent or stored. Countdown and click guard tests
 * replace the clock, and one test restarts the service over its data file. The recorded device
 * facts are process-wide, so tests that set them put blank ones back.
 */
#include "account/aes_auth_code_model.h"
#include "account/device_info_source.h"
#include "foundation/crypto_util.h"
#include "foundation/http/time_util.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/account_persistence.h"
#include "local_service/routes/account_state.h"
#include "sign_in_fixture.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace vorlen;
using Mode = LoginPageController::LoginMode;
using vorlen::test::SignInTest;

namespace {

// Click guards are process-wide and keyed by time: every clicking test runs on a fresh stretch
// of a fake clock, later than any real time, so earlier clicks never block it.
qint64 freshClockStart() {
    // Moves on by 10,000,000 ms per call, much longer than the minute the longest clock test here
    // uses, so the stretches do not overlap.
    static qint64 next = 4'000'000'000'000;
    next += 10'000'000;
    return next;
}

// Eleven digits starting with 13, a form the controller accepts.
const QString kPhone = QStringLiteral("13812345678");

}  // namespace

// Checks the captcha from both ends: built with the public key, then opened with the private one
// to see what the service would read.
TEST(AesAuthCode, CaptchaOpensToPhoneExpAndAFreshNonce) {
    const QRegularExpression nonceForm(QStringLiteral("^[a-z0-9]{6}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString n = AesAuthCodeModel::generateRandomString();
        EXPECT_TRUE(nonceForm.match(n).hasMatch()) << n.toStdString();
        seen.insert(n);
    }
    // Six characters out of 36 give about 2.2 billion nonces, so 50 draws should hardly repeat;
    // the bound still leaves room for a few.
    EXPECT_GT(seen.size(), 45);

    const auto body = AesAuthCodeModel::from(kPhone).toAesJson(test::ServerKeys::get().publicPem);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->value("phone").toString(), kPhone);
    // Despite the method's name, the captcha text itself is opened with the RSA private key.
    const auto plain = CryptoUtil::rsaDecrypt(body->value("captcha_verify_param").toString(),
                                              test::ServerKeys::get().privatePem);
    ASSERT_TRUE(plain.has_value());
    const QString text = QString::fromUtf8(*plain);
    // The key order is part of the format.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"phone\":\"13812345678\",\"exp\":"))) << text.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(*plain).object();
    // The clock gives milliseconds while "exp" is in seconds, hence the division; two seconds of
    // slack cover the time between building and checking.
    EXPECT_NEAR(static_cast<double>(o.value("exp").toInteger()),
                static_cast<double>(TimeUtil::instance().nowTimestamp() / 1000), 2.0);
    EXPECT_TRUE(nonceForm.match(o.value("nonce").toString()).hasMatch());
    // An unusable key yields no body at all, which lets the caller stop before sending.
    EXPECT_FALSE(AesAuthCodeModel::from(kPhone).toAesJson("not a key").has_value());
}

TEST(LoginParams, DpiTextAndSortedBody) {
    EXPECT_EQ(LoginPageController::dpiText(1920, 1080, 1), "1920-1080*100%");
    EXPECT_EQ(LoginPageController::dpiText(2560, 1440, 2), "2560-1440*200%");
    // Empty dependencies are enough, since building the parameters needs no client or navigator.
    LoginPageController c(LoginPageDeps{});
    const QJsonObject body = c.loginParams(kPhone, "1234");
    // QJsonObject keeps its keys sorted, and the capital S sorts before the lower-case names.
    EXPECT_EQ(body.keys(), (QStringList{"Source", "dpi", "os_version", "phone", "sms_code"}));
    EXPECT_EQ(body.value("Source").toString(), "");
}

// Follows one successful sign-in and checks each thing it leaves behind: the route, the cleared
// login flag, the stopped countdown, the stored phone and user, and the registered device.
TEST_F(SignInTest, PhoneSignInReachesHomeAndRegistersTheDeviceOnce) {
    controller->onInit();
    EXPECT_TRUE(SignOut::globalLoginFlag());
    EXPECT_EQ(host.importCleared, 1);
    const QString code = requestCodeFor(kPhone);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_TRUE(controller->isCodeSent());
    // Only the code is set here; requestCodeFor has already left the phone in the controller, as
    // canSubmit shows.
    controller->setCode(code);
    ASSERT_TRUE(controller->canSubmit());

    test::runTask(controller->login());
    EXPECT_EQ(navigator.route, "/home");
    EXPECT_FALSE(SignOut::globalLoginFlag());
    EXPECT_FALSE(controller->isCountingDown());
    EXPECT_EQ(host.toolTipsDismissed, 1);
    EXPECT_EQ(configFetches, 1);
    EXPECT_EQ(AppStorageUtil::store().getString("userPhone"), kPhone);
    EXPECT_EQ(AppStorageUtil::store().getString("userId"), users->getUserId());
    EXPECT_FALSE(users->getUserId().isEmpty());
    EXPECT_TRUE(users->getToken().startsWith("token-"));
    // The device registration can still be under way when login returns, so its uid is waited for
    // instead of read at once.
    ASSERT_TRUE(test::waitUntil([&] { return devices->currentDeviceUid().has_value(); }));
    EXPECT_EQ(service->requestsTo("/v1/user/devices/register").size(), 1);

    const QJsonObject body = service->requestsTo("/v1/user/phone/login").front().jsonBody();
    EXPECT_EQ(body.value("sms_code").toString(), code);
    EXPECT_TRUE(body.contains("dpi"));
    EXPECT_TRUE(body.contains("os_version"));
}

// A token handed out before the restart must still name the same user afterwards, along with the
// registered device. The file must not contain the token's text.
TEST_F(SignInTest, ASignInAndItsDeviceOutliveARestartOfTheServiceWithItsDataFile) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("service.sqlite"));
    ASSERT_TRUE(local::keepAccountsIn(*service, data));
    const QString code = requestCodeFor(kPhone);
    controller->setCode(code);
    test::runTask(controller->login());
    ASSERT_EQ(navigator.route, "/home");
    // The registration has to finish before the service goes down, or there would be no device to
    // find later.
    ASSERT_TRUE(test::waitUntil([&] { return devices->currentDeviceUid().has_value(); }));
    const QString token = users->getToken();
    // The file and its write-ahead log.
    for (const QString& path : {data, data + QStringLiteral("-wal")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_FALSE(file.readAll().contains(token.toUtf8())) << "the file keeps a hash, never the token";
        // Neither the group nor other users may read the files, whatever the owner's rights are.
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    }

    // The service program stops and starts again on its ports, over the same file.
    const std::array<quint16, 4> ports{service->port(local::Role::base), service->port(local::Role::api),
                                       service->port(local::Role::web), service->port(local::Role::stream)};
    // The ports were read beforehand because the old service is gone from here on. Destroying it
    // also ends everything it held in memory, so what is found below came from the file.
    service.reset();
    service = std::make_unique<local::LocalService>();
    ASSERT_NE(service->listenRoles(ports), 0);
    // A new service knows no accounts until it is given the same file again.
    ASSERT_TRUE(local::keepAccountsIn(*service, data));
    const std::optional<QJsonObject> user = state().userOf(token);
    ASSERT_TRUE(user.has_value()) << "a restart answered -151 to the stored token";
    EXPECT_EQ(user->value("user_id").toString(), users->getUserId());
    const auto& devicesKept = service->state<local::AccountState>().devices;
    ASSERT_EQ(devicesKept.size(), 1);
    // Devices are kept per user and then per device, so the first entry of the first entry is the
    // only one.
    EXPECT_EQ(devicesKept.begin()->begin()->value("device_uid").toString(), *devices->currentDeviceUid());
    // Another phone signing in later is another user, never a second "user-1".
    EXPECT_EQ(state().nextId, user->value("id").toInt() + 1);
}

// The facts come from the start-up record and not from the display at the time of login; a second
// recording changes nothing.
TEST_F(SignInTest, ThePhoneSignInSendsTheDeviceFactsRecordedAtStartUp) {
    // Start-up saw a display of 2880 × 1620 pixels at a 1.5 ratio; the ratio counts as 1.
    StartUpDeviceFacts::record(QStringLiteral("Windows 10 Pro 10.0.19045.22H2"), 2880, 1620, 1.5);
    StartUpDeviceFacts::recordFromPlatform();  // already recorded: the start-up values stay
    controller->onInit();
    controller->setCode(requestCodeFor(kPhone));
    test::runTask(controller->login());
    const auto sent = service->requestsTo("/v1/user/phone/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().jsonBody().value("dpi").toString(), "2880-1620*100%");
    // Blank facts are put back because the record outlives this test and would show up in the
    // parameters of later ones.
    StartUpDeviceFacts::record(QString(), 0, 0, 1.0);
}

// The ratio is cut to a whole number, not rounded: 1.5 counts as 1 and gives 100%, 2.75 counts as
// 2 and gives 200%. A display of 0 by 0 means nothing was recorded and falls back to 1920 by 1080.
TEST(LoginParams, DpiComesFromTheRecordedDisplayWithAWholeNumberRatio) {
    const struct {
        int width;
        int height;
        double ratio;
        const char* dpi;
    } cases[] = {{2880, 1620, 1.5, "2880-1620*100%"},
                 {3840, 2160, 2.0, "3840-2160*200%"},
                 {5120, 2880, 2.75, "5120-2880*200%"},
                 {0, 0, 1.0, "1920-1080*100%"}};
    // One controller serves all cases, which works because the facts are read on each loginParams
    // call and not when it is made.
    LoginPageController c(LoginPageDeps{});
    for (const auto& k : cases) {
        StartUpDeviceFacts::record(QStringLiteral("os"), k.width, k.height, k.ratio);
        EXPECT_EQ(c.loginParams(kPhone, "1234").value("dpi").toString(), k.dpi);
    }
    StartUpDeviceFacts::record(QString(), 0, 0, 1.0);
}

TEST_F(SignInTest, WrongNumbersAreRefusedAndNothingIsSent) {
    // One fault each: ten digits, a 12 prefix, twelve digits, a letter at the end, and nothing at
    // all.
    for (const char* phone : {"1381234567", "12812345678", "138123456789", "1381234567a", ""}) {
        // Emptied each round, so the toast found below belongs to this number.
        toasts.calls.clear();
        controller->setPhone(QString::fromLatin1(phone));
        // A code of valid length leaves the phone as the only reason for the refusal.
        controller->setCode(QStringLiteral("1234"));
        EXPECT_FALSE(controller->canSubmit()) << phone;
        test::runTask(controller->getVerificationCode());
        EXPECT_TRUE(toasted(QStringLiteral("请填写正确手机号"))) << phone;
    }
    EXPECT_TRUE(service->requests().empty());
}

// The signal reports changes only. The phone and "123" leave the form unready, "1234" makes it
// ready and "123" undoes that, so two signals are counted.
TEST_F(SignInTest, SubmitNeedsFourCodeDigits) {
    QSignalSpy spy(controller.get(), &LoginPageController::canSubmitChanged);
    controller->setPhone(kPhone);
    controller->setCode(QStringLiteral("123"));
    EXPECT_FALSE(controller->canSubmit());
    // Calling login directly while the form is incomplete must send nothing either.
    test::runTask(controller->login());
    controller->setCode(QStringLiteral("1234"));
    EXPECT_TRUE(controller->canSubmit());
    controller->setCode(QStringLiteral("123"));
    EXPECT_FALSE(controller->canSubmit());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(SignInTest, RefusedCodeAndRefusedLoginShowTheServerMessage) {
    controller->setPhone(kPhone);
    controller->setCode(QStringLiteral("0000"));
    // Plants a different code for this phone, so "0000" is refused as a mismatch and not because
    // no code was ever issued.
    state().issuedCodes.insert(kPhone, QStringLiteral("9999"));
    test::runTask(controller->login());
    EXPECT_TRUE(toasted(QStringLiteral("验证码错误")));
    EXPECT_EQ(navigator.replaced, 0);
    EXPECT_EQ(controller->code(), "0000");  // the form keeps its input

    // Without a usable server key nothing is sent.
    LoginPageDeps deps;
    deps.client = client.get();
    deps.navigator = &navigator;
    LoginPageController noKey(deps);
    noKey.setPhone(kPhone);
    test::runTask(noKey.getVerificationCode());
    EXPECT_TRUE(toasted(QStringLiteral("服务异常请稍后再试")));
    EXPECT_TRUE(service->requestsTo("/v1/user/sms/code-captcha").empty());
}

// The same body is posted twice: the first is accepted, the second refused. Putting another phone
// beside the used captcha does not make it pass.
TEST_F(SignInTest, ServiceRefusesAReplayedCaptcha) {
    const auto body = AesAuthCodeModel::from(kPhone).toAesJson(test::ServerKeys::get().publicPem);
    ASSERT_TRUE(body.has_value());
    const QString path = QStringLiteral("/v1/user/sms/code-captcha");
    const HttpResponse first = test::runTask(client->post(path, *body));
    EXPECT_EQ(first.json.toObject().value("code").toInt(), 200);
    const HttpResponse again = test::runTask(client->post(path, *body));
    EXPECT_EQ(again.json.toObject().value("msg").toString(), "人机验证失败");
    QJsonObject otherPhone = *body;
    otherPhone.insert("phone", "13900000000");
    const HttpResponse other = test::runTask(client->post(path, otherPhone));
    EXPECT_EQ(other.json.toObject().value("msg").toString(), "人机验证失败");
}

TEST_F(SignInTest, CountdownRunsToResendOnTheClock) {
    test::ScopedFakeClock fake(freshClockStart());
    // 2^40 seconds is far more than the gap between the fake clock and real time, so the service
    // does not reject "exp" as out of its window.
    state().captchaWindowSeconds = qint64(1) << 40;  // "exp" follows the fake clock
    controller->setPhone(kPhone);
    controller->sendCodeClicked();
    ASSERT_TRUE(test::waitUntil([&] { return controller->isCodeSent(); }));
    EXPECT_EQ(controller->sendButtonText(), "60 s");
    fake.clock.advance(1000);
    EXPECT_EQ(controller->sendButtonText(), "59 s");
    fake.clock.advance(5000);
    controller->sendCodeClicked();  // counting: does nothing
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(service->requestsTo("/v1/user/sms/code-captcha").size(), 1);
    // 1000 + 5000 + 54000 ms make up the full 60 seconds, so the countdown ends exactly here.
    fake.clock.advance(54000);
    EXPECT_FALSE(controller->isCodeSent());
    EXPECT_FALSE(controller->isFirstSend());
    EXPECT_EQ(controller->sendButtonText(), "重新发送");
    // The counter is back at its start value, ready for the next send, while the button offers to
    // resend.
    EXPECT_EQ(controller->countdown(), 60);
    // Clearing the form also forgets that a code was sent, so the button returns to its first
    // text.
    controller->clearInput();
    EXPECT_EQ(controller->sendButtonText(), "获取验证码");
}

TEST_F(SignInTest, TwoClicksWithinASecondSendOneRequest) {
    test::ScopedFakeClock fake(freshClockStart());
    state().captchaWindowSeconds = qint64(1) << 40;  // "exp" follows the fake clock
    // The first request is refused, so only the click guard stops the second one.
    service->setBehaviour("/v1/user/sms/code-captcha", local::Behaviour{.envelopeCode = 500, .times = 1});
    controller->setPhone(kPhone);
    controller->sendCodeClicked();
    ASSERT_TRUE(
        test::waitUntil([&] { return service->requestsTo("/v1/user/sms/code-captcha").size() == 1; }));
    // The toast shows that the refusal has arrived, so the first request is over before the second
    // click.
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.calls.empty(); }));
    EXPECT_FALSE(controller->isCodeSent());
    // At 900 ms the guard still holds; the further 200 ms make 1100, past the one-second limit,
    // and the next click goes through.
    fake.clock.advance(900);
    controller->sendCodeClicked();
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(service->requestsTo("/v1/user/sms/code-captcha").size(), 1);
    fake.clock.advance(200);
    controller->sendCodeClicked();
    ASSERT_TRUE(test::waitUntil([&] { return controller->isCodeSent(); }));
    EXPECT_EQ(service->requestsTo("/v1/user/sms/code-captcha").size(), 2);
}

TEST_F(SignInTest, ToggleClearsTheCodeAndPrefillsTheLastPhone) {
    AppStorageUtil::put(QStringLiteral("userPhone"), QStringLiteral("13900001111"));
    // An unfinished number and code, to show that the switch replaces the first with the stored
    // phone and drops the second.
    controller->setPhone(QStringLiteral("1"));
    controller->setCode(QStringLiteral("12"));
    QSignalSpy modes(controller.get(), &LoginPageController::loginModeChanged);
    EXPECT_EQ(controller->loginMode(), Mode::QRscan);
    controller->toggleLogin(Mode::tel);
    EXPECT_EQ(controller->loginMode(), Mode::tel);
    EXPECT_EQ(controller->phone(), "13900001111");
    EXPECT_EQ(controller->code(), "");
    EXPECT_EQ(modes.count(), 1);
    controller->noFindVerificationCode();
    EXPECT_EQ(host.contactShown, 1);
}

// The answer reports success, but its user_id is a number where a text is expected. The user is
// refused as a whole: the token beside it is not kept either, and the page stays where it is.
TEST_F(SignInTest, AnswerWithAMistypedUserStoresNothing) {
    controller->setPhone(kPhone);
    controller->setCode(QStringLiteral("1234"));
    // The raw body replaces the service's normal answer, so the code "1234" need not have been
    // issued.
    local::Behaviour bad;
    bad.rawBody = QByteArray(R"({"code":200,"msg":"success","data":{"token":"t-1","user":{"user_id":5}}})");
    service->setBehaviour("/v1/user/phone/login", bad);
    test::runTask(controller->login());
    EXPECT_TRUE(toasted(QStringLiteral("用户信息获取失败")));
    EXPECT_FALSE(users->getUserInfo().has_value());
    EXPECT_FALSE(AppStorageUtil::store().contains(QStringLiteral("user")));
    EXPECT_EQ(navigator.replaced, 0);
}

// The code the service issues is the one from its setting, and it signs in like any other.
TEST_F(SignInTest, ServiceSettingIssuesTheFixedCode) {
    state().fixedSmsCode = QStringLiteral("2468");
    EXPECT_EQ(requestCodeFor(kPhone), "2468");
    controller->setCode(QStringLiteral("2468"));
    test::runTask(controller->login());
    EXPECT_EQ(navigator.route, "/home");
}
