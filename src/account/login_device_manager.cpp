/*
 * Registers this computer as a signed-in user's login device and keeps the uid the server returns,
 * stored per user. Start-up, resume and direct callers all lead to registerCurrentDevice(), which
 * lets only one registration run at a time: later callers wait on the shared Running and get the
 * same result. runRegistration() does the work through doRegister(), wakes the waiters and then
 * emits registrationFinished. Logging out tells the server and forgets the stored uid. Code after
 * a network wait checks that the manager still exists before touching it.
 */
#include "account/login_device_manager.h"

#include "account/device_info_source.h"
#include "account/user_info_manager.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/api_pool.h"
#include "foundation/http/dio_manager.h"
#include "foundation/json_util.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "sync/socket_servers.h"

#include <QJsonObject>
#include <QPointer>

#include <coroutine>
#include <vector>

namespace vorlen {

// One registration and the callers waiting for it; they resume in order when it ends.
struct LoginDeviceManager::Running {
    bool done = false;
    // Stays empty when the registration failed or was not attempted.
    std::optional<QString> result;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        // A plain pointer, so whoever awaits must hold the shared Running until it resumes;
        // registerCurrentDevice() does so with its local copy.
        Running* run;
        // A registration that has already ended does not suspend its caller, who would otherwise
        // wait for a wake-up that has passed.
        [[nodiscard]] bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
};

namespace {

// Returns a reference to the slot itself, so that callers can replace or clear the pointer.
LoginDeviceManager*& installed() {
    static LoginDeviceManager* m = nullptr;
    return m;
}

// The uid is the first present of the three keys the server has used.
std::optional<QString> uidOf(const QJsonValue& data) {
    if (!data.isObject()) {
        return std::nullopt;
    }
    for (const char* key : {"device_uid", "deviceUid", "uid"}) {
        const QJsonValue v = data.toObject().value(QLatin1String(key));
        if (!v.isNull() && !v.isUndefined()) {
            return json::textForm(v);
        }
    }
    return std::nullopt;
}

}  // namespace

LoginDeviceManager::LoginDeviceManager(UserInfoManager* users, DioManager* client, KeyValueStore* store,
                                       const DeviceInfoSource* device, QObject* parent)
    : QObject(parent), _users(users), _client(client), _store(store), _device(device) {}

LoginDeviceManager::~LoginDeviceManager() {
    // Clears the slot only if it still names this object; another manager installed since then
    // stays.
    if (installed() == this) {
        installed() = nullptr;
    }
}

LoginDeviceManager& LoginDeviceManager::instance() {
    if (!installed()) {
        installed() = new LoginDeviceManager();  // lives as long as the window process
    }
    return *installed();
}

void LoginDeviceManager::setInstance(LoginDeviceManager* manager) {
    installed() = manager;
}

UserInfoManager& LoginDeviceManager::users() const {
    return _users ? *_users : UserInfoManager::instance();
}

DioManager& LoginDeviceManager::client() const {
    return _client ? *_client : DioManager::getInstance();
}

KeyValueStore& LoginDeviceManager::store() const {
    return _store ? *_store : AppStorageUtil::store();
}

// The key follows the current user: for user id 42 it is login_device_uid_42. Switching accounts
// therefore looks up another uid and may call for a new registration.
QString LoginDeviceManager::storageKey() const {
    return QStringLiteral("login_device_uid_") + users().getUserId();
}

std::optional<QString> LoginDeviceManager::currentDeviceUid() const {
    const QString uid = store().getString(storageKey());
    return uid.isEmpty() ? std::nullopt : std::optional<QString>(uid);
}

void LoginDeviceManager::clear() {
    store().remove(storageKey());
}

// True only with a token and no stored uid, so a signed-out user or a registered device causes no
// request.
bool LoginDeviceManager::needsRegistration() const {
    return !users().getToken().isEmpty() && !currentDeviceUid();
}

QCoro::Task<> LoginDeviceManager::start() {
    if (needsRegistration()) {
        (void)co_await registerCurrentDevice();
    }
}

// Unlike start(), this does not wait: the task begins running at the call, and its result is
// dropped.
void LoginDeviceManager::onResume() {
    if (needsRegistration()) {
        (void)registerCurrentDevice();
    }
}

QCoro::Task<std::optional<QString>> LoginDeviceManager::registerCurrentDevice() {
    std::shared_ptr<Running> running = _running;
    if (!running) {
        running = std::make_shared<Running>();
        // Must be set before runRegistration() starts. Without a token that call finishes without
        // suspending and clears _running again; the wait below then sees done and returns at once.
        _running = running;
        runRegistration(running);
    }
    // The local shared pointer keeps the Running alive across the wait, even after _running is
    // reset.
    co_await running->wait();
    // A copy: the task's result is moved from what co_return names, and others share this one.
    std::optional<QString> result = running->result;
    co_return result;
}

QCoro::Task<> LoginDeviceManager::runRegistration(std::shared_ptr<Running> running) {
    // The manager may be destroyed during the request. The Running is held by value, so the
    // waiters are still woken in that case.
    QPointer<LoginDeviceManager> self(this);
    std::optional<QString> uid = co_await doRegister();
    running->result = uid;
    running->done = true;
    // Released before the waiters resume, so that one of them asking again starts a new
    // registration and does not join this finished one.
    if (self && _running == running) {
        _running.reset();
    }
    const std::vector<std::coroutine_handle<>> waiters = std::move(running->waiters);
    for (std::coroutine_handle<> h : waiters) {
        h.resume();
    }
    // Checked again, because a resumed waiter may have destroyed the manager.
    if (self) {
        Q_EMIT registrationFinished(uid.value_or(QString()));
    }
}

QCoro::Task<std::optional<QString>> LoginDeviceManager::doRegister() {
    if (users().getToken().isEmpty()) {
        co_return std::nullopt;
    }
    // Before the sockets have started, the id is worked out (and kept) now: a registration
    // never goes out without one.
    QString deviceId = AppGlobals::instance().deviceId;
    // Used only when the global id is still empty.
    if (deviceId.isEmpty()) {
        deviceId = SocketServers::getDeviceId();
    }
    const DeviceInfoSource& device = _device ? *_device : DeviceInfoSource::platform();
    const QString name = DeviceInfoSource::deviceName(device);
    const QJsonObject body{{QStringLiteral("app_version"), AppGlobals::appVersion()},
                           {QStringLiteral("device_id"), deviceId},
                           {QStringLiteral("device_name"), name},
                           {QStringLiteral("model"), name},
                           {QStringLiteral("os_version"), device.osVersion()},
                           {QStringLiteral("platform"), QStringLiteral("windows")}};
    // Guards the members used after the request; the local values live in the coroutine's frame.
    QPointer<LoginDeviceManager> self(this);
    // Registration failures never reach the user; a later start or sign-in tries again.
    const auto data = co_await client().execute(
        Environment::instance().serverHost() + QStringLiteral("/v1/user/devices/register"), body,
        [](int code, const QString& message) {
            LogUtils::e(QStringLiteral("登录设备注册失败: %1 %2").arg(code).arg(message));
        },
        {}, false);
    if (!self || !data) {
        co_return std::nullopt;
    }
    const std::optional<QString> uid = uidOf(*data);
    // A reply without a usable uid counts as a failure and stores nothing, so needsRegistration()
    // stays true.
    if (!uid || uid->isEmpty()) {
        co_return std::nullopt;
    }
    store().put(storageKey(), *uid);
    co_return uid;
}

// The stored uid is forgotten whether or not the server accepts the logout. Without a uid or a
// token no request is sent, and the answer is false.
QCoro::Task<bool> LoginDeviceManager::logoutCurrentDevice() {
    const std::optional<QString> uid = currentDeviceUid();
    if (!uid || users().getToken().isEmpty()) {
        clear();
        co_return false;
    }
    QPointer<LoginDeviceManager> self(this);
    // Built before the wait, from the uid read at the start, so clearing the store later does not
    // affect it.
    const QString path = Environment::instance().serverHost() + ApiPool::loginDeviceLogout(*uid);
    bool failed = false;
    const auto data = co_await client().execute(
        path, QJsonObject{},
        [&failed](int code, const QString& message) {
            // Lives in the coroutine's frame, which the request's error handler may write to while
            // this coroutine is suspended.
            failed = true;
            LogUtils::w(QStringLiteral("本机登录设备注销异常: %1 %2").arg(code).arg(message));
        },
        {}, false);
    if (self) {
        clear();
    }
    // Success needs both a reply and no reported error.
    co_return data.has_value() && !failed;
}

}  // namespace vorlen
