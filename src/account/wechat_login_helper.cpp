/*
 * Wraps the WeChat sign-in requests as coroutines: fetch a QR code, poll the state of its scene,
 * and bind a phone number. Each builds its address through ScanLoginHelper and turns the answer
 * into a typed result. They differ in how a failure reaches the caller: the code request reports
 * it remotely, the poll returns it inside its result, and the binding passes a message to a
 * callback. The class keeps no state, so the client passed in has to outlive the request.
 */
#include "account/wechat_login_helper.h"

#include "account/scan_login_helper.h"
#include "foundation/http/dio_manager.h"

#include <QJsonObject>
#include <QUrl>

#include <memory>

namespace vorlen {

QJsonObject ApiBindPhoneParams::toJson() const {
    return QJsonObject{{QStringLiteral("code"), code},
                       {QStringLiteral("phone"), phone},
                       {QStringLiteral("unionid"), unionid}};
}

QCoro::Task<std::optional<WechatLoginQrCode>> WechatLoginHelper::getWechatCode(DioManager& client) {
    // Every argument is a named local: GCC 12 mishandles temporaries inside co_await.
    const QString url = ScanLoginHelper::apiUrl(QStringLiteral("/v1/user/qrcode"));
    DioManager* c = &client;
    const FailCallback fail = [c, url](int code, const QString& msg) {
        ScanLoginHelper::reportCodeFailure(*c, url, code, msg);
    };
    const std::optional<QJsonObject> query;
    const RequestOptions options;
    const std::optional<QJsonValue> data = co_await client.executeGet(url, query, fail, options, false);
    if (!data || !data->isObject()) {
        co_return std::nullopt;
    }
    co_return WechatLoginQrCode::fromJson(data->toObject());
}

// Encoding also covers separators: the scene "a/b" is sent as "a%2Fb" and cannot add a path level.
QCoro::Task<QrPollResult> WechatLoginHelper::getWechatLoginResult(DioManager& client, const QString& scene) {
    // The scene comes from the server: one percent-encoded path segment.
    const QString url = ScanLoginHelper::apiUrl(QStringLiteral("/v1/user/check/")) +
                        QString::fromLatin1(QUrl::toPercentEncoding(scene));
    // Shared between this coroutine and the failure callback, so the callback's target stays valid
    // however long the client keeps its copy.
    auto result = std::make_shared<QrPollResult>();
    const FailCallback fail = [result](int code, const QString& msg) {
        result->failCode = code;
        result->failMessage = msg;
    };
    const std::optional<QJsonObject> query;
    const RequestOptions options;
    const std::optional<QJsonValue> data = co_await client.executeGet(url, query, fail, options, false);
    if (data && data->isObject()) {
        ReadResult<UserInfo> user = UserInfo::fromJson(data->toObject());
        // An object that does not read as a user leaves both the user and the failure fields as
        // they were, so callers must expect a result with neither set.
        if (user.ok()) {
            result->user = std::move(user).value();
        }
    }
    co_return *result;
}

QCoro::Task<std::optional<UserInfo>> WechatLoginHelper::bindPhone(
    DioManager& client, const ApiBindPhoneParams& params, const std::function<void(const QString&)>& fail) {
    const QJsonObject body = params.toJson();
    // Parameters and callback arrive by reference and may be gone after the suspension; the body
    // and this copy are made before it.
    const std::function<void(const QString&)> onFail = fail;
    const QString url = ScanLoginHelper::apiUrl(QStringLiteral("/v1/user/wechat/bind-phone"));
    const FailCallback failed = [onFail](int, const QString& msg) {
        if (onFail) {
            onFail(msg);
        }
    };
    const std::optional<QJsonValue> data = co_await client.postFormThen(url, body, failed, false);
    if (!data || !data->isObject()) {
        co_return std::nullopt;
    }
    ReadResult<UserInfo> user = UserInfo::fromJson(data->toObject());
    if (!user.ok()) {
        // The request itself succeeded here, so the failure callback has not spoken for this case
        // and the message is supplied locally.
        if (onFail) {
            onFail(QStringLiteral("用户信息获取失败"));
        }
        co_return std::nullopt;
    }
    co_return std::move(user).value();
}

}  // namespace vorlen
