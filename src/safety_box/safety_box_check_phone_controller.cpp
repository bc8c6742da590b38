/*
 * Guides the user from requesting an SMS code to having it accepted. A successful send starts the
 * countdown, and tick() counts it down and then offers a resend. A code can be checked only while
 * the countdown runs, and an accepted one goes to the `verified` callback. The sending and
 * checking coroutines may outlast the controller, so they test a QPointer before touching members
 * again.
 */
#include "safety_box/safety_box_check_phone_controller.h"

#include <QPointer>

#include "foundation/toast_notifier.h"
#include "safety_box/safety_box_apis.h"

namespace vorlen::safety_box {

namespace {

void toast(const QString& text) {
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->showToast(text, 2000, ToastPosition::Center);
    }
}

}  // namespace

SafetyBoxCheckPhoneController::SafetyBoxCheckPhoneController(bool isInSafetyBox, SafetyBoxCheckPhoneDeps deps,
                                                             QObject* parent)
    : QObject(parent), _isInSafetyBox(isInSafetyBox), _deps(std::move(deps)) {
    _timer.setInterval(_deps.tickMs);
    connect(&_timer, &QTimer::timeout, this, &SafetyBoxCheckPhoneController::tick);
}

SafetyBoxCheckPhoneController::~SafetyBoxCheckPhoneController() {
    cancelTimer();
}

QString SafetyBoxCheckPhoneController::sendButtonText() const {
    // Counting wins over the first-send flag: "59 s" while running, and the resend text only after
    // a countdown has run out.
    if (_isCounting) {
        return QString::number(_countdown) + QStringLiteral(" s");
    }
    return _isFirstSend ? QStringLiteral("获取验证码") : QStringLiteral("重新发送");
}

// Keeps characters 1 to 3 and everything from the eighth on: "12345678901" becomes "123****8901",
// and "12345" becomes "123****".
QString SafetyBoxCheckPhoneController::maskPhone(const QString& phone) {
    // Shorter numbers hide what lies from the fourth character on.
    if (phone.size() <= 3) {
        return phone;
    }
    return phone.left(3) + QStringLiteral("****") + phone.mid(7);
}

QString SafetyBoxCheckPhoneController::phoneLine() const {
    // Asks the source each time, unlike phone(), which keeps its first answer.
    const std::optional<QString> number = _deps.phone ? _deps.phone() : std::nullopt;
    return QStringLiteral("APP绑定的手机号:") + (number ? maskPhone(*number) : QString());
}

std::optional<QString> SafetyBoxCheckPhoneController::phone() {
    // The outer optional records that the source was asked, the inner one its answer. A none is
    // therefore kept as well, and sending and checking use the same number.
    if (!_phone) {
        std::optional<QString> number = _deps.phone ? _deps.phone() : std::nullopt;
        if (number && number->isEmpty()) {
            number.reset();
        }
        _phone = number;
    }
    return *_phone;
}

QCoro::Task<> SafetyBoxCheckPhoneController::getVerificationCode() {
    if (_isCounting) {
        co_return;
    }
    const std::optional<QString> number = phone();
    if (!number) {
        if (ToastNotifier* toasts = ToastNotifier::instance()) {
            toasts->showErrorMessage(QStringLiteral("获取用户信息失败"));
        }
        co_return;
    }
    QPointer<SafetyBoxCheckPhoneController> self(this);
    auto sending = _deps.apis->sendSmsCode(*number);
    const bool sent = co_await std::move(sending);
    if (!self || !sent) {
        co_return;
    }
    // The countdown is set before the counting flag, so a listener to isCountingChanged already
    // reads 60.
    _timer.stop();
    setCountdown(kCountdownSeconds);
    setCounting(true);
    _timer.start();
    toast(QStringLiteral("验证码已发送"));
}

QCoro::Task<> SafetyBoxCheckPhoneController::onCheckTap() {
    if (!_isCounting) {
        toast(QStringLiteral("请先获取验证码"));
        co_return;
    }
    if (_code.size() < kCodeLength) {
        co_return;
    }
    const std::optional<QString> number = phone();
    if (!number) {
        co_return;
    }
    QPointer<SafetyBoxCheckPhoneController> self(this);
    // The input may change during the await; the copy ensures that `verified` gets the code the
    // server checked.
    const QString code = _code;
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->showLoading(QStringLiteral("加载中..."));
    }
    auto checking = _deps.apis->checkSmsCode(*number, code);
    const bool ok = co_await std::move(checking);
    // Dismissed before `self` is tested, so the loading sign goes away even if the page has closed
    // meanwhile.
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->dismiss();
    }
    if (self && ok && _deps.verified) {
        _deps.verified(code);
    }
}

void SafetyBoxCheckPhoneController::noFindVerificationCode() {
    if (_deps.contactUs) {
        _deps.contactUs();
    }
}

void SafetyBoxCheckPhoneController::cancelTimer() {
    // Only the ticking stops; the counting flag and the remaining seconds keep their values.
    _timer.stop();
}

void SafetyBoxCheckPhoneController::tick() {
    setCountdown(_countdown - 1);
    if (_countdown <= 0) {
        _timer.stop();
        // The first-send flag drops before counting ends, so the button text read on
        // isCountingChanged is already the resend one. The countdown then returns to 60 for the
        // next round.
        setFirstSend(false);
        setCounting(false);
        setCountdown(kCountdownSeconds);
    }
}

void SafetyBoxCheckPhoneController::setCounting(bool on) {
    if (_isCounting != on) {
        _isCounting = on;
        Q_EMIT isCountingChanged();
    }
}

void SafetyBoxCheckPhoneController::setFirstSend(bool first) {
    if (_isFirstSend != first) {
        _isFirstSend = first;
        Q_EMIT isFirstSendChanged();
    }
}

void SafetyBoxCheckPhoneController::setCountdown(int seconds) {
    if (_countdown != seconds) {
        _countdown = seconds;
        Q_EMIT countdownChanged();
    }
}

}  // namespace vorlen::safety_box
