// The box's six calls against the local service: what each answers and toasts for the server's
// answers, its errors and answers of the wrong shape.
#include "safety_box_fixture.h"

using namespace vorlen;
using test::SafetyBoxTest;

namespace {

// Calls the box's API directly and compares each result with the answer the local service was told
// to give. A Behaviour set for a path replaces the normal answer there, for one request if times
// is 1, and the service otherwise works on its real state. The calls report failure through their
// return value, false or no value, and a toast appears only for an HTTP error or a missing answer.
// Because toasts collect in one shared list, tests clear it before counting them for a single
// call.
class SafetyBoxApisTest : public SafetyBoxTest {};

enum class Call { status, secret, checkPwd };

// One behaviour is used for three calls. toastStatus applies to the status call and the password
// check, while toastSecret is separate because fetching the secret has its own fallback text.
struct FailureCase {
    const char* name;
    local::Behaviour behaviour;
    const char* toastStatus;  // nullptr: no toast
    const char* toastSecret;
};

// The body is HTML, so there is no message to take from it and the fallback texts must appear.
local::Behaviour never() {
    local::Behaviour b;
    b.status = 503;
    b.rawBody = QByteArray("<html>gateway</html>");
    b.contentType = QByteArray("text/html");
    return b;
}

// The server's message replaces the fallback text, so every call shows the same words.
local::Behaviour withMessage() {
    local::Behaviour b;
    b.status = 403;
    b.rawBody = QByteArray(R"({"code":403,"message":"无权访问"})");
    return b;
}

// Sets no error status, only a list where an object is expected; such an answer counts as a
// failure but shows no toast.
local::Behaviour wrongBody() {
    local::Behaviour b;
    b.rawBody = QByteArray("[]");
    return b;
}

}  // namespace

TEST_F(SafetyBoxApisTest, FailuresGiveTheirToastsAndResults) {
    const FailureCase cases[] = {
        {"error status without a message", never(), "网络错误", "网络错误，保险柜解密失败"},
        {"error status with a message", withMessage(), "无权访问", "无权访问"},
        {"200 with a body of the wrong shape", wrongBody(), nullptr, nullptr},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"/v1/user/vault-status", "/v1/user/vault-secret", "/v1/vault/check-pwd"}) {
            service->setBehaviour(QString::fromLatin1(path), c.behaviour);
        }
        // Cleared before each of the three calls, so a size of 1 means exactly one toast from that
        // call.
        toasts.calls.clear();
        EXPECT_FALSE(test::runTask(apis->isOpenedSafetyBox()));
        EXPECT_EQ(toasts.calls.size(), c.toastStatus ? 1u : 0u);
        if (c.toastStatus) {
            EXPECT_TRUE(toasted(QString::fromUtf8(c.toastStatus))) << toasts.calls.front().toStdString();
        }
        toasts.calls.clear();
        EXPECT_FALSE(test::runTask(apis->getSecret()).has_value());
        EXPECT_EQ(toasts.calls.size(), c.toastSecret ? 1u : 0u);
        if (c.toastSecret) {
            EXPECT_TRUE(toasted(QString::fromUtf8(c.toastSecret)));
        }
        toasts.calls.clear();
        EXPECT_FALSE(test::runTask(apis->checkPassword(QStringLiteral("1234"))));
        EXPECT_EQ(toasts.calls.size(), c.toastStatus ? 1u : 0u);
    }
}

TEST_F(SafetyBoxApisTest, NoAnswerToastsTheNetworkErrorAndThrowsNothing) {
    local::Behaviour b;
    // The connection is dropped, so there is not even a status to read. The calls must still
    // finish with a normal result.
    b.reset = true;
    for (const char* path : {"/v1/user/vault-secret", "/v1/vault/upsert-pwd"}) {
        service->setBehaviour(QString::fromLatin1(path), b);
    }
    EXPECT_FALSE(test::runTask(apis->getSecret()).has_value());
    EXPECT_TRUE(toasted(QStringLiteral("网络错误，保险柜解密失败")));
    toasts.calls.clear();
    EXPECT_FALSE(test::runTask(apis->setOrChangePassword(QStringLiteral("1234"))));
    EXPECT_TRUE(toasted(QStringLiteral("网络错误")));
}

TEST_F(SafetyBoxApisTest, OnlyVaultStatusOneAndBodyCode200CountAsTrue) {
    EXPECT_FALSE(test::runTask(apis->isOpenedSafetyBox())) << "no password yet: status 2";
    // The first body has the text "1" and the second the number 2. Neither counts, since only the
    // number 1 means that a password is set.
    for (const QByteArray& body : {QByteArray(R"({"code":200,"data":{"vault_status":"1"}})"),
                                   QByteArray(R"({"code":200,"data":{"vault_status":2}})")}) {
        local::Behaviour b;
        b.rawBody = body;
        // Limits the behaviour to one request, so that the later status call reaches the service's
        // real state.
        b.times = 1;
        service->setBehaviour(QStringLiteral("/v1/user/vault-status"), b);
        EXPECT_FALSE(test::runTask(apis->isOpenedSafetyBox())) << body.constData();
    }
    local::Behaviour code100;
    // The HTTP request itself succeeds; only the code inside the body differs from 200.
    code100.envelopeCode = 100;
    code100.times = 1;
    service->setBehaviour(QStringLiteral("/v1/vault/check-pwd"), code100);
    EXPECT_FALSE(test::runTask(apis->checkPassword(QStringLiteral("1234")))) << "only body code 200 counts";
    // None of the calls so far was an error, only a plain no, and that must stay silent.
    EXPECT_TRUE(toasts.calls.empty());
    ASSERT_TRUE(test::runTask(apis->setOrChangePassword(QStringLiteral("1234"))));
    EXPECT_TRUE(test::runTask(apis->isOpenedSafetyBox()));
    EXPECT_TRUE(test::runTask(apis->checkPassword(QStringLiteral("1234"))));
    EXPECT_FALSE(test::runTask(apis->checkPassword(QStringLiteral("1235"))));
}

TEST_F(SafetyBoxApisTest, AnUpsertWithOnlyANewPasswordSendsNulls) {
    ASSERT_TRUE(test::runTask(apis->setOrChangePassword(QStringLiteral("1234"))));
    const QJsonObject body = service->requestsTo(QStringLiteral("/v1/vault/upsert-pwd")).back().jsonBody();
    EXPECT_EQ(body.value("new_password"), QJsonValue("1234"));
    EXPECT_TRUE(body.value("old_password").isNull());
    EXPECT_TRUE(body.value("sms_code").isNull());
    // Both keys have to be in the body with the value null, not be left out.
    EXPECT_TRUE(body.contains("old_password") && body.contains("sms_code"));
    // The refused change leaves 1234 in force, which is why the next call succeeds with it as the
    // old password.
    EXPECT_FALSE(test::runTask(apis->setOrChangePassword(QStringLiteral("5678"), QStringLiteral("0000"))))
        << "a change needs the old password";
    EXPECT_TRUE(test::runTask(apis->setOrChangePassword(QStringLiteral("5678"), QStringLiteral("1234"))));
    EXPECT_TRUE(test::runTask(apis->checkPassword(QStringLiteral("5678"))));
}

TEST_F(SafetyBoxApisTest, TheVaultKeyOpensWithTheClientKeyAndIsTheUsersOwn) {
    const std::optional<QString> sealed = test::runTask(apis->getSecret());
    ASSERT_TRUE(sealed.has_value());
    // The secret arrives encrypted and must open with the client's private key. The result is
    // compared with the key of this user, so a key of the right length but of another user would
    // not pass.
    const std::optional<QByteArray> key = CryptoUtil::rsaDecrypt(*sealed);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32);
    EXPECT_EQ(*key, userKey());
}
