/*
 * Talks to the server for the app QR sign-in: one call fetches a code, the other asks once how its
 * scan stands. Refusals reach both through a callback, which reports a failed code fetch remotely
 * but hands a failed status back to the polling controller as code and message. Nothing here
 * repeats a request; timing and retries belong to the caller.
 */
#include "account/scan_login_helper.h"

#include "account/new_user_info.h"
#include "foundation/app_globals.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"

#include <QJsonObject>

#include <memory>

namespace vorlen {

QString ScanLoginHelper::apiUrl(const QString& path) {
    return Environment::instance().serverHost() + path;
}

void ScanLoginHelper::reportCodeFailure(DioManager& client, const QString& url, int code,
                                        const QString& message) {
    // Headers that carry the token never go into a remote record.
    QStringList headers;
    for (const auto& [name, value] : client.defaultHeaders()) {
        // Names are compared without regard to case, so "Token" is masked like "token". The
        // header's name is still listed; only its value is replaced.
        const bool secret = name.compare("token", Qt::CaseInsensitive) == 0 ||
                            name.compare("Authorization", Qt::CaseInsensitive) == 0;
        headers << QString::fromLatin1(name) + QStringLiteral(": ") +
                       (secret ? QStringLiteral("<redacted>") : QString::fromUtf8(value));
    }
    const QString content = QStringLiteral("code:") + QString::number(code) + QStringLiteral(" -- msg:") +
                            message + QStringLiteral(" -- 【默认Headers】:") + headers.join(u',') +
                            QStringLiteral(" -- 【Global.appVersionNumber】:") + AppGlobals::appVersion();
    RemoteErrorModel::sendError(QStringLiteral("executeGet"), url,
                                QStringLiteral("get方法获取信息失败(业务错误)"), content);
}

QCoro::Task<std::optional<QRGenerate>> ScanLoginHelper::getScanCode(DioManager& client) {
    // Every argument is a named local: GCC 12 mishandles temporaries inside co_await.
    const QString url = apiUrl(QStringLiteral("/v1/qr/generate"));
    DioManager* c = &client;
    // The callback keeps its own copy of the address but only a pointer to the client, so the
    // client must outlive the request.
    const FailCallback fail = [c, url](int code, const QString& msg) {
        reportCodeFailure(*c, url, code, msg);
    };
    const std::optional<QJsonObject> query;
    const RequestOptions options;
    const std::optional<QJsonValue> data = co_await client.executeGet(url, query, fail, options, false);
    if (!data || !data->isObject()) {
        co_return std::nullopt;
    }
    co_return QRGenerate::fromJson(data->toObject());
}

QCoro::Task<QrPollResult> ScanLoginHelper::getQRLoginStatus(DioManager& client,
                                                            const std::optional<QString>& uniqueId) {
    // The parameter is a reference to the caller's member, which can change or vanish during the
    // wait. The copy lives in the coroutine itself.
    const std::optional<QString> id = uniqueId;
    // Shared between this coroutine and the callback, so what the callback records is still there
    // when the wait ends.
    auto result = std::make_shared<QrPollResult>();
    const QString url = apiUrl(QStringLiteral("/v1/qr/status"));
    const std::optional<QJsonObject> query =
        QJsonObject{{QStringLiteral("unique_id"), id.value_or(QString())}};
    const FailCallback fail = [result](int code, const QString& msg) {
        result->failCode = code;
        result->failMessage = msg;
    };
    const RequestOptions options;
    const std::optional<QJsonValue> data = co_await client.executeGet(url, query, fail, options, false);
    if (!data) {
        // Carries the code and message if the callback ran, otherwise nothing, which the
        // controller takes as a reason to poll again.
        co_return *result;
    }
    // Data that is not an object becomes an empty one, fails the test for both keys and ends at
    // the log line.
    const QJsonObject o = data->toObject();
    if (o.contains(QStringLiteral("token")) && o.contains(QStringLiteral("user"))) {
        const std::optional<NewUserInfo> answer = NewUserInfo::fromJson(o);
        if (answer && answer->user) {
            result->user = answer->user;
            co_return *result;
        }
    }
    // Also reached when both keys are present but the user cannot be read. The result then holds
    // no user, so polling goes on instead of signing in.
    LogUtils::e(QStringLiteral("获取扫描录状态失败：") + json::textForm(o.value(QStringLiteral("code"))) +
                QStringLiteral(" ---- ") + json::textForm(o.value(QStringLiteral("msg"))));
    co_return *result;
}

}  // namespace vorlen
