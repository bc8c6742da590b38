// The phone check of a forgotten password on its real page against the local service: the code
// field's input rules, the SMS request behind the sign-in's captcha, the countdown and the check.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "local_service/routes/sign_in_state.h"
#include "safety_box/safety_box_check_phone_controller.h"
#include "safety_box/ui/safety_box_check_phone_page.h"
#include "safety_box_fixture.h"

using namespace vorlen;
using namespace vorlen::safety_box;
using test::SafetyBoxTest;

namespace {

// Drives the real phone check page with key strokes and mouse clicks while a local service answers
// its requests. SetUp gives the service a key pair and a fixed SMS code and publishes the public
// key through an environment variable; open then builds the page around a controller with test
// dependencies. A click on the send button asks for a code and starts the countdown, and a click
// on the verify button is accepted only while that countdown runs. An accepted code arrives in
// verified, and toasts and recorded requests show the rest.
class PhoneCheckTest : public SafetyBoxTest {
protected:
    // The base class goes first because the service and the keys directory used below come from
    // it.
    void SetUp() override {
        SafetyBoxTest::SetUp();
        auto& signIn = service->state<local::SignInState>();
        signIn.privateKeyPem = test::BoxKeyPair::shared().privatePem;
        signIn.publicKeyPem = test::BoxKeyPair::shared().publicPem;
        signIn.fixedSmsCode = QStringLiteral("2468");
        QFile pub(keys.filePath(QStringLiteral("server.pem")));
        ASSERT_TRUE(pub.open(QIODevice::WriteOnly));
        pub.write(test::BoxKeyPair::shared().publicPem);
        // Closing writes out what QFile still buffers, so the file is complete before its path is
        // published.
        pub.close();
        qputenv("VORLEN_SERVER_PUBLIC_KEY_FILE", pub.fileName().toUtf8());
    }
    // The page goes first, since its controller was given a raw pointer to apis. The variable
    // belongs to the whole process and would otherwise reach later tests.
    void TearDown() override {
        page.reset();
        qunsetenv("VORLEN_SERVER_PUBLIC_KEY_FILE");
        SafetyBoxTest::TearDown();
    }
    // With the default tick of 60000 ms the first step comes after a minute, longer than the 15
    // second waits here, so the button stays on "60 s". Passing no phone plays a user whose number
    // is not known.
    ui::SafetyBoxCheckPhonePage& open(std::optional<QString> phone = QStringLiteral("13800001234"),
                                      int tickMs = 60000) {
        SafetyBoxCheckPhoneDeps deps;
        deps.apis = apis.get();
        deps.phone = [phone] { return phone; };
        deps.verified = [this](const QString& code) { verified.append(code); };
        deps.tickMs = tickMs;
        page = std::make_unique<ui::SafetyBoxCheckPhonePage>(new SafetyBoxCheckPhoneController(true, deps),
                                                             nullptr);
        page->show();
        return *page;
    }

    std::unique_ptr<ui::SafetyBoxCheckPhonePage> page;
    QStringList verified;
};

}  // namespace

TEST_F(PhoneCheckTest, TheCodeFieldTakesFourDigitsOnly) {
    ui::SafetyBoxCheckPhonePage& p = open();
    EXPECT_EQ(p.phoneLabel()->text(), QStringLiteral("APP绑定的手机号:138****1234"));
    // The letters are dropped and the field is full after four digits: a1b2345 leaves 12345, of
    // which 1234 stays.
    QTest::keyClicks(p.codeField(), QStringLiteral("a1b2345"));
    EXPECT_EQ(p.codeField()->text(), QStringLiteral("1234"));
    // A number of five digits keeps its first three and shows no tail, unlike the full number
    // above, which ends in its last four.
    EXPECT_EQ(SafetyBoxCheckPhoneController::maskPhone(QStringLiteral("12345")), QStringLiteral("123****"));
}

TEST_F(PhoneCheckTest, VerifyingNeedsACodeRequestedWithinTheCountdown) {
    ui::SafetyBoxCheckPhonePage& p = open();
    EXPECT_EQ(p.sendButton()->text(), QStringLiteral("获取验证码"));
    QTest::keyClicks(p.codeField(), QStringLiteral("2468"));
    // The typed code is the right one, so the refusal comes only from the missing request, and
    // nothing is sent to the service.
    QTest::mouseClick(p.verifyButton(), Qt::LeftButton);
    EXPECT_TRUE(toasted(QStringLiteral("请先获取验证码")));
    EXPECT_EQ(sent("/v1/vault/sms/check-code"), 0);

    QTest::mouseClick(p.sendButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return p.controller().isCounting(); }, 15000));
    EXPECT_TRUE(toasted(QStringLiteral("验证码已发送")));
    EXPECT_EQ(p.sendButton()->text(), QStringLiteral("60 s"));
    const QJsonObject body =
        service->requestsTo(QStringLiteral("/v1/vault/sms/code-captcha")).back().jsonBody();
    EXPECT_EQ(body.value("phone"), QJsonValue("13800001234"));
    EXPECT_FALSE(body.value("captcha_verify_param").toString().isEmpty());
    QTest::mouseClick(p.sendButton(), Qt::LeftButton);
    EXPECT_EQ(sent("/v1/vault/sms/code-captcha"), 1) << "no second request while counting";

    // The field still holds the 2468 typed before the request, which is the code fixed in SetUp.
    QTest::mouseClick(p.verifyButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !verified.isEmpty(); }, 15000));
    EXPECT_EQ(verified, QStringList{QStringLiteral("2468")});
}

TEST_F(PhoneCheckTest, TheCountdownRunsFromSixtyAndEndsInResend) {
    // Sixty steps of 5 ms take about 0.3 seconds, well inside the wait below.
    ui::SafetyBoxCheckPhonePage& p = open(QStringLiteral("13800001234"), 5);
    QStringList shown;
    // Connected before the click so that no step is missed. The list starts with 59 because the
    // button already shows 60 when counting begins.
    QObject::connect(&p.controller(), &SafetyBoxCheckPhoneController::countdownChanged, &p,
                     [&] { shown.append(p.sendButton()->text()); });
    QTest::mouseClick(p.sendButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return p.sendButton()->text() == QStringLiteral("重新发送"); }, 15000));
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.at(0), QStringLiteral("59 s"));
    EXPECT_EQ(shown.at(1), QStringLiteral("58 s"));
    EXPECT_FALSE(p.controller().isCounting());
    // The code is correct again, but the countdown has ended, so the page asks for a new request
    // as if none had been made.
    QTest::keyClicks(p.codeField(), QStringLiteral("2468"));
    QTest::mouseClick(p.verifyButton(), Qt::LeftButton);
    EXPECT_TRUE(toasted(QStringLiteral("请先获取验证码")));
    EXPECT_TRUE(verified.isEmpty());
}

TEST_F(PhoneCheckTest, AnUnknownPhoneSendsNothing) {
    ui::SafetyBoxCheckPhonePage& p = open(std::nullopt);
    QTest::mouseClick(p.sendButton(), Qt::LeftButton);
    EXPECT_TRUE(toasted(QStringLiteral("获取用户信息失败")));
    EXPECT_EQ(sent("/v1/vault/sms/code-captcha"), 0);
}
