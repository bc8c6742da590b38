/*
 * Takes the sign-in window from a typed phone and code to a stored user and the home page. Field
 * edits pass through the setters, which recompute whether submitting is allowed, and an accepted
 * code request starts a one-second countdown that blocks further requests. Phone login and WeChat
 * binding both end in saveInfoAndJumpToMainPage, which stores the user before device registration
 * starts. Code that waits for the server holds a QPointer to the controller, because the window
 * can close before the answer arrives.
 */
#include "account/login_page_controller.h"

#include "account/aes_auth_code_model.h"
#include "account/device_info_source.h"
#include "account/login_device_manager.h"
#include "account/new_user_info.h"
#include "account/session_teardown.h"
#include "account/sign_in_host.h"
#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "account/wechat_login_helper.h"
#include "foundation/app_storage_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/data_paths.h"
#include "foundation/debounce.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace vorlen {

namespace {

const QString kWrongPhone = QStringLiteral("请填写正确手机号");
// Shown when the request cannot be encrypted and when the server refuses without a message of its
// own.
const QString kServiceError = QStringLiteral("服务异常请稍后再试");

}  // namespace

LoginPageController::LoginPageController(LoginPageDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

LoginPageController::~LoginPageController() {
    cancelTimer();
}

// The shared instance is looked up on each call, not kept, so an instance replaced later is picked
// up. The three accessors below follow the same rule.
UserInfoManager& LoginPageController::users() const {
    return _deps.users ? *_deps.users : UserInfoManager::instance();
}

LoginDeviceManager& LoginPageController::devices() const {
    return _deps.devices ? *_deps.devices : LoginDeviceManager::instance();
}

DioManager& LoginPageController::client() const {
    return _deps.client ? *_deps.client : DioManager::getInstance();
}

KeyValueStore& LoginPageController::store() const {
    return _deps.store ? *_deps.store : AppStorageUtil::store();
}

void LoginPageController::onInit() {
    if (_deps.host) {
        _deps.host->clearImportTasks();
    }
    // Stays raised while the user is signing in; saveInfoAndJumpToMainPage lowers it again.
    SignOut::globalLoginFlag() = true;
    setPhone(store().getString(kPhoneKey));
}

void LoginPageController::onReady() {
    const QString dir = DataPaths::dataDir();
    // mkpath also succeeds when the folder already exists, so only a real failure is logged.
    // Sign-in goes on either way.
    if (!QDir().mkpath(dir)) {
        LogUtils::e(QStringLiteral("创建数据目录失败 ") + dir);
    }
}

void LoginPageController::onClose() {
    cancelTimer();
}

QString LoginPageController::sendButtonText() const {
    // While a code is out, the text is the remaining time, such as "59 s"; afterwards _isFirstSend
    // chooses between the first-send and the resend wording.
    if (_isCodeSent) {
        return QString::number(_countdown) + QStringLiteral(" s");
    }
    return _isFirstSend ? QStringLiteral("获取验证码") : QStringLiteral("重新发送");
}

void LoginPageController::setPhone(const QString& phone) {
    if (phone != _phone) {
        _phone = phone;
        Q_EMIT phoneChanged();
    }
    // Runs even when the text is unchanged, because the code may have been cleared since the last
    // check. toggleLogin relies on this.
    verificationCodeChange();
}

void LoginPageController::setCode(const QString& code) {
    if (code != _code) {
        _code = code;
        Q_EMIT codeChanged();
    }
    verificationCodeChange();
}

void LoginPageController::verificationCodeChange() {
    // The code counts without surrounding spaces, so " 1234" has the required four characters. The
    // signal goes out only when the result flips, not on each keystroke.
    const bool can = _code.trimmed().size() == 4 && checkPhone();
    if (can != _canSubmit) {
        _canSubmit = can;
        Q_EMIT canSubmitChanged();
    }
}

bool LoginPageController::isPhoneNumber(const QString& text) {
    // Accepts eleven digits: a 1, then 3 to 9, then nine more. A number starting with 12 or one
    // with ten digits fails. The pattern is static, so it is built once.
    static const QRegularExpression re(QStringLiteral("^1[3-9]\\d{9}$"));
    return re.match(text).hasMatch();
}

bool LoginPageController::checkPhone() const {
    return isPhoneNumber(_phone);
}

void LoginPageController::sendCodeClicked() {
    // debouncerClick yields nothing to run when the click falls inside the guard time, and the
    // click is then dropped. The discarded task still runs to its end, since a QCoro task does not
    // depend on its handle.
    if (auto run = debouncerClick([this]() { (void)getVerificationCode(); },
                                  QStringLiteral("getVerificationCode"))) {
        (*run)();
    }
}

QCoro::Task<> LoginPageController::getVerificationCode() {
    co_await requestCode();
}

QCoro::Task<> LoginPageController::getBindPhoneVerificationCode() {
    co_await requestCode();
}

QCoro::Task<> LoginPageController::requestCode() {
    // A countdown in progress means a code was already sent, so the call ends without a message.
    if (_isCodeSent) {
        co_return;
    }
    if (!checkPhone()) {
        ToastUtil::showWaringToast(kWrongPhone);
        co_return;
    }
    // The phone leaves only in encrypted form. Without a usable key there is no body, and nothing
    // is sent.
    const std::optional<QJsonObject> body = AesAuthCodeModel::from(_phone).toAesJson(_deps.serverPublicKey);
    if (!body) {
        LogUtils::e(QStringLiteral("验证码请求无法加密：缺少服务端公钥"));
        ToastUtil::showWaringToast(kServiceError);
        co_return;
    }
    // The controller may be destroyed during the wait; from there on, members may be touched only
    // after this pointer has been checked.
    QPointer<LoginPageController> self(this);
    const Endpoint e = endpoint(VLApi::sendAesSmsCode);
    const std::optional<QJsonValue> payload = QJsonValue(*body);
    const QUrlQuery query;
    const RequestOptions options;
    DioManager* c = &client();
    const APIResponse<> r = co_await VlApiExt::request(e, payload, query, options, c);
    if (!self) {
        co_return;
    }
    if (r.code == 200 || r.status) {
        // The countdown starts from the present _countdown, which is 60 at first and again after a
        // full run. _isFirstSend is left alone here and turns false when the countdown ends.
        setSendState(true, _isFirstSend, _countdown);
        startTimer();
        Q_EMIT focusCodeRequested();
        co_return;
    }
    ToastUtil::showWaringToast(r.msg.isEmpty() ? kServiceError : r.msg);
}

void LoginPageController::setSendState(bool sent, bool first, int countdown) {
    // The three values share one change signal, so they are set together and announced once; an
    // identical state stays silent.
    if (sent == _isCodeSent && first == _isFirstSend && countdown == _countdown) {
        return;
    }
    _isCodeSent = sent;
    _isFirstSend = first;
    _countdown = countdown;
    Q_EMIT sendStateChanged();
}

void LoginPageController::startTimer() {
    // Cancelling first keeps a single chain of ticks; two chains would count down at double speed.
    cancelTimer();
    _countdownTimer = Clock::instance().schedule(1000, this, [this]() { tick(); });
}

void LoginPageController::tick() {
    // The timer has just fired, so its id is spent and must be forgotten before cancelTimer could
    // use it. Each tick arms the next one.
    _countdownTimer.reset();
    const int left = _countdown - 1;
    // From 2 a tick shows 1; from 1 it reaches 0, which is never shown: the state returns to 60
    // with the button unlocked and worded as a resend.
    if (left <= 0) {
        setSendState(false, false, kCountdownSeconds);
        return;
    }
    setSendState(_isCodeSent, _isFirstSend, left);
    _countdownTimer = Clock::instance().schedule(1000, this, [this]() { tick(); });
}

void LoginPageController::cancelTimer() {
    if (_countdownTimer) {
        Clock::instance().cancel(*_countdownTimer);
        _countdownTimer.reset();
    }
}

QString LoginPageController::dpiText(int width, int height, int pixelRatio) {
    // Each arg call fills the lowest marker left, and the last percent sign has no digit after it,
    // so it stays as text. The ratio is a whole number: 2 gives "200%".
    return QStringLiteral("%1-%2*%3%").arg(width).arg(height).arg(pixelRatio * 100);
}

QJsonObject LoginPageController::loginParams(const QString& phone, const QString& code) const {
    // The values the shell recorded at start-up; an injected device source gives its own OS text.
    const StartUpDeviceFacts& facts = StartUpDeviceFacts::current();
    const QString os = _deps.device ? _deps.device->osVersion() : facts.osVersion;
    return QJsonObject{
        {QStringLiteral("Source"), QString()},
        {QStringLiteral("dpi"), dpiText(facts.screenWidth, facts.screenHeight, facts.pixelRatio)},
        {QStringLiteral("os_version"), os},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("sms_code"), code}};
}

QCoro::Task<> LoginPageController::login() {
    if (!_canSubmit) {
        co_return;
    }
    if (!checkPhone()) {
        ToastUtil::showWaringToast(kWrongPhone);
        co_return;
    }
    if (_code.size() < 4) {
        co_return;
    }
    QPointer<LoginPageController> self(this);
    // The body is built before the wait, so later edits to the fields do not alter the request.
    const QJsonObject body = loginParams(_phone, _code);
    const QString url = Environment::instance().serverHost() + QStringLiteral("/v1/user/phone/login");
    const FailCallback fail = [](int, const QString& message) { ToastUtil::showWaringToast(message); };
    const std::optional<QJsonValue> data = co_await client().postFormThen(url, body, fail, true);
    // Refusals are shown through the fail callback, so an absent answer ends here without a second
    // message.
    if (!self || !data) {
        co_return;
    }
    const std::optional<NewUserInfo> answer = NewUserInfo::fromJson(*data);
    // An answer can be well formed and still lack its user. Nothing has been stored at this point,
    // so the window stays usable for another try.
    if (!answer || !answer->user) {
        ToastUtil::showWaringToast(QStringLiteral("用户信息获取失败"));
        co_return;
    }
    saveInfoAndJumpToMainPage(*answer->user);
}

void LoginPageController::saveInfoAndJumpToMainPage(const UserInfo& user) {
    // Must come before registerCurrentDevice, which keeps its uid under a key made from the user
    // id.
    users().saveUserInfo(user);
    store().put(kPhoneKey, _phone);
    store().put(kUserIdKey, user.userId().value_or(QString()));
    (void)devices().registerCurrentDevice();
    if (_deps.fetchUserConfig) {
        _deps.fetchUserConfig();
    } else {
        (void)UserConfigManager::instance().fetchUserConfig();
    }
    if (_deps.host) {
        _deps.host->dismissToolTips();
    }
    if (_deps.navigator) {
        _deps.navigator->replaceAll(QStringLiteral("/home"));
    }
    // Without this the countdown would go on ticking after the sign-in is complete.
    cancelTimer();
    SignOut::globalLoginFlag() = false;
    // Sent last, so listeners find the user stored and the login flag already lowered.
    Q_EMIT signedIn();
}

void LoginPageController::setLoginMode(LoginMode mode) {
    if (mode != _loginMode) {
        _loginMode = mode;
        Q_EMIT loginModeChanged();
    }
}

void LoginPageController::toggleLogin(LoginMode mode) {
    // The code is emptied before setPhone runs, so the recheck inside setPhone sees no code and
    // switches submitting off.
    clearInput();
    setPhone(store().getString(kPhoneKey));
    setLoginMode(mode);
}

void LoginPageController::clearInput() {
    if (!_code.isEmpty()) {
        _code.clear();
        Q_EMIT codeChanged();
    }
    // A running countdown keeps running; only the send state returns to its start.
    setSendState(false, true, _countdown);
}

void LoginPageController::noFindVerificationCode() {
    if (_deps.host) {
        _deps.host->showContactUs();
    }
}

void LoginPageController::wechatLoginBindPhone(const QString& unionid) {
    // Stored before the mode changes, so whoever reacts to loginModeChanged can already read it.
    // bindPhone sends it later with the phone and code.
    _unionid = unionid;
    clearInput();
    setLoginMode(LoginMode::bindPhone);
}

QCoro::Task<> LoginPageController::bindPhone() {
    QPointer<LoginPageController> self(this);
    // Copies the three values before the wait. From the returned user on, binding follows the same
    // path as a phone login.
    const ApiBindPhoneParams params{_code, _phone, _unionid};
    const std::function<void(const QString&)> fail = [](const QString& message) {
        ToastUtil::showWaringToast(message);
    };
    const std::optional<UserInfo> user = co_await WechatLoginHelper::bindPhone(client(), params, fail);
    if (!self || !user) {
        co_return;
    }
    saveInfoAndJumpToMainPage(*user);
}

void LoginPageController::backBindPhone() {
    // Returns to the phone form, not to the WeChat code; the typed phone and the unionid are kept.
    setLoginMode(LoginMode::tel);
}

}  // namespace vorlen
