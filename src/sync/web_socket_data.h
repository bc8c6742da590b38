#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "sync/socket_models.h"
#include "sync/sync_event_type.h"

namespace vorlen {

class SocketManagerUtil;

/// One published change.
struct SocketListenData {
    SocketDataType type = SocketDataType::note;
    QVariant data;
    std::optional<QJsonObject> payload;
};

/// What applies one pushed sync event to the local stores. The note, tag, folder and book
/// handlers implement it; the task ends when all of its writes are done.
class SyncEventHandler {
public:
    virtual ~SyncEventHandler() = default;
    virtual QCoro::Task<> handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                                 QString requestId) = 0;
};

/// Dispatcher of the sync pushes: one permanent callback per event name, decoding, and a
/// FIFO that applies the pushes one after the other in arrival order.
class WebSocketData final : public QObject {
    Q_OBJECT

public:
    /// Pushes waiting behind the one being applied; later ones are dropped (and logged) until
    /// the queue drains: a full pull on the next connection brings the store back in step.
    static constexpr int kMaxQueuedPushes = 2000;
    /// A handler still running after this long is logged with its event and request id.
    static constexpr qint64 kSlowHandlerMs = 10000;

    explicit WebSocketData(SocketManagerUtil& socket, QObject* parent = nullptr);

    /// Plugs `handler` into the slot of `event` (events without a slot ignore it).
    void setHandler(SyncEventType event, std::shared_ptr<SyncEventHandler> handler);
    /// Registers the dispatch callback under all 35 event names.
    void initializeSocketListener();
    /// Whether a user is signed in; pushes are dropped otherwise. Defaults to the session token.
    void setSignedIn(std::function<bool()> signedIn) { _signedIn = std::move(signedIn); }
    /// Publishes a change; listeners get it asynchronously, in order, without replay.
    void publish(const SocketListenData& data);
    /// Decodes and queues one answer (the callback registered on the socket).
    void dispatch(const SendResponseModel& answer);
    /// A pushed result ("asr_result", "sync_relates") of one request, for its requester only.
    using RequestResult = std::function<void(SyncEventType event, const QJsonValue& payload)>;
    /// `callback` gets every result pushed under `requestId` until `cancelRequestResult` or until
    /// `context` is destroyed.
    void awaitRequestResult(const QString& requestId, QObject* context, RequestResult callback);
    void cancelRequestResult(const QString& requestId);
    /// Hands a result to the requester of `requestId`; false (and logged) when nobody waits.
    bool deliverRequestResult(const QString& requestId, SyncEventType event, const QJsonValue& payload);
    /// Whether anybody listens to `dataStream` right now.
    [[nodiscard]] bool hasListeners() const {
        return isSignalConnected(QMetaMethod::fromSignal(&WebSocketData::dataStream));
    }
    [[nodiscard]] int queuedCount() const { return static_cast<int>(_queue.size()) + (_running ? 1 : 0); }

Q_SIGNALS:
    void dataStream(const vorlen::SocketListenData& data);

private:
    struct Job {
        std::shared_ptr<SyncEventHandler> handler;
        SyncEventType event;
        QJsonValue payload;
        qint64 pushTime;
        QString requestId;
    };
    QCoro::Task<> drain();
    struct Requester {
        QPointer<QObject> context;
        RequestResult callback;
    };

    SocketManagerUtil& _socket;
    std::map<SyncEventType, std::shared_ptr<SyncEventHandler>> _handlers;
    std::function<bool()> _signedIn;
    std::deque<Job> _queue;
    QHash<QString, Requester> _requesters;
    bool _running = false;
    quint64 _jobSerial = 0;
};

}  // namespace vorlen

Q_DECLARE_METATYPE(vorlen::SocketListenData)
