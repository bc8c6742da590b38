#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "foundation/http/http_types.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vorlen {

/// The wire under the API client: joins paths to the base URL, stamps API requests with the
/// common headers, keeps them on the API's origin across redirects, bounds the answers held
/// in memory and runs the interceptors. It never shows, signals or reports anything.
class HttpTransport final {
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit HttpTransport(QString baseUrl);
    ~HttpTransport();

    void setBaseUrl(const QString& baseUrl) { _baseUrl = baseUrl; }
    [[nodiscard]] const QString& baseUrl() const { return _baseUrl; }
    void setTimeouts(int connectMs, int receiveMs);
    [[nodiscard]] int connectTimeoutMs() const { return _connectMs; }
    [[nodiscard]] int receiveTimeoutMs() const { return _receiveMs; }
    void setApiOrigins(const QList<QUrl>& origins) { _apiOrigins = origins; }
    /// True when `url` is on the base URL's origin, a configured environment's base or API host,
    /// or one of the further API origins.
    [[nodiscard]] bool isApiHost(const QUrl& url) const;
    [[nodiscard]] QUrl resolve(const QString& path) const;
    [[nodiscard]] const HttpHeaders& defaultHeaders() const { return _defaultHeaders; }

    /// Sends the request and waits for its end: the answer, or the failure kept apart.
    QCoro::Task<HttpOutcome> send(QByteArray method, QString path, std::optional<QByteArray> body,
                                  QUrlQuery query, RequestOptions options);
    /// Starts a request whose reading the caller does (streams, files), with `body` when given.
    QNetworkReply* open(const QByteArray& method, const QUrl& url, const RequestOptions& options,
                        HttpHeaders* sentHeaders = nullptr, const std::optional<QByteArray>& body = {});

    /// The answer of an outcome: the response, the failed response, or status 500 "未知错误".
    [[nodiscard]] static HttpResponse answerOf(const HttpOutcome& outcome);
    /// Scheme, host and port: what decides whether two URLs are one server.
    [[nodiscard]] static QString originOf(const QUrl& url);

private:
    QNetworkRequest buildRequest(const QUrl& url, const RequestOptions& options, HttpHeaders& sent) const;
    QNetworkReply* start(const QNetworkRequest& request, const QByteArray& method,
                         const std::optional<QByteArray>& body, bool apiHeaders);
    HttpOutcome intercept(HttpOutcome outcome, bool api);

    std::unique_ptr<QNetworkAccessManager> _nam;
    QString _baseUrl;
    int _connectMs = kDefaultTimeoutMs;
    int _receiveMs = kDefaultTimeoutMs;
    QList<QUrl> _apiOrigins;
    HttpHeaders _defaultHeaders{{"Content-Type", "application/json"}};
};

}  // namespace vorlen
