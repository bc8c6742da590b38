// The password flow against the local service: set, check, change and reset, with where each
// host's page goes on success and what is (never) stored.
#include <QSignalSpy>

#include "safety_box/safe_box_pwd_controller.h"
#include "safety_box_fixture.h"

using namespace vorlen;
using namespace vorlen::safety_box;
using test::SafetyBoxTest;

namespace {

// Runs the password controller without a page: the tests feed it whole PINs and read its step, its
// hint and the callbacks it makes to its host. The arguments decide which host is played. Without
// arguments success opens the box, from the settings it closes the page, and in the encryption
// dialog it answers with a bool. The fixture records these callbacks, while the local service
// keeps the requests and passwords that the tests compare with them.
class PwdFlowTest : public SafetyBoxTest {
protected:
    // Calls start before returning, so a test sees the controller already running. The callbacks
    // capture the fixture, which outlives the controllers because those are locals of the test
    // bodies.
    std::unique_ptr<SafeBoxPwdController> open(std::optional<SafetyBoxPwdPageArgs> args = std::nullopt) {
        SafeBoxPwdControllerDeps deps;
        deps.apis = apis.get();
        deps.store = &AppStorageUtil::store();
        deps.userId = [] { return QStringLiteral("u1"); };
        deps.minStatusMs = 10;
        deps.host.openBox = [this] { ++opened; };
        deps.host.closePage = [this] { ++closed; };
        deps.host.closeDialog = [this](bool ok) { dialogResults.append(ok); };
        deps.host.relockBox = [this] { ++relocks; };
        deps.host.pushForgot = [this] { ++pushedForgot; };
        deps.host.replaceWithForgot = [this] { ++replacedForgot; };
        auto controller = std::make_unique<SafeBoxPwdController>(std::move(args), std::move(deps));
        controller->start();
        return controller;
    }
    // Returns only when the task has finished, including a request it makes, so the step can be
    // checked on the next line without waiting.
    void enter(SafeBoxPwdController& c, const QString& digits) { test::runTask(c.onInputComplete(digits)); }
    // With both flags false the controller acts as a page opened from the settings, which has a
    // title bar and closes on success.
    static SafetyBoxPwdPageArgs settingsArgs(PwdType type, std::optional<QString> code = std::nullopt) {
        SafetyBoxPwdPageArgs args;
        args.pwdType = type;
        args.smsCode = std::move(code);
        args.isInSafetyBox = false;
        args.isForNoteEncryption = false;
        return args;
    }
    // Sets the password through the API and then forgets the requests made so far, so that later
    // counts and bodies belong to the flow under test.
    void givePassword(const QString& pwd) {
        ASSERT_TRUE(test::runTask(apis->setOrChangePassword(pwd)));
        service->clearRequests();
    }
    // The key ends in u1, the id that open hands to the controller, so the flag is kept for each
    // user separately.
    [[nodiscard]] QJsonValue storedFlag() const {
        return AppStorageUtil::store().get(QStringLiteral("safetyBoxStatusStorageKeyu1"));
    }

    int opened = 0;
    int closed = 0;
    int relocks = 0;
    int pushedForgot = 0;
    int replacedForgot = 0;
    QList<bool> dialogResults;
};

}  // namespace

TEST_F(PwdFlowTest, AFirstPasswordIsEnteredTwiceThenOpensTheBox) {
    auto c = open();
    // Checked straight after open, before the answer of the service has been processed; no value
    // means not known yet, which differs from false.
    EXPECT_FALSE(c->hasPassword().has_value()) << "the spinner shows while the status is asked";
    ASSERT_TRUE(test::waitUntil([&] { return c->hasPassword().has_value(); }, 15000));
    EXPECT_EQ(c->step(), PwdStep::setPassword);
    EXPECT_EQ(stepInfo(c->step()).title, QStringLiteral("请设置密码"));
    EXPECT_TRUE(storedFlag().isUndefined() || storedFlag().isNull())
        << "an answer of no password is not stored";
    enter(*c, QStringLiteral("1234"));
    EXPECT_EQ(c->step(), PwdStep::confirmPassword);
    // A different second entry is refused locally, and the first one is kept: 1234, 4321, 1234
    // succeeds at the third entry because it is compared with the first. That is why one request
    // is sent in total.
    enter(*c, QStringLiteral("4321"));
    EXPECT_EQ(c->step(), PwdStep::confirmPasswordError);
    EXPECT_EQ(c->currentHintText(), QStringLiteral("与上次输入不一致，请重新输入"));
    EXPECT_EQ(sent("/v1/vault/upsert-pwd"), 0);
    enter(*c, QStringLiteral("1234"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(sent("/v1/vault/upsert-pwd"), 1);
    EXPECT_TRUE(service->state<local::VaultState>().passwordMatches(boxUser(), QStringLiteral("1234")));
    // The store may still hold changes in memory, so they are written out before the file is
    // searched for the PIN.
    AppStorageUtil::store().flush();
    const QString kv = QString::fromUtf8(test::readAll(AppStorageUtil::store().filePath()));
    EXPECT_FALSE(kv.contains(QStringLiteral("1234"))) << "no PIN in the key-value file";
}

TEST_F(PwdFlowTest, AWrongPasswordShowsTheErrorStepAndOpensNothing) {
    givePassword(QStringLiteral("1234"));
    auto c = open();
    ASSERT_TRUE(test::waitUntil([&] { return c->step() == PwdStep::inputPassword; }, 15000));
    EXPECT_EQ(storedFlag(), QJsonValue(true)) << "a password on the server is remembered";
    enter(*c, QStringLiteral("9999"));
    EXPECT_EQ(c->step(), PwdStep::inputPasswordError);
    EXPECT_EQ(c->currentHintText(), QStringLiteral("密码错误，请重新输入"));
    EXPECT_TRUE(stepInfo(c->step()).isError);
    EXPECT_EQ(opened, 0);
    enter(*c, QStringLiteral("1234"));
    EXPECT_EQ(opened, 1);
    // No wait is needed here: the stored flag gives the step at once. The one status request
    // counted below is from the first controller.
    auto again = open();
    EXPECT_EQ(again->step(), PwdStep::inputPassword) << "the stored flag skips the server";
    EXPECT_EQ(sent("/v1/user/vault-status"), 1);
}

TEST_F(PwdFlowTest, AChangeFromTheSettingsChecksTheOldOneThenRelocks) {
    givePassword(QStringLiteral("1234"));
    auto c = open(settingsArgs(PwdType::changePwd));
    EXPECT_TRUE(c->showsTitleBar());
    // The page type alone sets the first step, so there is no status to wait for.
    EXPECT_EQ(c->step(), PwdStep::inputOldPassword);
    enter(*c, QStringLiteral("0000"));
    EXPECT_EQ(c->step(), PwdStep::inputOldPasswordError);
    enter(*c, QStringLiteral("1234"));
    EXPECT_EQ(c->step(), PwdStep::inputNewPassword);
    enter(*c, QStringLiteral("5678"));
    enter(*c, QStringLiteral("5678"));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(relocks, 1);
    EXPECT_TRUE(toasted(QStringLiteral("操作成功，请前往发现-保险柜使用")));
    const QJsonObject body = service->requestsTo(QStringLiteral("/v1/vault/upsert-pwd")).back().jsonBody();
    // The old PIN sent is the accepted 1234, not the 0000 refused before it.
    EXPECT_EQ(body.value("old_password"), QJsonValue("1234"));
    EXPECT_TRUE(body.value("sms_code").isNull());
    EXPECT_TRUE(test::runTask(apis->checkPassword(QStringLiteral("5678"))));
}

TEST_F(PwdFlowTest, AResetCarriesTheCheckedCodeAndAFirstPasswordFromTheSettingsDoesNotRelock) {
    givePassword(QStringLiteral("1234"));
    // Puts the code into the service as already checked for this user, which takes the place of
    // the phone check.
    service->state<local::VaultState>().checkedCodes.insert(boxUser() + QStringLiteral(":2468"));
    auto reset = open(settingsArgs(PwdType::forgetPwd, QStringLiteral("2468")));
    enter(*reset, QStringLiteral("1111"));
    enter(*reset, QStringLiteral("1111"));
    const QJsonObject body = service->requestsTo(QStringLiteral("/v1/vault/upsert-pwd")).back().jsonBody();
    EXPECT_EQ(body.value("sms_code"), QJsonValue("2468"));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(relocks, 1);
    EXPECT_TRUE(test::runTask(apis->checkPassword(QStringLiteral("1111"))));

    // Without this the service would still hold 1111, and the next password would not be a first
    // one. The counters run on from the reset, so closed goes from 1 to 2 while relocks stays at
    // 1.
    service->state<local::VaultState>().passwords.clear();
    auto first = open(settingsArgs(PwdType::newPwd));
    enter(*first, QStringLiteral("2222"));
    enter(*first, QStringLiteral("2222"));
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(relocks, 1) << "a first password relocks nothing";
}

TEST_F(PwdFlowTest, TheEncryptionDialogShowsItsHintAndAnswersTrue) {
    SafetyBoxPwdPageArgs args;
    args.pwdType = PwdType::newPwd;
    args.isInSafetyBox = false;
    args.isForNoteEncryption = true;
    auto c = open(args);
    EXPECT_FALSE(c->showsTitleBar());
    EXPECT_EQ(c->currentHintText(), QStringLiteral("加密后，此笔记在首页展示上锁标识"));
    enter(*c, QStringLiteral("1234"));
    // The dialog keeps its own hint on the confirm step as well.
    EXPECT_EQ(c->currentHintText(), QStringLiteral("加密后，此笔记在首页展示上锁标识"));
    // Cleared so that the check below sees only toasts from the final entry.
    toasts.calls.clear();
    enter(*c, QStringLiteral("1234"));
    EXPECT_EQ(dialogResults, QList<bool>{true});
    EXPECT_FALSE(toasted(QStringLiteral("操作成功"))) << "no toast for a first password in the dialog";
    // In the dialog a forgotten password opens no page: the dialog answers false and a toast tells
    // the user where to reset it.
    c->onForgetPwdTap();
    EXPECT_EQ(dialogResults, (QList<bool>{true, false}));
    EXPECT_TRUE(toasted(QStringLiteral("请前往发现-保险柜-忘记密码进行重置")));
}

TEST_F(PwdFlowTest, AFailedUpsertStaysOnTheConfirmStep) {
    local::Behaviour refused;
    refused.status = 500;
    refused.rawBody = QByteArray("{}");
    service->setBehaviour(QStringLiteral("/v1/vault/upsert-pwd"), refused);
    auto c = open(settingsArgs(PwdType::newPwd));
    enter(*c, QStringLiteral("1234"));
    // The entries match, so the request goes out and fails with 500. The body {} has no message,
    // so the general network text is shown, and the step stays confirmPassword instead of its
    // error form, because the PIN itself was not wrong.
    enter(*c, QStringLiteral("1234"));
    EXPECT_EQ(c->step(), PwdStep::confirmPassword);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(toasted(QStringLiteral("网络错误")));
}
