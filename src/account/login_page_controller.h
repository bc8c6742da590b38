#pragma once

#include "account/user_info.h"
#include "foundation/clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

class AppNavigator;
class DioManager;
class KeyValueStore;
class LoginDeviceManager;
class SignInHost;
class UserInfoManager;
class DeviceInfoSource;

/// What the sign-in controller works with; null members mean the window's shared instances.
struct LoginPageDeps {
    AppNavigator* navigator = nullptr;  // required
    SignInHost* host = nullptr;
    UserInfoManager* users = nullptr;
    LoginDeviceManager* devices = nullptr;
    DioManager* client = nullptr;
    KeyValueStore* store = nullptr;
    const DeviceInfoSource* device = nullptr;
    /// Starts the user configuration fetch; empty means the shared configuration manager.
    std::function<void()> fetchUserConfig;
    /// The server's public key for the captcha parameter; empty means the configured one.
    QByteArray serverPublicKey;
};

/// The state of the sign-in window: the method shown, the phone and SMS-code inputs, the
/// resend countdown and the one step that completes a sign-in of any method.
class LoginPageController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCodeSent READ isCodeSent NOTIFY sendStateChanged)
    Q_PROPERTY(bool isFirstSend READ isFirstSend NOTIFY sendStateChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY sendStateChanged)
    Q_PROPERTY(QString sendButtonText READ sendButtonText NOTIFY sendStateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(LoginMode loginMode READ loginMode NOTIFY loginModeChanged)

public:
    enum class LoginMode { tel, weChat, QRscan, bindPhone };
    Q_ENUM(LoginMode)

    static constexpr int kCountdownSeconds = 60;
    static inline const QString kPhoneKey = QStringLiteral("userPhone");
    static inline const QString kUserIdKey = QStringLiteral("userId");

    explicit LoginPageController(LoginPageDeps deps, QObject* parent = nullptr);
    ~LoginPageController() override;

    /// Route entered: clears import tasks, sets the global login flag, pre-fills the phone.
    void onInit();
    /// Makes sure the data folder exists.
    void onReady();
    void onClose();

    [[nodiscard]] bool isCodeSent() const { return _isCodeSent; }
    [[nodiscard]] bool isFirstSend() const { return _isFirstSend; }
    [[nodiscard]] int countdown() const { return _countdown; }
    [[nodiscard]] QString sendButtonText() const;
    [[nodiscard]] bool canSubmit() const { return _canSubmit; }
    [[nodiscard]] QString phone() const { return _phone; }
    [[nodiscard]] QString code() const { return _code; }
    [[nodiscard]] LoginMode loginMode() const { return _loginMode; }
    [[nodiscard]] QString unionid() const { return _unionid; }
    [[nodiscard]] bool isCountingDown() const { return _countdownTimer.has_value(); }

    /// Field edits; each recomputes `canSubmit`.
    void setPhone(const QString& phone);
    void setCode(const QString& code);
    void verificationCodeChange();

    [[nodiscard]] bool checkPhone() const;
    [[nodiscard]] static bool isPhoneNumber(const QString& text);

    /// The send button: `getVerificationCode` through the 1 s click guard.
    void sendCodeClicked();
    QCoro::Task<> getVerificationCode();
    QCoro::Task<> login();
    /// Stores the user, the phone and the user id, starts device registration and the
    /// configuration fetch without waiting, and opens "/home".
    void saveInfoAndJumpToMainPage(const UserInfo& user);
    void toggleLogin(LoginMode mode);
    void clearInput();
    void cancelTimer();
    void noFindVerificationCode();

    // WeChat binding.
    void wechatLoginBindPhone(const QString& unionid);
    QCoro::Task<> getBindPhoneVerificationCode();
    QCoro::Task<> bindPhone();
    void backBindPhone();

    /// "1920-1080*100%" from the display's size and pixel ratio.
    [[nodiscard]] static QString dpiText(int width, int height, int pixelRatio);
    /// The phone-login body for the current display and OS.
    [[nodiscard]] QJsonObject loginParams(const QString& phone, const QString& code) const;

Q_SIGNALS:
    void sendStateChanged();
    void canSubmitChanged();
    void phoneChanged();
    void codeChanged();
    void loginModeChanged();
    /// The code field should take the focus (after a code was sent).
    void focusCodeRequested();
    void signedIn();

private:
    QCoro::Task<> requestCode();
    void startTimer();
    void tick();
    void setSendState(bool sent, bool first, int countdown);
    void setLoginMode(LoginMode mode);
    [[nodiscard]] UserInfoManager& users() const;
    [[nodiscard]] LoginDeviceManager& devices() const;
    [[nodiscard]] DioManager& client() const;
    [[nodiscard]] KeyValueStore& store() const;

    LoginPageDeps _deps;
    bool _isCodeSent = false;
    bool _isFirstSend = true;
    int _countdown = kCountdownSeconds;
    std::optional<Clock::TimerId> _countdownTimer;
    bool _canSubmit = false;
    QString _phone;
    QString _code;
    LoginMode _loginMode = LoginMode::QRscan;
    QString _unionid;
};

}  // namespace vorlen
