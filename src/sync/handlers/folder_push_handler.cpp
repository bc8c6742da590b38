/*
 * Applies folder pushes through FolderSyncOperate and refreshes the views from the callbacks
 * handed to it. handle() logs the event, then calls apply() with standard exceptions caught;
 * apply() chooses the operation and what to refresh. Create is the one event parsed into a model
 * here, the others pass on the raw JSON object. The view work sits in callbacks, so whether and
 * when it runs is up to FolderSyncOperate.
 */
#include "sync/handlers/folder_push_handler.h"

#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/sync_view_hooks.h"

namespace vorlen {

namespace {

struct Messages {
    const char* received;
    const char* failed;
};

// The default branch carries the batch move texts, so syncBatchMoveInOrOut has no case of its own;
// a new event without a case would be logged as a batch move.
Messages messagesFor(SyncEventType event) {
    switch (event) {
        case SyncEventType::syncCreateFolder:
            return {"接收到同步创建文件夹消息: ", "处理同步创建文件夹消息失败: "};
        case SyncEventType::syncRenameFolder:
            return {"接收到同步重命名文件夹消息: ", "处理同步重命名文件夹消息失败: "};
        case SyncEventType::syncMoveFolder:
            return {"接收到同步移动文件夹消息: ", "处理同步移动文件夹消息失败: "};
        case SyncEventType::syncDragMoveFolder:
            return {"接收到同步拖拽移动文件夹消息: ", "处理同步拖拽移动文件夹消息失败: "};
        case SyncEventType::syncDeleteFolder:
            return {"接收到同步删除文件夹消息: ", "处理同步删除文件夹消息失败: "};
        default:
            return {"收到批量移动笔记到文件夹的同步消息: ", "处理批量移动笔记到文件夹的同步消息失败: "};
    }
}

}  // namespace

FolderPushHandler::FolderPushHandler(WebSocketData& data, FolderSyncOperate& operate, SyncViewHooks& views)
    : _data(data), _operate(operate), _views(views) {}

FolderPushHandler::~FolderPushHandler() = default;

// The six events share one handler object. An event added here also needs a case in apply(), whose
// default does nothing.
void FolderPushHandler::install(WebSocketData& data, const std::shared_ptr<FolderPushHandler>& handler) {
    for (SyncEventType e : {SyncEventType::syncCreateFolder, SyncEventType::syncRenameFolder,
                            SyncEventType::syncMoveFolder, SyncEventType::syncDragMoveFolder,
                            SyncEventType::syncDeleteFolder, SyncEventType::syncBatchMoveInOrOut}) {
        data.setHandler(e, handler);
    }
}

QCoro::Task<> FolderPushHandler::handle(SyncEventType event, QJsonValue payload, qint64 pushTime, QString) {
    // Folder writes are local SQL: applied synchronously, nothing to wait for.
    const Messages m = messagesFor(event);
    LogUtils::i(QString::fromUtf8(m.received) + syncEventWireName(event));
    try {
        apply(event, payload.toObject(), pushTime);
    } catch (const std::exception& e) {
        LogUtils::e(QString::fromUtf8(m.failed) + QString::fromUtf8(e.what()));
    }
    co_return;
}

void FolderPushHandler::apply(SyncEventType event, const QJsonObject& payload, qint64 pushTime) {
    const auto reloadTree = [this](SocketDataType) { _views.reloadFolderTree(); };
    switch (event) {
        case SyncEventType::syncCreateFolder: {
            auto model = FolderCreateSyncModel::fromJson(payload);
            if (!model.ok()) {
                LogUtils::e(QStringLiteral("处理同步创建文件夹消息失败: ") + model.error().message());
                return;
            }
            // The push's time replaces whatever update_time the payload gave.
            model.value().update_time = pushTime;
            // Unlike the other events, a create reloads the tree only if _data has listeners when
            // the callback runs.
            _operate.syncCreateFolder(model.value(), [this](SocketDataType) {
                if (_data.hasListeners()) {
                    _views.reloadFolderTree();
                }
            });
            return;
        }
        case SyncEventType::syncRenameFolder:
            _operate.syncRenameFolder(payload, reloadTree);
            return;
        case SyncEventType::syncMoveFolder:
            _operate.syncMoveFolder(payload, reloadTree);
            return;
        case SyncEventType::syncDragMoveFolder:
            _operate.syncDragMoveFolder(payload, reloadTree);
            return;
        case SyncEventType::syncDeleteFolder:
            // The notes list is refreshed too, from its first page, which the rename and move
            // cases leave alone.
            _operate.syncDeleteFolder(payload, [this](SocketDataType) {
                _views.reloadFolderTree();
                _views.refreshNotesFirstPage();
            });
            return;
        case SyncEventType::syncBatchMoveInOrOut:
            // A push time of 0 or less is passed as nullopt, so 0 means that no time was given.
            _operate.syncBatchMoveFolderNotes(
                payload,
                [this](SocketDataType) {
                    // The reload waits kBatchMoveReloadMs after the callback, then refreshes the
                    // tree before the notes page.
                    Clock::instance().schedule(kBatchMoveReloadMs, &_context, [this] {
                        _views.reloadFolderTree();
                        _views.refreshNotesPage();
                    });
                },
                pushTime > 0 ? std::optional<qint64>(pushTime) : std::nullopt);
            return;
        default:
            return;
    }
}

}  // namespace vorlen
