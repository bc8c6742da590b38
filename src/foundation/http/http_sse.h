#pragma once

#include <QObject>
#include <QPointer>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/http/sse_parser.h"

class QNetworkReply;

namespace vorlen {

class CancelToken;
class DioManager;
class ReplyWatch;

/// One open event stream. Events arrive through the event callback; the end (with an error
/// text when it broke) through the done callback. After cancel() nothing is called any more.
class SseSubscription final : public QObject {
    Q_OBJECT

public:
    using DataCallback = std::function<void(const QString& data)>;
    using EventCallback = std::function<void(const SseEvent& event)>;
    using DoneCallback = std::function<void(const std::optional<QString>& error)>;
    /// How a stream ended: cleanly, or with an error text; `badFormat` when the bytes were not
    /// UTF-8 (not a failure of the transport).
    struct End {
        std::optional<QString> error;
        bool badFormat = false;
    };
    using EndCallback = std::function<void(const End& end)>;

    /// The most of a refused answer's body that is read (it carries the server's code and message).
    static constexpr qint64 kMaxErrorBodyBytes = 64 * 1024;

    struct Timeouts {
        int connectMs = 0;  // until the request is sent
        int headMs = 0;     // from then until the answer's head
        int receiveMs = 0;  // the longest silence once the answer streams
    };

    SseSubscription(QNetworkReply* reply, Timeouts timeouts, bool dispatchAtEnd, EventCallback onEvent,
                    EndCallback onEnd);
    ~SseSubscription() override;

    void cancel();
    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] int status() const { return _status; }
    /// The body of a refused (non-200) answer, at most kMaxErrorBodyBytes.
    [[nodiscard]] const QByteArray& errorBody() const { return _errorBody; }
    [[nodiscard]] bool errorBodyComplete() const { return _errorBodyDone; }

Q_SIGNALS:
    /// The answer's head arrived, or the request ended before it did.
    void opened();
    /// A refused answer was read to its end (or to the bound).
    void errorBodyRead();

private:
    void onReadyRead();
    void onFinished();
    void end(const std::optional<QString>& error, bool badFormat = false);

    QPointer<QNetworkReply> _reply;
    std::unique_ptr<ReplyWatch> _watch;
    SseParser _parser;
    EventCallback _onEvent;
    EndCallback _onEnd;
    bool _active = true;
    bool _opened = false;
    bool _errorBodyDone = false;
    int _status = 0;
    QByteArray _errorBody;
};

/// What opening a stream gave: the running subscription, or why there is none.
struct SseOpenResult {
    QPointer<SseSubscription> subscription;
    std::optional<int> status;
    QString error;
    /// The caller's cancel token ended the request before the stream opened.
    bool cancelled = false;
    /// The whole stream arrived and ended before the open returned: no subscription, but its events
    /// and its end have already been delivered.
    bool ended = false;
    /// The body of a refused answer (a non-200 status), at most 64 KiB.
    QByteArray body;
};

/// One stream request: GET by default; a POST carries its JSON body.
struct SseRequest {
    QByteArray method = "GET";
    QString url;
    QUrlQuery query;
    std::optional<QByteArray> jsonBody;
    int headTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;
    /// Deliver an event still open when the stream ends (see SseParser).
    bool dispatchAtEnd = false;
};

/// Opens server-sent-event streams through the shared client, so they carry the API headers.
class HttpSSE final {
public:
    static constexpr int kReceiveTimeoutMs = 30000;

    static HttpSSE& instance();

    /// A non-200 answer or a failed request gives no subscription and the reason.
    QCoro::Task<SseOpenResult> request(DioManager& client, QString url, QUrlQuery query, CancelToken* cancel,
                                       SseSubscription::DataCallback onData,
                                       SseSubscription::DoneCallback onDone = {});
    /// The same for any request; events carry their names.
    QCoro::Task<SseOpenResult> open(DioManager& client, SseRequest request, CancelToken* cancel,
                                    SseSubscription::EventCallback onEvent,
                                    SseSubscription::EndCallback onEnd = {});
};

}  // namespace vorlen
