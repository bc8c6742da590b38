/*
 * Runs the life of one QR panel: fetch a code, show it, then poll until a user arrives, the code
 * expires or the panel closes. App and WeChat answers are first brought into one common form, so
 * the rest of the flow is shared. Each polling cycle carries the generation number it began with,
 * and cancelTimer raises the counter, which makes timers and answers of older cycles do nothing.
 */
#include "account/qr_login_controller.h"

#include "account/scan_login_helper.h"
#include "account/wechat_login_helper.h"
#include "foundation/debounce.h"
#include "foundation/http/dio_manager.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

#include <QPointer>

namespace vorlen {

QrLoginController::QrLoginController(Kind kind, DioManager* client, QObject* parent)
    : QObject(parent), _kind(kind), _client(client) {}

QrLoginController::~QrLoginController() {
    dispose();
}

DioManager& QrLoginController::client() const {
    return _client ? *_client : DioManager::getInstance();
}

QByteArray QrLoginController::imageBytes(const QString& imageText) {
    // Without a comma the index is -1, so mid starts at 0 and the whole text is decoded.
    // "data:image/png;base64,AAAA" decodes only "AAAA".
    const qsizetype comma = imageText.lastIndexOf(u',');
    return QByteArray::fromBase64(imageText.mid(comma + 1).toLatin1());
}

QCoro::Task<std::optional<QrLoginController::Code>> QrLoginController::fetchCode() {
    if (_kind == Kind::app) {
        const std::optional<QRGenerate> g = co_await ScanLoginHelper::getScanCode(client());
        if (!g) {
            co_return std::nullopt;
        }
        co_return Code{g->qrcodeUrl, g->expireTtl, g->uniqueId};
    }
    const std::optional<WechatLoginQrCode> w = co_await WechatLoginHelper::getWechatCode(client());
    if (!w) {
        co_return std::nullopt;
    }
    co_return Code{w->url, w->expireSeconds, w->sceneStr};
}

QCoro::Task<> QrLoginController::start() {
    QPointer<QrLoginController> self(this);
    // The app QR asks up to three times in a row; the WeChat code once.
    const int attempts = _kind == Kind::app ? 3 : 1;
    std::optional<Code> code;
    for (int i = 0; i < attempts && !code; ++i) {
        code = co_await fetchCode();
        // The pointer is tested first, because _disposed may be read only while the controller
        // still exists.
        if (!self || _disposed) {
            co_return;
        }
    }
    if (!code) {
        ToastUtil::showWaringToast(QStringLiteral("获取二维码失败"));
        co_return;
    }
    applyCode(*code);
    pollingLoginStatus();
}

void QrLoginController::applyCode(const Code& code) {
    const QString image = code.image.value_or(QString());
    if (image != _qrImageText) {
        _qrImageText = image;
        Q_EMIT qrImageTextChanged();
    }
    // An answer without a lifetime counts as valid for 60 seconds.
    _expireSeconds = static_cast<int>(code.expire.value_or(kDefaultExpireSeconds));
    _uniqueId = code.id;
}

void QrLoginController::maskClicked() {
    const QString key =
        _kind == Kind::app ? QStringLiteral("refreshScanQrCode") : QStringLiteral("refreshQrCode");
    if (auto run = debouncerClick([this]() { (void)refreshQrCode(); }, key)) {
        (*run)();
    }
}

QCoro::Task<> QrLoginController::refreshQrCode() {
    // Ends the old cycle before the new code is requested, so a late answer for the old code
    // cannot act on the new one.
    cancelTimer();
    QPointer<QrLoginController> self(this);
    const std::optional<Code> code = co_await fetchCode();
    if (!self || _disposed) {
        co_return;
    }
    if (!code) {
        ToastUtil::showWaringToast(QStringLiteral("获取二维码失败"));
        co_return;
    }
    // The mask is lifted only once a new code is there; after a failed fetch it stays and can be
    // clicked again.
    setExpired(false);
    applyCode(*code);
    pollingLoginStatus();
}

void QrLoginController::pollingLoginStatus() {
    cancelTimer();
    // Must be read after cancelTimer, which raises the counter: a call made at 4 runs its cycle as
    // 5, and callbacks holding 4 are ignored.
    const int generation = _pollGeneration;
    _expireTimer =
        Clock::instance().schedule(static_cast<qint64>(_expireSeconds) * 1000, this, [this, generation]() {
            _expireTimer.reset();
            if (!isCurrent(generation)) {
                return;
            }
            // Stops the waiting poll and also voids a request still under way, so its answer
            // cannot sign in after the code has expired.
            cancelTimer();
            setExpired(true);
        });
    schedulePoll(generation);
}

void QrLoginController::schedulePoll(int generation) {
    _pollTimer = Clock::instance().schedule(kPollDelayMs, this, [this, generation]() {
        _pollTimer.reset();
        (void)pollOnce(generation);
    });
}

QCoro::Task<> QrLoginController::pollOnce(int generation) {
    if (!isCurrent(generation)) {
        co_return;
    }
    QPointer<QrLoginController> self(this);
    _pollOutstanding = true;
    QrPollResult result;
    if (_kind == Kind::app) {
        result = co_await ScanLoginHelper::getQRLoginStatus(client(), _uniqueId);
    } else {
        const QString scene = _uniqueId.value_or(QString());
        result = co_await WechatLoginHelper::getWechatLoginResult(client(), scene);
    }
    if (!self) {
        co_return;
    }
    _pollOutstanding = false;
    // Drops the answer itself if the cycle ended during the wait. Its signals can run code that
    // deletes this controller, hence the second check of self below.
    handle(generation, result);
    // A sign-in or binding may have closed the panel (and this controller) in the meantime.
    if (self && isCurrent(generation)) {
        schedulePoll(generation);
    }
}

void QrLoginController::handle(int generation, const QrPollResult& result) {
    if (!isCurrent(generation)) {
        return;
    }
    if (result.user) {
        // Cancelling before the signal also raises the generation, so pollOnce does not schedule
        // another round. Nothing here touches a member after the emit.
        cancelTimer();
        Q_EMIT signedIn(200, *result.user);
        return;
    }
    // Neither a user nor a refusal: the cycle stays current and pollOnce asks again. Refusal codes
    // not matched below, such as 500, have the same effect.
    if (!result.failCode) {
        return;
    }
    if (*result.failCode == kCodeExpired) {
        cancelTimer();
        setExpired(true);
    } else if (*result.failCode == kCodeStop) {
        cancelTimer();
        if (_kind == Kind::wechat) {
            // For WeChat the message text of this refusal is read as JSON. Text that is no object
            // gives an empty one, and the signal is still sent.
            const std::optional<QJsonValue> data = json::parse(result.failMessage.toUtf8());
            Q_EMIT bindingRequested(*result.failCode,
                                    data && data->isObject() ? data->toObject() : QJsonObject());
        }
    }
}

void QrLoginController::cancelTimer() {
    // A request already sent is not cancelled here, so the counter is what disarms its answer. It
    // rises even when no timer is set.
    ++_pollGeneration;
    if (_expireTimer) {
        Clock::instance().cancel(*_expireTimer);
        _expireTimer.reset();
    }
    if (_pollTimer) {
        Clock::instance().cancel(*_pollTimer);
        _pollTimer.reset();
    }
}

void QrLoginController::dispose() {
    if (_disposed) {
        return;
    }
    cancelTimer();
    _disposed = true;
}

void QrLoginController::setExpired(bool expired) {
    if (expired != _isExpired) {
        _isExpired = expired;
        Q_EMIT isExpiredChanged();
    }
}

}  // namespace vorlen
