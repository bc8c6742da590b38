/*
 * Sends the vault requests to the server and boils each answer down to a bool or an optional
 * string. The password and code calls run through postCommon, which posts the body and lets
 * commonResult judge the answer. The status and secret calls read the "data" object themselves.
 * Every path parses the body through bodyOf, so wrongly shaped JSON ends as an empty object and
 * not as an error.
 */
#include "safety_box/safety_box_apis.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "account/aes_auth_code_model.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/toast_notifier.h"

namespace vorlen::safety_box {

namespace {

const QString kNetworkError = QStringLiteral("网络错误");

void toast(const QString& text) {
    if (ToastNotifier* toasts = ToastNotifier::instance()) {
        toasts->showToast(text, 2000, ToastPosition::Center);
    }
}

// Every call goes to the API host of the run environment, whatever the client's own base.
QString url(const QString& path) {
    return Environment::instance().serverHost() + path;
}

// The answer's body as JSON: a failed answer reaches us undecoded.
QJsonValue bodyOf(const HttpResponse& response) {
    // A decoded answer, or one without bytes, already has its final JSON in `json`; parsing is
    // only for raw bytes.
    if (response.decoded || response.bytes.isEmpty()) {
        return response.json;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(response.bytes);
    // Bytes that don't parse give a null value, whose toObject() is empty, so callers can look up
    // keys without checking first.
    return doc.isObject() ? QJsonValue(doc.object()) : doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
}

// The server's message of a failed answer, else `fallback`.
void toastFailure(const HttpResponse& response, const QString& fallback) {
    const QJsonValue body = bodyOf(response);
    const QJsonValue message = body.toObject().value(QStringLiteral("message"));
    // A message that isn't a string is converted, so a number 403 shows as "403"; a missing or
    // null one selects the fallback.
    if (body.isObject() && !message.isNull() && !message.isUndefined()) {
        toast(message.isString() ? message.toString() : message.toVariant().toString());
    } else {
        toast(fallback);
    }
}

// The key stays in the body with an explicit null when the value is absent.
QJsonValue orNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace

bool SafetyBoxApis::commonResult(const HttpResponse& response) {
    if (response.status == 200) {
        // A missing code, or one sent as the string "200", reads as -1 and fails. The result is
        // then false without a toast.
        return bodyOf(response).isObject() &&
               bodyOf(response).toObject().value(QStringLiteral("code")).toInteger(-1) == 200;
    }
    toastFailure(response, kNetworkError);
    return false;
}

QCoro::Task<bool> SafetyBoxApis::postCommon(QString path, QJsonObject body) {
    // `path` and `body` are taken by value, so the suspended coroutine owns them. No member is
    // used after the await.
    auto request = _api.post(url(path), body);
    const HttpResponse response = co_await std::move(request);
    co_return commonResult(response);
}

QCoro::Task<bool> SafetyBoxApis::isOpenedSafetyBox() {
    auto request = _api.get(url(QStringLiteral("/v1/user/vault-status")));
    const HttpResponse response = co_await std::move(request);
    if (response.status != 200) {
        toastFailure(response, kNetworkError);
        co_return false;
    }
    const QJsonValue data = bodyOf(response).toObject().value(QStringLiteral("data"));
    const QJsonValue status = data.toObject().value(QStringLiteral("vault_status"));
    // The number 1 is required; true or "1" gives false. A failed request gives false too, so
    // callers can't tell it from a box without a password.
    co_return data.isObject() && status.isDouble() && status.toDouble() == 1.0;
}

QCoro::Task<std::optional<QString>> SafetyBoxApis::getSecret() {
    auto request = _api.post(url(QStringLiteral("/v1/user/vault-secret")), QJsonObject{});
    const HttpResponse response = co_await std::move(request);
    if (response.status != 200) {
        toastFailure(response, QStringLiteral("网络错误，保险柜解密失败"));
        co_return std::nullopt;
    }
    const QJsonValue data = bodyOf(response).toObject().value(QStringLiteral("data"));
    const QJsonValue aes = data.toObject().value(QStringLiteral("aes"));
    // Only the type is checked here; decoding and decrypting the text is the caller's job.
    if (!data.isObject() || !aes.isString()) {
        co_return std::nullopt;
    }
    co_return aes.toString();
}

QCoro::Task<bool> SafetyBoxApis::checkPassword(QString password) {
    return postCommon(QStringLiteral("/v1/vault/check-pwd"), QJsonObject{{"password", password}});
}

QCoro::Task<bool> SafetyBoxApis::setOrChangePassword(QString newPassword, std::optional<QString> oldPassword,
                                                     std::optional<QString> smsCode) {
    return postCommon(QStringLiteral("/v1/vault/upsert-pwd"),
                      QJsonObject{{"new_password", newPassword},
                                  {"old_password", orNull(oldPassword)},
                                  {"sms_code", orNull(smsCode)}});
}

QCoro::Task<bool> SafetyBoxApis::sendSmsCode(QString phone) {
    // The phone number travels only in the form toAesJson() builds. If that yields none, nothing
    // is sent and the user sees the network error text.
    const std::optional<QJsonObject> body = AesAuthCodeModel::from(phone).toAesJson();
    if (!body) {
        toast(kNetworkError);
        co_return false;
    }
    auto request = postCommon(QStringLiteral("/v1/vault/sms/code-captcha"), *body);
    co_return co_await std::move(request);
}

QCoro::Task<bool> SafetyBoxApis::checkSmsCode(QString phone, QString code) {
    return postCommon(QStringLiteral("/v1/vault/sms/check-code"),
                      QJsonObject{{"phone", phone}, {"sms_code", code}});
}

}  // namespace vorlen::safety_box
