#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "foundation/clock.h"
#include "foundation/http/http_types.h"

class QNetworkReply;

namespace vorlen {

/// Guards one reply with its own connect and inactivity time-outs and its cancel token, and
/// turns its end into an answer or a failure. Time-outs of one request never touch another.
class ReplyWatch final : public QObject {
    Q_OBJECT

public:
    ReplyWatch(QNetworkReply* reply, int connectMs, int receiveMs, CancelToken* cancel);
    ~ReplyWatch() override;

    /// Called with each chunk as it arrives; the body is then not kept in memory.
    void setSink(std::function<bool(const QByteArray&)> sink) { _sink = std::move(sink); }
    /// Stops watching; the reply is aborted and counts as cancelled.
    void abort();
    /// The largest body kept in memory (no sink); a longer one is refused and the reply aborted.
    void setBodyLimit(qint64 bytes) { _bodyLimit = bytes; }
    /// Once the request is sent, the longest wait for the answer's head; the receive time-out
    /// (silence between chunks) applies from the head on. 0: the receive time-out throughout.
    void setHeadTimeout(int ms) { _headMs = ms; }
    /// The property a transport sets on a reply whose redirect it refused (the target URL).
    static constexpr const char* kRefusedRedirect = "vorlenRefusedRedirect";

    /// After the reply finished: the answer, or the failure with the answer when there is one.
    [[nodiscard]] HttpOutcome outcome(bool rawBytes) const;
    [[nodiscard]] bool timedOut() const { return _timeout.has_value(); }

    /// Status, headers and body of a finished or streaming reply.
    static HttpResponse responseOf(QNetworkReply* reply, const QByteArray& body);
    /// Decodes a JSON content type; a failure when the body is not valid JSON.
    static std::optional<HttpFailure> decode(HttpResponse& response);

private:
    void armConnect();
    void armReceive();
    void expire(HttpFailureKind kind);
    void onData();
    void checkSize();

    QPointer<QNetworkReply> _reply;
    int _connectMs;
    int _receiveMs;
    int _headMs = 0;
    Clock::TimerId _timer = 0;
    bool _sent = false;
    bool _answered = false;  // the status line or a byte of the body has come
    std::optional<HttpFailureKind> _timeout;
    bool _cancelled = false;
    bool _sinkFailed = false;
    qint64 _bodyLimit = HttpLimits::kMaxJsonBodyBytes;
    std::optional<qint64> _refusedSize;
    std::function<bool(const QByteArray&)> _sink;
};

}  // namespace vorlen
