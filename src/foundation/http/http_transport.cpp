#include "foundation/http/http_transport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/environment.h"
#include "foundation/http/api_interceptor.h"
#include "foundation/http/reply_watch.h"
#include "foundation/local_log.h"

namespace vorlen {
namespace {

// The network managers of the live transports. The shared client lives as long as the process,
// but no manager's thread may: left running into the teardown of the process's statics, a late
// answer there posts to a type registry that is already gone, and the process dies at exit.
QSet<QNetworkAccessManager*>& liveManagers() {
    static auto* const managers = new QSet<QNetworkAccessManager*>();
    return *managers;
}

// Run by the application object as it goes: ends each manager's thread (a later request would
// start another). A request still open may have its network thread parked on a call it hands to
// this thread and waits for (credentials, certificate errors); ending that thread without
// answering first would wait out the thread's grace period and then tear it down mid-call. So
// every open request is abandoned and what the network threads handed over is answered before
// their threads are ended.
void endNetworkThreads() {
    for (QNetworkAccessManager* nam : liveManagers()) {
        for (QNetworkReply* reply : nam->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
            if (reply->isRunning()) {
                reply->abort();
            }
        }
    }
    QCoreApplication::sendPostedEvents();
    for (QNetworkAccessManager* nam : liveManagers()) {
        nam->clearConnectionCache();
    }
}

}  // namespace

HttpTransport::HttpTransport(QString baseUrl)
    : _nam(std::make_unique<QNetworkAccessManager>()), _baseUrl(std::move(baseUrl)) {
    // Each hop is decided in start(): API headers never follow a redirect to another origin.
    _nam->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    static const bool ended = [] {
        qAddPostRoutine(endNetworkThreads);
        return true;
    }();
    Q_UNUSED(ended);
    liveManagers().insert(_nam.get());
}

HttpTransport::~HttpTransport() {
    liveManagers().remove(_nam.get());
}

void HttpTransport::setTimeouts(int connectMs, int receiveMs) {
    _connectMs = connectMs;
    _receiveMs = receiveMs;
}

QString HttpTransport::originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(fallback));
}

bool HttpTransport::isApiHost(const QUrl& url) const {
    const QString o = originOf(url);
    if (!_baseUrl.isEmpty() && o == originOf(QUrl(_baseUrl))) {
        return true;
    }
    const Environment& env = Environment::instance();
    for (AppEnvironment e : Environment::all()) {
        const EnvironmentHosts h = env.hosts(e);
        for (const QString& host : {h.baseHost, h.serverHost}) {
            if (!host.isEmpty() && o == originOf(QUrl(host))) {
                return true;
            }
        }
    }
    return std::any_of(_apiOrigins.begin(), _apiOrigins.end(),
                       [&o](const QUrl& u) { return originOf(u) == o; });
}

QUrl HttpTransport::resolve(const QString& path) const {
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

QNetworkRequest HttpTransport::buildRequest(const QUrl& url, const RequestOptions& options,
                                            HttpHeaders& sent) const {
    sent = _defaultHeaders;
    for (const auto& [k, v] : options.headers) {
        ApiInterceptor::setHeader(sent, k, v);
    }
    if (isApiHost(url)) {
        ApiInterceptor::onRequest(sent);
    }
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(HttpLimits::kMaxRedirects);
    for (const auto& [k, v] : sent) {
        request.setRawHeader(k, v);
    }
    return request;
}

QNetworkReply* HttpTransport::start(const QNetworkRequest& request, const QByteArray& method,
                                    const std::optional<QByteArray>& body, bool apiHeaders) {
    QNetworkReply* reply =
        body ? _nam->sendCustomRequest(request, method, *body) : _nam->sendCustomRequest(request, method);
    const QUrl first = request.url();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, first, apiHeaders](const QUrl& next) {
        // The headers of the first request go along on every hop, so a request that carries
        // the token stays on its origin; no request moves from https to http.
        const bool lessSafe =
            first.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
        const bool leavesOrigin = originOf(next) != originOf(first);
        if (!lessSafe && !(apiHeaders && leavesOrigin)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        LogUtils::w(QStringLiteral("HTTP redirect not followed: ") + originOf(first) +
                    QStringLiteral(" -> ") + originOf(next));
        reply->setProperty(ReplyWatch::kRefusedRedirect, next);
        reply->abort();
    });
    return reply;
}

QNetworkReply* HttpTransport::open(const QByteArray& method, const QUrl& url, const RequestOptions& options,
                                   HttpHeaders* sentHeaders) {
    HttpHeaders sent;
    const QNetworkRequest request = buildRequest(url, options, sent);
    if (sentHeaders) {
        *sentHeaders = sent;
    }
    return start(request, method, std::nullopt, isApiHost(url));
}

QCoro::Task<HttpOutcome> HttpTransport::send(QByteArray method, QString path, std::optional<QByteArray> body,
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
    QNetworkReply* reply = start(request, method, body, api);
    auto watch = std::make_unique<ReplyWatch>(reply, options.connectTimeoutMs.value_or(_connectMs),
                                              options.receiveTimeoutMs.value_or(_receiveMs), options.cancel);
    if (options.rawBytes) {
        watch->setBodyLimit(HttpLimits::kMaxMemoryBodyBytes);
    }
    co_await reply;
    HttpOutcome outcome = watch->outcome(options.rawBytes);
    watch.reset();
    reply->deleteLater();
    outcome.sentHeaders = sent;
    outcome.url = url;
    co_return intercept(std::move(outcome), api);
}

HttpOutcome HttpTransport::intercept(HttpOutcome outcome, bool api) {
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

HttpResponse HttpTransport::answerOf(const HttpOutcome& out) {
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

}  // namespace vorlen
