/*
 * Adds the common headers to outgoing API requests and inspects the answers in two separate steps.
 * One step works on text bodies that are still undecoded and announces an upgrade notice on the
 * event bus; the other acts on the business code of a body that has been decoded. Both pass the
 * response headers to the shared TimeUtil before they look at the body. The functions are static
 * and keep nothing themselves: version, device id, connection id and token are read from
 * process-wide singletons at the moment a request is stamped.
 */
#include "foundation/http/api_interceptor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/app_globals.h"
#include "foundation/clock.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/time_util.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "foundation/user_session.h"

namespace vorlen {

// Names match without regard to case, and a match keeps its old spelling and place: setting
// "token" on a list holding "Token" changes that entry instead of adding a second one. Only the
// first match is replaced.
void ApiInterceptor::setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value) {
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void ApiInterceptor::stamp(HttpHeaders& headers) {
    // One clock reading serves both "timestamp" and "X-Marvent-Id", so the two are equal within a
    // request.
    const QByteArray now = QByteArray::number(Clock::instance().nowMs());
    AppGlobals& globals = AppGlobals::instance();
    // The fallback is written back to the globals, so later requests find a version there and the
    // warning is not repeated for each of them.
    if (globals.appVersionNumber.isEmpty()) {
        globals.appVersionNumber = QString::fromLatin1(AppGlobals::kFallbackVersion);
        LogUtils::w(
            QStringLiteral("[ApiInterceptor] Global.appVersionNumber is empty, using fallback version: ") +
            QString::fromLatin1(AppGlobals::kFallbackVersion));
    }
    const QByteArray version = globals.appVersionNumber.toUtf8();
    setHeader(headers, "timestamp", now);
    setHeader(headers, "Source", "windows");
    setHeader(headers, "AppVersion", version);
    setHeader(headers, "token", UserSession::instance().token().toUtf8());
    setHeader(headers, "X-Marvent-Id", now);
    // The first non-empty id wins: the one in the globals, then the stored one, then a fresh ULID.
    QString device = globals.deviceId;
    if (device.isEmpty()) {
        device = DioManager::storedDeviceId();
    }
    if (device.isEmpty()) {
        device = Ulid::generate();
    }
    setHeader(headers, "Device-Id", device.toUtf8());
    setHeader(headers, "Version", version);
    setHeader(headers, "Download-Channel", "official");
    // Without a connection id the header is left alone, so an entry the caller supplied stays as
    // it is.
    if (!globals.syncConnectionId.isEmpty()) {
        setHeader(headers, "ws-fd", globals.syncConnectionId.toUtf8());
    }
}

void ApiInterceptor::onRequest(HttpHeaders& headers) {
    try {
        stamp(headers);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("[ApiInterceptor] Error in onRequest: ") + QString::fromUtf8(e.what()) +
                    QLatin1Char('\n'));
        // stamp may have stopped halfway. Going through setHeader again replaces what it had
        // already set, so no header appears twice.
        setHeader(headers, "AppVersion", AppGlobals::kFallbackVersion);
        setHeader(headers, "Version", AppGlobals::kFallbackVersion);
        setHeader(headers, "Source", "windows");
        setHeader(headers, "Device-Id", Ulid::generate().toUtf8());
    }
}

std::optional<HttpFailure> ApiInterceptor::onResponse(const HttpResponse& response) {
    TimeUtil::instance().syncServiceTime(response.headers);
    // Decoded and raw bodies pass unchecked, so the upgrade notice below is looked for in text
    // bodies only.
    if (response.decoded || response.raw) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.bytes, &error);
    // This catches broken JSON and also valid JSON of another shape: "[1]" parses without an error
    // and is reported as "not a JSON object".
    if (!doc.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                    : QStringLiteral("not a JSON object");
        return HttpFailure{HttpFailureKind::unknown, QStringLiteral("FormatException: ") + why, response};
    }
    const QJsonObject o = doc.object();
    // The 403 is the "code" field of the body, not the HTTP status. Such an answer still counts as
    // no failure here and goes on to the caller; the event is an extra.
    if (o.contains(QStringLiteral("code")) && json::wholeNumber(o.value(QStringLiteral("code"))) == 403) {
        LogUtils::d(QStringLiteral("收到http403!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"));
        const QJsonValue data = o.value(QStringLiteral("data"));
        if (!data.isNull() && !data.isUndefined()) {
            if (!data.isObject()) {
                LogUtils::d(QStringLiteral("解析403报错========") + QStringLiteral("data is not a map"));
            } else {
                const QJsonObject d = data.toObject();
                QJsonObject notice;
                for (const char* key : {"version", "release_content", "is_required", "download_url"}) {
                    // A key absent from the data yields an undefined value, which QJsonObject does
                    // not store, so listeners must expect any of the four to be missing.
                    notice.insert(QString::fromLatin1(key), d.value(QString::fromLatin1(key)));
                }
                emitEvent(bus::httpUpdateVersion, notice.toVariantMap());
            }
        }
    }
    return std::nullopt;
}

void UserInterceptor::onResponse(const HttpResponse& response) {
    TimeUtil::instance().syncServiceTime(response.headers);
    disposeResponse(response);
}

void UserInterceptor::onError(const HttpFailure& failure) {
    disposeResponse(failure.response);
}

void UserInterceptor::disposeResponse(const std::optional<HttpResponse>& response) {
    if (!response || response->raw || (response->decoded && response->json.isArray())) {
        return;
    }
    if (!response->decoded || !response->json.isObject()) {
        LogUtils::e(QStringLiteral("UserInterceptor 解析响应业务码失败: ") +
                    QStringLiteral("the body is not a decoded JSON object"));
        return;
    }
    const QJsonValue code = response->json.toObject().value(QStringLiteral("code"));
    // The type is tested first because toInteger() would quietly turn a non-integer into 0. A
    // missing code is allowed and becomes -101 below, which matches no action.
    if (!code.isUndefined() && !json::isInteger(code)) {
        LogUtils::e(QStringLiteral("UserInterceptor 解析响应业务码失败: ") +
                    QStringLiteral("code is not an int"));
        return;
    }
    const qint64 business = code.isUndefined() ? -101 : code.toInteger();
    // The session is a parameter, not a capture: the temporary lambda is gone after this
    // statement, while its coroutine may still be waiting and keeps only its parameters.
    if (business == 400001) {
        // Signing out must not hold the request up.
        [](UserSession& session) -> QCoro::Task<> { co_await session.exitLogin(); }(UserSession::instance());
    }
}

}  // namespace vorlen
