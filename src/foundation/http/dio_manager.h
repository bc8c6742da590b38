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

#include "foundation/http/http_transport.h"
#include "foundation/http/http_types.h"

class QNetworkReply;

namespace vorlen {

/// The shared API client of a window. Three parts under it: the transport (headers, redirects,
/// bounds, interceptors), the envelope reader and the failure policy, through which every failed
/// call goes out exactly once. Requests never throw: every failure ends in a result or `fail`.
class DioManager final : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultTimeoutMs = HttpTransport::kDefaultTimeoutMs;
    static constexpr int kFileDownloadReceiveMs = 360000;
    static constexpr int kMemoryDownloadReceiveMs = 60000;

    static DioManager& getInstance();
    /// A client of its own (tests); the shared one comes from getInstance().
    explicit DioManager(const QString& baseUrl = QString(), QObject* parent = nullptr);
    ~DioManager() override;

    void setBaseUrl(const QString& baseUrl) { _transport.setBaseUrl(baseUrl); }
    [[nodiscard]] QString baseUrl() const { return _transport.baseUrl(); }
    /// The client's own time-outs, used by every request that sets none.
    void setTimeouts(int connectMs, int receiveMs) { _transport.setTimeouts(connectMs, receiveMs); }
    [[nodiscard]] int connectTimeoutMs() const { return _transport.connectTimeoutMs(); }
    [[nodiscard]] int receiveTimeoutMs() const { return _transport.receiveTimeoutMs(); }
    /// Further origins (scheme, host, port) that count as API hosts besides the base URL's and
    /// the configured environments' base and API hosts.
    void setApiOrigins(const QList<QUrl>& origins) { _transport.setApiOrigins(origins); }
    [[nodiscard]] bool isApiHost(const QUrl& url) const { return _transport.isApiHost(url); }
    /// The path joined to the base URL, or the full URL unchanged.
    [[nodiscard]] QUrl resolve(const QString& path) const { return _transport.resolve(path); }

    /// The stored device id (key-value entry "WEBSCOKET_ID"), empty when none.
    static QString storedDeviceId();

    // Transport: never a failure; a request without an answer gives status 500 "未知错误".
    QCoro::Task<HttpResponse> get(const QString& path, const QUrlQuery& query = {},
                                  RequestOptions options = {});
    QCoro::Task<HttpResponse> post(const QString& path, const QJsonValue& body, const QUrlQuery& query = {},
                                   RequestOptions options = {});
    /// The answer of an outcome: the response, the failed response, or status 500 "未知错误".
    [[nodiscard]] static HttpResponse answerOf(const HttpOutcome& outcome) {
        return HttpTransport::answerOf(outcome);
    }
    /// The raw request with the failure kept apart (SSE and the operations below use it).
    QCoro::Task<HttpOutcome> send(QByteArray method, QString path, std::optional<QByteArray> body,
                                  QUrlQuery query, RequestOptions options);
    /// Opens a request and leaves reading to the caller (streams). Nullptr when it could not start.
    QNetworkReply* open(const QByteArray& method, const QUrl& url, const RequestOptions& options,
                        HttpHeaders* sentHeaders = nullptr, const std::optional<QByteArray>& body = {}) {
        return _transport.open(method, url, options, sentHeaders, body);
    }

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

    /// The envelope's payload; a failure goes out through the failure policy.
    std::optional<QJsonValue> parseData(const HttpResponse& response, const FailCallback& fail,
                                        bool withLoading);
    /// A request failure, through the failure policy.
    void formatError(const HttpFailure& failure, const FailCallback& fail, bool withLoading);
    /// Emits "tokenInvalid" on the event bus.
    void tokenInvalid();

    /// Downloads to `targetPath`: true for 200, false for 206, nothing otherwise.
    QCoro::Task<std::optional<bool>> downloadFile(QString url, QString targetPath,
                                                  ProgressCallback onProgress = {});
    /// Downloads into memory without API headers; nothing (after a message) on failure.
    QCoro::Task<std::optional<QByteArray>> download(QString url, ProgressCallback progress = {});
    /// GET of a protobuf body: the bytes and status message on 200 with a body, else nothing.
    /// `droppable` false keeps it out of `dropUnansweredPulls()` (a pull nothing would send again).
    QCoro::Task<std::optional<std::pair<QByteArray, QString>>> getProtobufBytes(QString path, QUrlQuery query,
                                                                                bool droppable = true);
    /// Ends the protobuf GETs in flight that have had no answer yet, as cancelled (no message);
    /// those whose answer has begun go on. A request the server lost as it restarted is
    /// otherwise waited for until the 180 s receive time-out; a pull is sent again cheaply.
    void dropUnansweredPulls() { _pulls.cancelUnanswered(); }

    /// Query of a map, values in their text form.
    [[nodiscard]] static QUrlQuery toQuery(const QJsonObject& map);
    [[nodiscard]] const HttpHeaders& defaultHeaders() const { return _transport.defaultHeaders(); }

private:
    QCoro::Task<std::optional<QJsonValue>> envelopeCall(QByteArray method, QString path,
                                                        std::optional<QByteArray> body, QUrlQuery query,
                                                        FailCallback fail, RequestOptions options,
                                                        bool withLoading, QString kindName);
    [[nodiscard]] QString recordContent(const HttpOutcome& outcome) const;

    HttpTransport _transport;
    CancelToken _pulls;  // every protobuf GET, for dropUnansweredPulls()
};

}  // namespace vorlen
