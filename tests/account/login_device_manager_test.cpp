/*
 * Runs the login device manager against a local service and checks what it sends, stores and
 * reports. The fixture signs in user "u/1" with a token, and registration then posts the device
 * facts and keeps the returned uid in the key-value store under a key for that user. Tests steer
 * the service's answers through its account state and read its request log afterwards. AppGlobals
 * and AppStorageUtil are shared by the whole process, so a test that depends on an absent device
 * id clears both first.
 */
#include "account/login_device_manager.h"
#include "account/device_info_source.h"
#include "account/user_info_manager.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/account_state.h"
#include "platform/secret_protector.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Stands in for the platform's device facts. Tests change info directly, and resetting it plays a
// platform that gives no facts at all.
class FakeDevice final : public DeviceInfoSource {
public:
    [[nodiscard]] std::optional<QJsonObject> deviceInfo() const override { return info; }
    [[nodiscard]] QString osVersion() const override {
        return QStringLiteral("Windows 10 Pro 10.0.19045.22H2");
    }
    std::optional<QJsonObject> info = QJsonObject{{"computerName", "PC-1"}};
};

// Gives each test a fresh store in its own temporary folder, a signed-in user and a manager wired
// to the local service.
class LoginDeviceTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        store = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        store->open();
        users = std::make_unique<UserInfoManager>(store.get());
        // The slash in the id is deliberate: it shows up in the storage key, which must work with
        // ids that are not plain words.
        auto read = UserInfo::fromJson(QJsonObject{{"user_id", "u/1"}, {"token", "tok"}});
        users->saveUserInfo(read.value());
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        devices = std::make_unique<LoginDeviceManager>(users.get(), client.get(), store.get(), &device);
        // Set for every test because the global outlives the fixture and an earlier test may have
        // cleared or changed it.
        AppGlobals::instance().deviceId = QStringLiteral("device-1");
    }
    local::AccountState& state() { return service->state<local::AccountState>(); }

    // Order matters: devices is built with plain pointers to members above it, and members are
    // destroyed in reverse, so the manager goes first and the folder outlives the store.
    QTemporaryDir dir;
    FakeDevice device;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<LoginDeviceManager> devices;
};

}  // namespace

// A candidate is trimmed, then skipped when blank or "UNKNOWN". In the first case the computer
// name and host name both drop out and the product name wins; with no usable value the name is
// "Windows".
TEST(DeviceName, FirstUsableValueInOrder) {
    FakeDevice d;
    d.info = QJsonObject{{"computerName", "  UNKNOWN "}, {"hostName", "  "}, {"productName", "Surface"}};
    EXPECT_EQ(DeviceInfoSource::deviceName(d), "Surface");
    d.info = QJsonObject{{"computerName", " Desk "}, {"productName", "Surface"}};
    EXPECT_EQ(DeviceInfoSource::deviceName(d), "Desk");
    d.info = QJsonObject{};
    EXPECT_EQ(DeviceInfoSource::deviceName(d), "Windows");
    d.info.reset();
    EXPECT_EQ(DeviceInfoSource::deviceName(d), "Windows");
}

TEST_F(LoginDeviceTest, RegistrationIsSingleFlightAndStoresTheUid) {
    std::optional<QString> a;
    std::optional<QString> b;
    // The captured this lives in the lambda object, not in the coroutine, so join must stay alive
    // until both tasks finish. Each result goes to a local of the test, which outlives them too.
    auto join = [this](std::optional<QString>& out) -> QCoro::Task<> {
        out = co_await devices->registerCurrentDevice();
    };
    auto first = join(a);
    auto second = join(b);
    // A coroutine task starts running when it is called, so the registration is already pending
    // here, before the event loop has turned.
    EXPECT_TRUE(devices->isRegistering());
    ASSERT_TRUE(test::waitUntil([&] { return a && b; }));
    EXPECT_EQ(a, QStringLiteral("dev-uid-1"));
    EXPECT_EQ(b, QStringLiteral("dev-uid-1"));
    // Two callers, one request: the second joined the pending registration and still got the uid.
    ASSERT_EQ(service->requestsTo("/v1/user/devices/register").size(), 1);
    EXPECT_EQ(service->requestsTo("/v1/user/devices/register").front().role, local::Role::api);
    EXPECT_EQ(store->getString("login_device_uid_u/1"), "dev-uid-1");
    const QJsonObject body =
        QJsonDocument::fromJson(service->requestsTo("/v1/user/devices/register").front().body).object();
    // The same computer name fills both device_name and model.
    EXPECT_EQ(body.value("device_name"), QJsonValue("PC-1"));
    EXPECT_EQ(body.value("model"), QJsonValue("PC-1"));
    EXPECT_EQ(body.value("platform"), QJsonValue("windows"));
    EXPECT_EQ(body.value("device_id"), QJsonValue("device-1"));
    // Registered: start does not register again.
    test::runTask(devices->start());
    EXPECT_EQ(service->requestsTo("/v1/user/devices/register").size(), 1);
}

// With neither the global nor the stored id present, registration has to make one itself. The id
// sent, the stored one and the global one must agree, or the service would know this device under
// several ids.
TEST_F(LoginDeviceTest, ARegistrationBeforeTheSocketsStartSendsTheDeviceIdItWorksOutAndKeeps) {
    AppGlobals::instance().deviceId.clear();
    AppStorageUtil::remove(QStringLiteral("WEBSCOKET_ID"));
    EXPECT_EQ(test::runTask(devices->registerCurrentDevice()), QStringLiteral("dev-uid-1"));
    const QString sent =
        QJsonDocument::fromJson(service->requestsTo("/v1/user/devices/register").front().body)
            .object()
            .value("device_id")
            .toString();
    EXPECT_FALSE(sent.isEmpty()) << "the service keeps a device by its id";
    EXPECT_EQ(AppStorageUtil::get(QStringLiteral("WEBSCOKET_ID")).toString(), sent);
    EXPECT_EQ(AppGlobals::instance().deviceId, sent) << "the sockets later use the same id";
}

// The uid is accepted under either of these keys as well. The manager is cleared before each
// round, so a uid kept from the previous one cannot make the check pass.
TEST_F(LoginDeviceTest, AnswerKeysAndNonObjectData) {
    for (const char* key : {"deviceUid", "uid"}) {
        devices->clear();
        state().deviceUidKey = QString::fromLatin1(key);
        state().deviceUid = QStringLiteral("via-") + key;
        EXPECT_EQ(test::runTask(devices->registerCurrentDevice()), state().deviceUid);
        EXPECT_EQ(devices->currentDeviceUid(), state().deviceUid);
    }
    devices->clear();
    // Data that is a plain text holds no uid: the call gives none and nothing is stored.
    state().registerDataOverride = QJsonValue(QStringLiteral("just text"));
    EXPECT_FALSE(test::runTask(devices->registerCurrentDevice()).has_value());
    EXPECT_FALSE(devices->currentDeviceUid().has_value());
}

// Clearing the user removes the token, and the registration then ends before any request goes out.
TEST_F(LoginDeviceTest, NoTokenNoRequest) {
    users->clear();
    EXPECT_FALSE(test::runTask(devices->registerCurrentDevice()).has_value());
    EXPECT_TRUE(service->requestsTo("/v1/user/devices/register").empty());
}

TEST_F(LoginDeviceTest, DeviceLogout) {
    EXPECT_FALSE(test::runTask(devices->logoutCurrentDevice()));  // nothing stored: no request
    EXPECT_TRUE(service->requests().empty());

    // Written straight to the store, so no registration shows up in the request log. The slash
    // must be sent as %2F, or "a/b" would become two path segments.
    store->put(devices->storageKey(), QStringLiteral("a/b"));
    EXPECT_TRUE(test::runTask(devices->logoutCurrentDevice()));
    ASSERT_EQ(service->requests().size(), 1);
    EXPECT_EQ(service->requests().front().path, "/v1/user/devices/a%2Fb/logout");
    EXPECT_EQ(service->requests().front().role, local::Role::api);
    EXPECT_FALSE(devices->currentDeviceUid().has_value());

    // The service refuses this logout with 404. The call reports failure, yet the stored uid is
    // dropped all the same.
    store->put(devices->storageKey(), QStringLiteral("gone"));
    state().deviceLogoutCode = 404;
    EXPECT_FALSE(test::runTask(devices->logoutCurrentDevice()));
    EXPECT_FALSE(devices->currentDeviceUid().has_value());
}
