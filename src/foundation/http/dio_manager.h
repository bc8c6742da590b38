#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/http/http_types.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vorlen {

/// The shared API client of a window: the common headers, the response envelope, the
/// network message and the sign-out signal. Requests never throw: every failure ends in a
/// result or a fail callback.
class DioManager final : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr int kFileDownloadReceiveMs = 360000;
    static constexpr int kMemoryDownloadReceiveMs = 60000;

    static DioManager& getInstance();
    /// A client of its own (tests); the shared one comes from getInstance().
    explicit DioManager(const QString& baseUrl = QString(), QObject* parent = nullptr);
    ~DioManager() override;

    void setBaseUrl(const QString& baseUrl);
    [[nodiscard]] QString baseUrl() const { return _baseUrl; }
    /// The client's own time-outs, used by every request that sets none.
    void setTimeouts(int connectMs, int receiveMs);
    [[nodiscard]] int connectTimeoutMs() const { return _connectMs; }
    [[nodiscard]] int receiveTimeoutMs() const { return _receiveMs; }
    /// Further origins (scheme, host, port) that count as API hosts besides the base URL's and
    /// the configured environments' base and API hosts.
    void setApiOrigins(const QList<QUrl>& origins) { _apiOrigins = origins; }
    [[nodiscard]] bool isApiHost(const QUrl& url) const;
    /// The path joined to the base URL, or the full URL unchanged.
    [[nodiscard]] QUrl resolve(const QString& path) const;

    /// The stored device id (key-value entry "WEBSCOKET_ID"), empty when none.
    static QString storedDeviceId();

    // Transport: never a failure; a request without an answer gives status 500 "未知错误".
    QCoro::Task<HttpResponse> get(const QString& path, const QUrlQuery& query = {},
                                  RequestOptions options = {});
    QCoro::Task<HttpResponse> post(const QString& path, const QJsonValue& body, const QUrlQuery& query = {},
                                   RequestOptions options = {});
    /// The answer of an outcome: the response, the failed response, or status 500 "未知错误".
    [[nodiscard]] static HttpResponse answerOf(const HttpOutcome& outcome);
    /// The raw request with the failure kept apart (SSE and the operations below use it).
    QCoro::Task<HttpOutcome> send(QByteArray method, QString path, std::optional<QByteArray> body,
                                  QUrlQuery query, RequestOptions options);
    /// Opens a request and leaves reading to the caller (streams). Nullptr when it could not start.
    QNetworkReply* open(const QByteArray& method, const QUrl& url, const RequestOptions& options,
                        HttpHeaders* sentHeaders = nullptr);

    // Envelope operations: the payload, "success", or nothing (after `fail` or a message).
    QCoro::Task<std::optional<QJsonValue>> execute(QString path, QJsonObject body, FailCallback fail = {},
                                                   RequestOptions options = {}, bool withLoading = true);
    QCoro::Task<std::optional<QJsonValue>> executeGet(QString path, std::optional<QJsonObject> query,
                                                      FailCallback fail = {}, RequestOptions options = {},
                                                      bool withLoading = true);
    QCoro::Task<std::optional<QJsonValue>> executePut(QString path, std::optional<QJsonObject> body,
                                                      FailCallback fail = {}, bool withLoading = true);
    QCoro::Task<std::optional<QJsonValue>> postFormThen(QString path, QJsonObject body,
                                                        FailCallback fail = {}, bool withLoading = true);

    std::optional<QJsonValue> parseData(const HttpResponse& response, const FailCallback& fail,
                                        bool withLoading);
    void formatError(const HttpFailure& failure, const FailCallback& fail, bool withLoading);
    /// Emits "tokenInvalid" on the event bus.
    void tokenInvalid();

    /// Downloads to `targetPath`: true for 200, false for 206, nothing otherwise.
    QCoro::Task<std::optional<bool>> downloadFile(QString url, QString targetPath,
                                                  ProgressCallback onProgress = {});
    /// Downloads into memory without API headers; nothing (after a message) on failure.
    QCoro::Task<std::optional<QByteArray>> download(QString url, ProgressCallback progress = {});
    /// GET of a protobuf body: the bytes and status message on 200 with a body, else nothing.
    QCoro::Task<std::optional<std::pair<QByteArray, QString>>> getProtobufBytes(QString path,
                                                                                QUrlQuery query);

    /// Query of a map, values in their text form.
    [[nodiscard]] static QUrlQuery toQuery(const QJsonObject& map);
    [[nodiscard]] const HttpHeaders& defaultHeaders() const { return _defaultHeaders; }

private:
    QCoro::Task<std::optional<QJsonValue>> envelopeCall(QByteArray method, QString path,
                                                        std::optional<QByteArray> body, QUrlQuery query,
                                                        FailCallback fail, RequestOptions options,
                                                        bool withLoading, QString kindName);
    QNetworkRequest buildRequest(const QUrl& url, const RequestOptions& options, HttpHeaders& sent) const;
    HttpOutcome intercept(HttpOutcome outcome, bool api);
    void reportFailure(const QString& kind, const QString& path, const HttpOutcome& outcome);

    std::unique_ptr<QNetworkAccessManager> _nam;
    QString _baseUrl;
    int _connectMs = kDefaultTimeoutMs;
    int _receiveMs = kDefaultTimeoutMs;
    QList<QUrl> _apiOrigins;
    HttpHeaders _defaultHeaders{{"Content-Type", "application/json"}};
};

}  // namespace vorlen
