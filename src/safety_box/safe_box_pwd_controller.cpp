/*
 * Runs the password page as a state machine: onInputComplete hands an entry to the handler of the
 * current purpose, and the handler reads _step to tell whether the digits are an old password, a
 * first entry, a confirmation or a check. start has to come first, since it fixes purpose and
 * first step from the arguments or from a status check. API calls are awaited, and the page may
 * vanish meanwhile, so handlers test a QPointer before touching members again. On success a host
 * callback takes over, chosen by where the page was opened.
 */
#include "safety_box/safe_box_pwd_controller.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include "foundation/key_value_store.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_notifier.h"
#include "safety_box/safety_box_apis.h"
#include "safety_box/safety_box_performance_tracker.h"

namespace vorlen::safety_box {

const QString SafeBoxPwdController::kStatusKeyPrefix = QStringLiteral("safetyBoxStatusStorageKey");

namespace {

const QString kKeepHint = QStringLiteral("您的私人保险柜，请牢记您的密码");
const QString kWrong = QStringLiteral("密码错误，请重新输入");

void showLoading() {
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->showLoading(QStringLiteral("加载中..."));
    }
}

void dismissLoading() {
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->dismiss();
    }
}

void toast(const QString& text) {
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->showToast(text, 2000, ToastPosition::Center);
    }
}

// Host callbacks are optional; calling an empty std::function would throw.
void call(const std::function<void()>& f) {
    if (f) {
        f();
    }
}

// Equal without an early exit, so the time of a comparison says nothing about the digits.
bool sameDigits(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Collects the differing bits of all positions: '3' against '5' adds 6, and no later match can
    // clear it. Only equal strings leave 0.
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= char16_t(a.at(i).unicode() ^ b.at(i).unicode());
    }
    return diff == 0;
}

}  // namespace

// The rows are indexed by the value of PwdStep, so a step added or moved in the enum needs the
// same change here: confirmPasswordError is 2 and takes the third row. The table is static, so the
// returned reference stays valid.
const PwdStepInfo& stepInfo(PwdStep step) {
    static const PwdStepInfo table[] = {
        {QStringLiteral("请设置密码"), kKeepHint, false, false},
        {QStringLiteral("请再次输入密码"), kKeepHint, false, false},
        {QStringLiteral("请重新输入密码"), QStringLiteral("与上次输入不一致，请重新输入"), true, false},
        {QStringLiteral("请输入旧密码"), QString(), false, true},
        {QStringLiteral("请输入新密码"), kKeepHint, false, false},
        {QStringLiteral("请输入旧密码"), kWrong, true, true},
        {QStringLiteral("请输入密码"), QString(), false, true},
        {QStringLiteral("请输入密码"), kWrong, true, true},
    };
    return table[int(step)];
}

SafeBoxPwdController::SafeBoxPwdController(std::optional<SafetyBoxPwdPageArgs> args,
                                           SafeBoxPwdControllerDeps deps, QObject* parent)
    : QObject(parent), _args(std::move(args)), _deps(std::move(deps)) {}

SafeBoxPwdController::~SafeBoxPwdController() {
    onClose();
}

// The destructor calls this again, so it must stand being repeated. _closed stops new entries, a
// late start, the rest of a status check and the delayed focus signal.
void SafeBoxPwdController::onClose() {
    _closed = true;
    _firstEntry.clear();
    _oldPassword.clear();
}

QString SafeBoxPwdController::statusKey() const {
    return kStatusKeyPrefix + (_deps.userId ? _deps.userId() : QString());
}

// False only means that nothing is known locally; checkStatus then asks the API.
bool SafeBoxPwdController::localStatus() const {
    return _deps.store && _deps.store->get(statusKey()).toBool(false);
}

void SafeBoxPwdController::start() {
    if (_closed) {
        return;
    }
    if (!_args) {
        checkStatus();
        return;
    }
    _smsCode = _args->smsCode;
    setPwdType(_args->pwdType);
    // The page shows a spinner while this is unset, so it is set for every purpose, even newPwd.
    // With arguments it says that the page is ready, not that a password exists.
    setHasPassword(true);
    initStep();
}

QCoro::Task<> SafeBoxPwdController::checkStatus() {
    QPointer<SafeBoxPwdController> self(this);
    if (localStatus()) {
        setHasPassword(true);
    } else {
        auto asking = _deps.apis->isOpenedSafetyBox();
        // The timer starts before the request is awaited, so the wait is the longer of the two,
        // not their sum: with a minimum of 1000 ms, a reply after 300 ms shows at 1000 and one
        // after 1500 ms at 1500.
        auto spinner = QCoro::sleepFor(std::chrono::milliseconds(_deps.minStatusMs));
        const bool has = co_await std::move(asking);
        co_await std::move(spinner);
        // self is tested first, because _closed is a member and cannot be read once the object is
        // gone.
        if (!self || _closed) {
            co_return;
        }
        // Only a positive answer is stored, so after a negative one the next page asks again.
        if (has && _deps.store) {
            _deps.store->put(statusKey(), true);
        }
        setHasPassword(has);
    }
    setPwdType(*_hasPassword ? PwdType::checkPwd : PwdType::newPwd);
    initStep();
}

void SafeBoxPwdController::initStep() {
    switch (_pwdType) {
        case PwdType::newPwd:
        case PwdType::forgetPwd:
            setStep(PwdStep::setPassword);
            break;
        case PwdType::checkPwd:
            setStep(PwdStep::inputPassword);
            break;
        case PwdType::changePwd:
            setStep(PwdStep::inputOldPassword);
            break;
    }
}

// Note encryption replaces only the keep hint; error hints and empty hints pass through unchanged.
QString SafeBoxPwdController::currentHintText() const {
    const QString hint = stepInfo(_step).hint;
    if (hint == kKeepHint && _args && _args->forNoteEncryption()) {
        return QStringLiteral("加密后，此笔记在首页展示上锁标识");
    }
    return hint;
}

// Needs arguments with isInSafetyBox explicitly false; a missing flag or missing arguments count
// as inside the box and give false.
bool SafeBoxPwdController::showsTitleBar() const {
    return _args && !_args->inSafetyBox() && !_args->forNoteEncryption();
}

QCoro::Task<> SafeBoxPwdController::onInputComplete(QString digits) {
    // One entry at a time: digits typed while a request is out are not a second entry.
    if (_busy || _closed) {
        co_return;
    }
    _busy = true;
    QPointer<SafeBoxPwdController> self(this);
    switch (_pwdType) {
        case PwdType::newPwd:
        case PwdType::forgetPwd: {
            auto handling = newPasswordInput(digits);
            co_await std::move(handling);
            break;
        }
        case PwdType::checkPwd: {
            auto handling = checkPasswordInput(digits);
            co_await std::move(handling);
            break;
        }
        case PwdType::changePwd: {
            auto handling = changePasswordInput(digits);
            co_await std::move(handling);
            break;
        }
    }
    // A host callback run by the handler may have destroyed the page, so the object is tested
    // before _busy is reset.
    if (self) {
        _busy = false;
    }
}

// Serves both a first password and a reset. The first entry is kept and the next must match it:
// 1234 followed by 1243 leads to confirmPasswordError, where later entries are still compared with
// 1234.
QCoro::Task<> SafeBoxPwdController::newPasswordInput(QString digits) {
    if (_step == PwdStep::setPassword) {
        _firstEntry = digits;
        setStep(PwdStep::confirmPassword);
        co_return;
    }
    if (_step != PwdStep::confirmPassword && _step != PwdStep::confirmPasswordError) {
        co_return;
    }
    if (!sameDigits(digits, _firstEntry)) {
        setStep(PwdStep::confirmPasswordError);
        co_return;
    }
    QPointer<SafeBoxPwdController> self(this);
    // The SMS code goes along only for a reset; its presence also suppresses the success event
    // below.
    const std::optional<QString> code = _pwdType == PwdType::forgetPwd ? _smsCode : std::nullopt;
    showLoading();
    auto upsert = _deps.apis->setOrChangePassword(_firstEntry, std::nullopt, code);
    const bool ok = co_await std::move(upsert);
    // Uses no member, so it can run before the check of self, and the spinner goes away even if
    // the page is gone.
    dismissLoading();
    // On failure the step and the first entry stay, so the confirmation can be typed again.
    if (!self || !ok) {
        co_return;
    }
    _firstEntry.clear();
    if (!code) {
        SendPointManager::sendPointActionType(PointActionType::setSafetyBoxPwdSuccess);
    }
    if (_args && _args->forNoteEncryption()) {
        if (_deps.host.closeDialog) {
            _deps.host.closeDialog(true);
        }
    } else if (!_args || _args->inSafetyBox()) {
        call(_deps.host.openBox);
    } else {
        toast(QStringLiteral("操作成功，请前往发现-保险柜使用"));
        // Both values are taken out before closePage, which may destroy this controller along with
        // _deps; afterwards only locals are used.
        const bool reset = _pwdType == PwdType::forgetPwd;
        const std::function<void()> relock = _deps.host.relockBox;
        call(_deps.host.closePage);
        if (reset) {
            call(relock);
        }
    }
}

QCoro::Task<> SafeBoxPwdController::checkPasswordInput(QString digits) {
    if (_step != PwdStep::inputPassword && _step != PwdStep::inputPasswordError) {
        co_return;
    }
    const bool encryption = _args && _args->forNoteEncryption();
    if (!encryption) {
        SafetyBoxPerformanceTracker::start();
    }
    QPointer<SafeBoxPwdController> self(this);
    showLoading();
    auto checking = _deps.apis->checkPassword(digits);
    const bool ok = co_await std::move(checking);
    SafetyBoxPerformanceTracker::mark(
        QStringLiteral("密码校验完成"),
        QStringLiteral("result=") + (ok ? QStringLiteral("true") : QStringLiteral("false")));
    dismissLoading();
    if (!self) {
        co_return;
    }
    if (!ok) {
        SafetyBoxPerformanceTracker::cancel(QStringLiteral("密码校验失败"));
        setStep(PwdStep::inputPasswordError);
        co_return;
    }
    SendPointManager::sendPointActionType(PointActionType::inputSafetyBoxSuccess);
    if (encryption) {
        if (_deps.host.closeDialog) {
            _deps.host.closeDialog(true);
        }
    } else {
        SafetyBoxPerformanceTracker::mark(QStringLiteral("开始切换保险柜页面"));
        call(_deps.host.openBox);
    }
}

// Takes three entries in turn: the old password, which must pass the check before a new one is
// asked for, then the new one and its repetition. Each call handles one entry, and _step tells
// which.
QCoro::Task<> SafeBoxPwdController::changePasswordInput(QString digits) {
    QPointer<SafeBoxPwdController> self(this);
    if (_step == PwdStep::inputOldPassword || _step == PwdStep::inputOldPasswordError) {
        showLoading();
        auto checking = _deps.apis->checkPassword(digits);
        const bool ok = co_await std::move(checking);
        dismissLoading();
        if (!self) {
            co_return;
        }
        if (ok) {
            // Kept because setOrChangePassword needs the old password again, two entries later.
            _oldPassword = digits;
            setStep(PwdStep::inputNewPassword);
        } else {
            setStep(PwdStep::inputOldPasswordError);
        }
        co_return;
    }
    if (_step == PwdStep::inputNewPassword) {
        _firstEntry = digits;
        setStep(PwdStep::confirmPassword);
        co_return;
    }
    if (_step != PwdStep::confirmPassword && _step != PwdStep::confirmPasswordError) {
        co_return;
    }
    if (!sameDigits(digits, _firstEntry)) {
        setStep(PwdStep::confirmPasswordError);
        co_return;
    }
    showLoading();
    auto upsert = _deps.apis->setOrChangePassword(_firstEntry, _oldPassword);
    const bool ok = co_await std::move(upsert);
    dismissLoading();
    if (!self || !ok) {
        co_return;
    }
    _firstEntry.clear();
    _oldPassword.clear();
    if (!_args || _args->inSafetyBox()) {
        call(_deps.host.openBox);
        co_return;
    }
    toast(QStringLiteral("操作成功，请前往发现-保险柜使用"));
    const std::function<void()> relock = _deps.host.relockBox;
    call(_deps.host.closePage);
    call(relock);
}

// The note dialog offers no reset of its own: it closes with false and a toast names the way.
// Otherwise the box pushes the next page and the settings replace this one.
void SafeBoxPwdController::onForgetPwdTap() {
    if (_args && _args->forNoteEncryption()) {
        if (_deps.host.closeDialog) {
            _deps.host.closeDialog(false);
        }
        toast(QStringLiteral("请前往发现-保险柜-忘记密码进行重置"));
    } else if (!_args || _args->inSafetyBox()) {
        call(_deps.host.pushForgot);
    } else {
        call(_deps.host.replaceWithForgot);
    }
    SendPointManager::sendPointActionType(PointActionType::clickSafetyBoxForgotPwd);
}

void SafeBoxPwdController::onAppPageChanged(int index) {
    if (index != 1 || _closed) {
        return;
    }
    Q_EMIT focusWanted(false);
    QPointer<SafeBoxPwdController> self(this);
    // With this as context the timer dies with the controller; the test of _closed covers a page
    // that is closed but not yet destroyed.
    QTimer::singleShot(200, this, [self] {
        if (self && !self->_closed) {
            Q_EMIT self->focusWanted(true);
        }
    });
}

void SafeBoxPwdController::setStep(PwdStep step) {
    // A repeated error step still tells the page: it empties the boxes for the next entry.
    _step = step;
    Q_EMIT stepChanged();
}

void SafeBoxPwdController::setPwdType(PwdType type) {
    if (_pwdType == type) {
        return;
    }
    _pwdType = type;
    Q_EMIT pwdTypeChanged();
}

void SafeBoxPwdController::setHasPassword(bool has) {
    // An unset optional differs from false, so the first answer is signalled even when it is
    // false.
    if (_hasPassword == has) {
        return;
    }
    _hasPassword = has;
    Q_EMIT hasPasswordChanged();
}

}  // namespace vorlen::safety_box
