#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace vorlen {

class AppNavigator;
class DioManager;
class LoginDeviceManager;
class SessionTeardown;
class UserInfoManager;

/// The window's sign-out: `exitLogin` logs out on the server (this device, else the user) and
/// then runs `cleanupAndGoLogin`, the local clean-up and the move to "/login". Both drop a
/// request while one runs or while the global login flag is set.
class SignOut final : public QObject {
    Q_OBJECT

public:
    SignOut(UserInfoManager& users, LoginDeviceManager& devices, DioManager& client, AppNavigator& navigator,
            SessionTeardown& teardown, QObject* parent = nullptr);

    /// The window's sign-out that the API client's session calls (nullptr when none yet).
    [[nodiscard]] static SignOut* current();
    static void setCurrent(SignOut* signOut);

    /// Signs out on "tokenInvalid" from now on (again after each sign-in: the clean-up removes
    /// every event-bus listener).
    void listenForInvalidToken();

    QCoro::Task<> exitLogin();
    void cleanupAndGoLogin();

    /// True while the sign-in page is in use (owned by the shell; set by the sign-in controller).
    static bool& globalLoginFlag();
    [[nodiscard]] bool isSigningOut() const { return _signingOut; }
    [[nodiscard]] bool isCleaningUp() const { return _cleaningUp; }

    static constexpr qint64 kSettleMs = 600;

private:
    QCoro::Task<> serverPart();
    void cleanupSteps();

    UserInfoManager& _users;
    LoginDeviceManager& _devices;
    DioManager& _client;
    AppNavigator& _navigator;
    SessionTeardown& _teardown;
    bool _signingOut = false;
    bool _cleaningUp = false;
};

}  // namespace vorlen
