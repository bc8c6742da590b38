#pragma once

#include "sync/web_socket_data.h"

namespace vorlen {

class SyncOperate;

/// The tag pushes: decodes each into its model, stamps the push time, hands it to
/// `SyncOperate` and publishes what changed ("tag" or "noteAndTag").
class TagPushHandler final : public SyncEventHandler {
public:
    TagPushHandler(WebSocketData& data, SyncOperate& operate) : _data(data), _operate(operate) {}

    QCoro::Task<> handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                         QString requestId) override;
    static void install(WebSocketData& data, const std::shared_ptr<TagPushHandler>& handler);

private:
    void apply(SyncEventType event, const QJsonValue& payload, qint64 pushTime);

    WebSocketData& _data;
    SyncOperate& _operate;
};

}  // namespace vorlen
