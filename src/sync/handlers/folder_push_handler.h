#pragma once

#include <QObject>

#include "sync/web_socket_data.h"

namespace vorlen {

class FolderSyncOperate;
class SyncViewHooks;

/// The folder pushes: hands each to `FolderSyncOperate`, then reloads the views it touched.
class FolderPushHandler final : public SyncEventHandler {
public:
    static constexpr qint64 kBatchMoveReloadMs = 500;

    FolderPushHandler(WebSocketData& data, FolderSyncOperate& operate, SyncViewHooks& views);
    ~FolderPushHandler() override;

    QCoro::Task<> handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                         QString requestId) override;
    /// Plugs this handler into the six folder events.
    static void install(WebSocketData& data, const std::shared_ptr<FolderPushHandler>& handler);

private:
    void apply(SyncEventType event, const QJsonObject& payload, qint64 pushTime);

    WebSocketData& _data;
    FolderSyncOperate& _operate;
    SyncViewHooks& _views;
    QObject _context;  // cancels the delayed reload with the handler
};

}  // namespace vorlen
