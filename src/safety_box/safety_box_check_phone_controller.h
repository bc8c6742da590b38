#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen::safety_box {

class SafetyBoxApis;

struct SafetyBoxCheckPhoneDeps {
    SafetyBoxApis* apis = nullptr;
    /// The bound phone number of the signed-in user; none when unknown.
    std::function<std::optional<QString>()> phone;
    /// A checked code: the password page opens to reset the password with it.
    std::function<void(const QString& code)> verified;
    /// The contact dialog ("收不到验证码？").
    std::function<void()> contactUs;
    int tickMs = 1000;
};

/// The phone check of a forgotten password: the SMS code request with its 60 s countdown and the
/// code check, after which the password page resets the password with the code.
class SafetyBoxCheckPhoneController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCounting READ isCounting NOTIFY isCountingChanged)
    Q_PROPERTY(bool isFirstSend READ isFirstSend NOTIFY isFirstSendChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)

public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kCodeLength = 4;

    SafetyBoxCheckPhoneController(bool isInSafetyBox, SafetyBoxCheckPhoneDeps deps,
                                  QObject* parent = nullptr);
    ~SafetyBoxCheckPhoneController() override;

    [[nodiscard]] bool isInSafetyBox() const { return _isInSafetyBox; }
    [[nodiscard]] bool isCounting() const { return _isCounting; }
    [[nodiscard]] bool isFirstSend() const { return _isFirstSend; }
    [[nodiscard]] int countdown() const { return _countdown; }
    /// The send button's text.
    [[nodiscard]] QString sendButtonText() const;
    /// "APP绑定的手机号:" with the middle four digits hidden.
    [[nodiscard]] QString phoneLine() const;
    [[nodiscard]] static QString maskPhone(const QString& phone);

    void setCode(const QString& code) { _code = code; }
    QCoro::Task<> getVerificationCode();
    QCoro::Task<> onCheckTap();
    void noFindVerificationCode();
    void cancelTimer();

Q_SIGNALS:
    void isCountingChanged();
    void isFirstSendChanged();
    void countdownChanged();

private:
    void tick();
    void setCounting(bool on);
    void setFirstSend(bool first);
    void setCountdown(int seconds);
    [[nodiscard]] std::optional<QString> phone();

    bool _isInSafetyBox = true;
    SafetyBoxCheckPhoneDeps _deps;
    bool _isCounting = false;
    bool _isFirstSend = true;
    int _countdown = kCountdownSeconds;
    QString _code;
    QTimer _timer;
    std::optional<std::optional<QString>> _phone;
};

}  // namespace vorlen::safety_box
