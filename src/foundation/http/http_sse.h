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

/// One open event stream. Events arrive through the data callback; the end (with an error
/// text when it broke) through the done callback. After cancel() nothing is called any more.
class SseSubscription final : public QObject {
    Q_OBJECT

public:
    using DataCallback = std::function<void(const QString& data)>;
    using DoneCallback = std::function<void(const std::optional<QString>& error)>;

    SseSubscription(QNetworkReply* reply, int connectMs, int receiveMs, DataCallback onData,
                    DoneCallback onDone);
    ~SseSubscription() override;

    void cancel();
    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] int status() const { return _status; }

Q_SIGNALS:
    /// The answer's head arrived, or the request ended before it did.
    void opened();

private:
    void onReadyRead();
    void onFinished();
    void end(const std::optional<QString>& error);

    QPointer<QNetworkReply> _reply;
    std::unique_ptr<ReplyWatch> _watch;
    SseParser _parser;
    DataCallback _onData;
    DoneCallback _onDone;
    bool _active = true;
    bool _opened = false;
    int _status = 0;
};

/// What opening a stream gave: the running subscription, or why there is none.
struct SseOpenResult {
    QPointer<SseSubscription> subscription;
    std::optional<int> status;
    QString error;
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
};

}  // namespace vorlen
