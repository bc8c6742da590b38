/*
 * Applies tag changes pushed by the server to the local store and then tells listeners about them.
 * A single handler object is registered for three push events, and a switch picks the model that
 * decodes the payload. The decoded model goes to the store operation, and publishing happens in
 * that operation's callback, not here. A payload that is not a JSON object is dropped without a
 * log entry.
 */
#include "sync/handlers/tag_push_handler.h"

#include "foundation/local_log.h"
#include "sync/handlers/sync_operate.h"

namespace vorlen {

// The three events share one handler. A further event also needs its own case in apply, whose
// default branch drops it.
void TagPushHandler::install(WebSocketData& data, const std::shared_ptr<TagPushHandler>& handler) {
    for (SyncEventType e :
         {SyncEventType::syncManagerTag, SyncEventType::syncUpdateTag, SyncEventType::syncDeleteTag}) {
        data.setHandler(e, handler);
    }
}

QCoro::Task<> TagPushHandler::handle(SyncEventType event, QJsonValue payload, qint64 pushTime, QString) {
    apply(event, payload, pushTime);
    co_return;
}

void TagPushHandler::apply(SyncEventType event, const QJsonValue& payload, qint64 pushTime) {
    if (payload.isNull() || !payload.isObject()) {
        return;
    }
    const QJsonObject map = payload.toObject();
    switch (event) {
        case SyncEventType::syncManagerTag: {
            LogUtils::i(QStringLiteral("管理标签：") + QString::number(map.size()) + QStringLiteral(" 项"));
            TagManagerSyncModel model = TagManagerSyncModel::fromJson(map);
            model.update_time = pushTime;
            // The JSON is built up front and captured by value, so the callback does not depend on
            // this function's locals.
            const QJsonObject data = model.toJson();
            _operate.tagManagerSync(model, [this, data] {
                _data.publish(SocketListenData{SocketDataType::tag, data, std::nullopt});
            });
            return;
        }
        case SyncEventType::syncUpdateTag: {
            LogUtils::i(QStringLiteral("更新标签：") + syncEventWireName(event));
            // This decoding can fail, unlike the manager case. On failure nothing is stored or
            // published.
            auto model = TagRenameSyncModel::fromJson(map);
            if (!model.ok()) {
                return;
            }
            const QJsonObject data = model.value().toJson();
            // The operation decides which data type is announced, and the raw payload travels
            // along beside the decoded form.
            _operate.tagRenameSync(model.value(), pushTime, [this, data, map](SocketDataType type) {
                _data.publish(SocketListenData{type, data, map});
            });
            return;
        }
        case SyncEventType::syncDeleteTag: {
            LogUtils::i(QStringLiteral("删除标签：") + syncEventWireName(event));
            auto model = TagDeleteSyncModel::fromJson(map);
            if (!model.ok()) {
                return;
            }
            const QJsonObject data = model.value().toJson();
            _operate.tagLinkBlockDelete(model.value(), pushTime, [this, data](SocketDataType type) {
                _data.publish(SocketListenData{type, data, std::nullopt});
            });
            return;
        }
        default:
            return;
    }
}

}  // namespace vorlen
