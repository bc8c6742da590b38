#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vorlen {

class DeviceInfoSource;
class DioManager;
class KeyValueStore;
class UserInfoManager;

/// Registers this computer as one of the user's login devices, keeps the uid the server
/// assigns under "login_device_uid_" + user id, and logs the device out again.
class LoginDeviceManager final : public QObject {
    Q_OBJECT

public:
    /// Null arguments mean the window's shared instances.
    LoginDeviceManager(UserInfoManager* users = nullptr, DioManager* client = nullptr,
                       KeyValueStore* store = nullptr, const DeviceInfoSource* device = nullptr,
                       QObject* parent = nullptr);
    ~LoginDeviceManager() override;

    [[nodiscard]] static LoginDeviceManager& instance();
    static void setInstance(LoginDeviceManager* manager);

    /// Registers when a token exists and no uid is stored, and waits for it.
    QCoro::Task<> start();
    /// The same test, without waiting.
    void onResume();
    /// Registers now, or joins the registration already running. The uid, or none.
    QCoro::Task<std::optional<QString>> registerCurrentDevice();
    [[nodiscard]] std::optional<QString> currentDeviceUid() const;
    /// True only when the server accepted the logout; the stored uid is removed in every case.
    QCoro::Task<bool> logoutCurrentDevice();
    /// Removes the stored uid of the current user.
    void clear();

    [[nodiscard]] QString storageKey() const;
    [[nodiscard]] bool isRegistering() const { return _running != nullptr; }

Q_SIGNALS:
    /// A registration ended (uid or empty).
    void registrationFinished(const QString& uid);

private:
    struct Running;
    [[nodiscard]] bool needsRegistration() const;
    QCoro::Task<> runRegistration(std::shared_ptr<Running> running);
    QCoro::Task<std::optional<QString>> doRegister();
    [[nodiscard]] UserInfoManager& users() const;
    [[nodiscard]] DioManager& client() const;
    [[nodiscard]] KeyValueStore& store() const;

    UserInfoManager* _users = nullptr;
    DioManager* _client = nullptr;
    KeyValueStore* _store = nullptr;
    const DeviceInfoSource* _device = nullptr;
    std::shared_ptr<Running> _running;
};

}  // namespace vorlen
