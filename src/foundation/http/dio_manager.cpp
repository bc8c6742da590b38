#include "foundation/http/dio_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/event_names.h"
#include "foundation/http/api_interceptor.h"
#include "foundation/http/loading_feedback.h"
#include "foundation/http/reply_watch.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"

namespace vorlen {
namespace {

const QString kNetworkMessage = QStringLiteral("网络不稳定，请检查你的网络");

// The UI layer's translation lookup; texts without an entry stand as they are.
QString translate(const QString& text) {
    return text;
}

bool isTokenCode(const std::optional<qint64>& code) {
    return code == -151 || code == -154;
}

QString origin(const QUrl& url) {
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded)
        .toLower();
}

QString headersText(const HttpHeaders& headers, bool withoutToken) {
    QStringList parts;
    for (const auto& [k, v] : headers) {
        if (withoutToken && k.compare("token", Qt::CaseInsensitive) == 0) {
            continue;
        }
        parts << QString::fromUtf8(k) + QStringLiteral(": ") + QString::fromUtf8(v);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

DioManager& DioManager::getInstance() {
    static DioManager* instance =
        new DioManager(Environment::instance().baseHost(), QCoreApplication::instance());
    return *instance;
}

DioManager::DioManager(const QString& baseUrl, QObject* parent)
    : QObject(parent), _nam(std::make_unique<QNetworkAccessManager>()), _baseUrl(baseUrl) {
    _nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

DioManager::~DioManager() = default;

void DioManager::setBaseUrl(const QString& baseUrl) {
    _baseUrl = baseUrl;
}

void DioManager::setTimeouts(int connectMs, int receiveMs) {
    _connectMs = connectMs;
    _receiveMs = receiveMs;
}

QString DioManager::storedDeviceId() {
    return AppStorageUtil::get(QStringLiteral("WEBSCOKET_ID"), QString()).toString();
}

bool DioManager::isApiHost(const QUrl& url) const {
    const QString o = origin(url);
    if (!_baseUrl.isEmpty() && o == origin(QUrl(_baseUrl))) {
        return true;
    }
    const Environment& env = Environment::instance();
    for (AppEnvironment e : Environment::all()) {
        const EnvironmentHosts h = env.hosts(e);
        for (const QString& host : {h.baseHost, h.serverHost}) {
            if (!host.isEmpty() && o == origin(QUrl(host))) {
                return true;
            }
        }
    }
    return std::any_of(_apiOrigins.begin(), _apiOrigins.end(),
                       [&o](const QUrl& u) { return origin(u) == o; });
}

QUrl DioManager::resolve(const QString& path) const {
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        return QUrl(path);
    }
    QString base = _baseUrl;
    if (base.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
        base.chop(1);
    } else if (!base.endsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return QUrl(base + path);
}

QUrlQuery DioManager::toQuery(const QJsonObject& map) {
    QUrlQuery q;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Encoded by hand so that "+" and "&" inside values survive.
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())),
                       QString::fromLatin1(QUrl::toPercentEncoding(json::textForm(it.value()))));
    }
    return q;
}

QNetworkRequest DioManager::buildRequest(const QUrl& url, const RequestOptions& options,
                                         HttpHeaders& sent) const {
    sent = _defaultHeaders;
    for (const auto& [k, v] : options.headers) {
        ApiInterceptor::setHeader(sent, k, v);
    }
    if (isApiHost(url)) {
        ApiInterceptor::onRequest(sent);
    }
    QNetworkRequest request(url);
    for (const auto& [k, v] : sent) {
        request.setRawHeader(k, v);
    }
    return request;
}

QNetworkReply* DioManager::open(const QByteArray& method, const QUrl& url, const RequestOptions& options,
                                HttpHeaders* sentHeaders) {
    HttpHeaders sent;
    const QNetworkRequest request = buildRequest(url, options, sent);
    if (sentHeaders) {
        *sentHeaders = sent;
    }
    return _nam->sendCustomRequest(request, method);
}

QCoro::Task<HttpOutcome> DioManager::send(QByteArray method, QString path, std::optional<QByteArray> body,
                                          QUrlQuery query, RequestOptions options) {
    QUrl url = resolve(path);
    if (!query.isEmpty()) {
        QUrlQuery merged(url);
        for (const auto& [k, v] : query.queryItems(QUrl::FullyEncoded)) {
            merged.addQueryItem(k, v);
        }
        url.setQuery(merged);
    }
    HttpHeaders sent;
    const QNetworkRequest request = buildRequest(url, options, sent);
    const bool api = isApiHost(url);
    QNetworkReply* reply =
        body ? _nam->sendCustomRequest(request, method, *body) : _nam->sendCustomRequest(request, method);
    auto watch = std::make_unique<ReplyWatch>(reply, options.connectTimeoutMs.value_or(_connectMs),
                                              options.receiveTimeoutMs.value_or(_receiveMs), options.cancel);
    co_await reply;
    HttpOutcome outcome = watch->outcome(options.rawBytes);
    watch.reset();
    reply->deleteLater();
    outcome.sentHeaders = sent;
    outcome.url = url;
    co_return intercept(std::move(outcome), api);
}

HttpOutcome DioManager::intercept(HttpOutcome outcome, bool api) {
    if (!api) {
        return outcome;
    }
    if (outcome.response) {
        if (auto failure = ApiInterceptor::onResponse(*outcome.response)) {
            outcome.failure = failure;
            outcome.response.reset();
            return outcome;
        }
        UserInterceptor::onResponse(*outcome.response);
    } else if (outcome.failure) {
        UserInterceptor::onError(*outcome.failure);
    }
    return outcome;
}

HttpResponse DioManager::answerOf(const HttpOutcome& out) {
    if (out.response) {
        return *out.response;
    }
    if (out.failure && out.failure->response) {
        return *out.failure->response;
    }
    HttpResponse r;
    r.url = out.url;
    r.status = 500;
    r.statusMessage = QStringLiteral("未知错误");
    return r;
}

QCoro::Task<HttpResponse> DioManager::get(const QString& path, const QUrlQuery& query,
                                          RequestOptions options) {
    co_return answerOf(co_await send("GET", path, std::nullopt, query, std::move(options)));
}

QCoro::Task<HttpResponse> DioManager::post(const QString& path, const QJsonValue& body,
                                           const QUrlQuery& query, RequestOptions options) {
    co_return answerOf(co_await send("POST", path, json::compact(body), query, std::move(options)));
}

QCoro::Task<std::optional<QJsonValue>> DioManager::envelopeCall(QByteArray method, QString path,
                                                                std::optional<QByteArray> body,
                                                                QUrlQuery query, FailCallback fail,
                                                                RequestOptions options, bool withLoading,
                                                                QString kind) {
    const HttpOutcome out =
        co_await send(method, path, std::move(body), std::move(query), std::move(options));
    if (out.failure) {
        formatError(*out.failure, fail, withLoading);
        if (!kind.isEmpty()) {
            reportFailure(kind, path, out);
        }
        co_return std::nullopt;
    }
    co_return parseData(*out.response, fail, withLoading);
}

QCoro::Task<std::optional<QJsonValue>> DioManager::execute(QString path, QJsonObject body, FailCallback fail,
                                                           RequestOptions options, bool withLoading) {
    co_return co_await envelopeCall("POST", path, json::compact(body), {}, std::move(fail),
                                    std::move(options), withLoading, QStringLiteral("execute"));
}

QCoro::Task<std::optional<QJsonValue>> DioManager::executeGet(QString path, std::optional<QJsonObject> query,
                                                              FailCallback fail, RequestOptions options,
                                                              bool withLoading) {
    // No conditional expressions with temporaries inside coroutines: GCC 12 miscompiles them.
    QUrlQuery q;
    if (query) {
        q = toQuery(*query);
    }
    co_return co_await envelopeCall("GET", path, std::nullopt, q, std::move(fail), std::move(options),
                                    withLoading, QStringLiteral("executeGet"));
}

QCoro::Task<std::optional<QJsonValue>> DioManager::executePut(QString path, std::optional<QJsonObject> body,
                                                              FailCallback fail, bool withLoading) {
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = json::compact(*body);
    }
    co_return co_await envelopeCall("PUT", path, bytes, {}, std::move(fail), {}, withLoading, QString());
}

QCoro::Task<std::optional<QJsonValue>> DioManager::postFormThen(QString path, QJsonObject body,
                                                                FailCallback fail, bool withLoading) {
    // Unreadable bodies already end as the network message and fail(-1) in parseData.
    co_return co_await execute(std::move(path), std::move(body), std::move(fail), {}, withLoading);
}

std::optional<QJsonValue> DioManager::parseData(const HttpResponse& response, const FailCallback& fail,
                                                bool withLoading) {
    if (response.status != 200) {
        const int status = response.status.value_or(-1);
        const QString message =
            response.statusMessage.isEmpty() ? QStringLiteral("error") : response.statusMessage;
        if (status == -151 || status == -154) {
            tokenInvalid();
        } else if (fail) {
            fail(status, message);
        } else if (withLoading) {
            LoadingFeedback::instance().showError(message);
        }
        return std::nullopt;
    }
    QJsonObject envelope;
    if (response.decoded && response.json.isObject()) {
        envelope = response.json.toObject();
    } else if (!response.decoded) {
        envelope = QJsonDocument::fromJson(response.bytes).object();
    }
    if (envelope.isEmpty()) {
        // An answer that is no envelope at all reads as a network failure, never as a throw.
        formatError(HttpFailure{HttpFailureKind::unknown, QStringLiteral("FormatException: not an envelope"),
                                response},
                    fail, withLoading);
        return std::nullopt;
    }
    const std::optional<qint64> code = json::wholeNumber(envelope.value(QStringLiteral("code")));
    if (!response.decoded && isTokenCode(code)) {
        tokenInvalid();
        return std::nullopt;
    }
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (code != 100 && code != 200) {
        const QString msg = envelope.value(QStringLiteral("msg")).toString();
        if (fail) {
            const int c = static_cast<int>(code.value_or(-1));
            fail(c, c == 100000 ? QString::fromUtf8(json::compact(data)) : msg);
        } else if (withLoading && response.decoded) {
            LoadingFeedback::instance().showError(translate(msg));
        }
        return std::nullopt;
    }
    if (data.isNull() || data.isUndefined()) {
        return QJsonValue(QStringLiteral("success"));
    }
    if (data.isString()) {
        const std::optional<QJsonValue> decoded = json::parse(data.toString().toUtf8());
        if (!decoded) {
            formatError(
                HttpFailure{HttpFailureKind::unknown, QStringLiteral("FormatException: data"), response},
                fail, withLoading);
            return std::nullopt;
        }
        return decoded;
    }
    return data;
}

void DioManager::formatError(const HttpFailure& failure, const FailCallback& fail, bool withLoading) {
    LogUtils::d(QStringLiteral("请求失败: ") + failure.message + QStringLiteral(" -- ") +
                QString::fromLatin1(kindName(failure.kind)));
    const HttpFailureKind k = failure.kind;
    if (k == HttpFailureKind::unknown || k == HttpFailureKind::receiveTimeout ||
        k == HttpFailureKind::connectionError) {
        if (withLoading) {
            LoadingFeedback::instance().showError(translate(kNetworkMessage));
        }
        if (fail) {
            fail(-1, failure.message);
        }
        return;
    }
    LoadingFeedback::instance().dismiss();
    if (failure.response) {
        LogUtils::e(QStringLiteral("请求失败的响应: ") + failure.response->text().left(2000));
    }
    if (!fail) {
        return;
    }
    if (!failure.response) {
        fail(-1, failure.message);
        return;
    }
    const HttpResponse& r = *failure.response;
    QJsonObject body;
    if (r.decoded && r.json.isObject()) {
        body = r.json.toObject();
    } else if (const auto parsed = json::parse(r.bytes); parsed && parsed->isObject()) {
        body = parsed->toObject();
    } else {
        // An error page (HTML, empty) carries no envelope: report its status.
        fail(r.status.value_or(-1), failure.message);
        return;
    }
    const std::optional<qint64> code = json::wholeNumber(body.value(QStringLiteral("code")));
    const QJsonValue message = body.value(QStringLiteral("message"));
    fail(static_cast<int>(code.value_or(-1)), message.isString() ? message.toString() : failure.message);
}

void DioManager::tokenInvalid() {
    LogUtils::d(QStringLiteral("token 失效"));
    emitEvent(bus::tokenInvalid);
}

void DioManager::reportFailure(const QString& kind, const QString& path, const HttpOutcome& outcome) {
    const QString title = kind == QLatin1String("execute") ? QStringLiteral("post方法获取信息失败")
                                                           : QStringLiteral("get方法获取信息失败");
    const HttpFailure& f = *outcome.failure;
    const QString content =
        QString::fromLatin1(kindName(f.kind)) + QStringLiteral(" -- ") + f.message + QStringLiteral(" -- ") +
        QStringLiteral("\n【实际请求Headers】:") + headersText(outcome.sentHeaders, true) +
        QStringLiteral("\n【默认Headers】:") + headersText(_defaultHeaders, true) +
        QStringLiteral("\n【Global.appVersionNumber】:") + AppGlobals::instance().appVersionNumber;
    RemoteErrorModel::sendError(kind, path, title, content);
}

}  // namespace vorlen
