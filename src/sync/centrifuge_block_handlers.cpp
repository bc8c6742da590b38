#include "sync/centrifuge_block_handlers.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrlQuery>

#include "db/db_action_helper.h"
#include "db/note_list_action_helper.h"
#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "models/content_bean.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/note_push_handler.h"

namespace vorlen {

namespace {

const QString kPrefix = QStringLiteral("[Centrifuge]");
const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");

// Inserts the note's row, or updates the stored row of its unique id.
void storeNote(ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    db::RowMap row = db::RawStoreAccess::fromJson(note.toDBJson());
    const auto found =
        db::DBActionHelper::findOne(kNoteTable, db::RowMap{{QStringLiteral("unique_id"), uid}});
    db::DbResult result;
    if (!found || found->isEmpty()) {
        result = db::DBActionHelper::insert(kNoteTable, row);
    } else {
        row.set(QStringLiteral("id"), found->first().value(QStringLiteral("id")));
        result = db::DBActionHelper::updateById(kNoteTable, row);
    }
    if (!result.ok()) {
        LogUtils::e(kPrefix + QStringLiteral(" note write failed: ") + uid + QStringLiteral(" ") +
                    result.error().message);
    }
}

}  // namespace

void CentrifugeBlockHandlers::install(CentrifugeManager& manager, DioManager* http) {
    QPointer<CentrifugeManager> target(&manager);
    manager.registerEventHandler(CentrifugeSubscribeType::blockInsert,
                                 [target, http](const QJsonObject& data, const QString& eventType) {
                                     if (target) {
                                         blockInsert(*target, data, eventType, http);
                                     }
                                 });
    manager.registerEventHandler(CentrifugeSubscribeType::blockCollect,
                                 [target](const QJsonObject& data, const QString&) {
                                     if (target) {
                                         blockFlag(*target, data, false);
                                     }
                                 });
    manager.registerEventHandler(CentrifugeSubscribeType::blockTodo,
                                 [target](const QJsonObject& data, const QString&) {
                                     if (target) {
                                         blockFlag(*target, data, true);
                                     }
                                 });
}

QCoro::Task<> CentrifugeBlockHandlers::blockInsert(CentrifugeManager& manager, QJsonObject data,
                                                   QString eventType, DioManager* http) {
    QPointer<CentrifugeManager> target(&manager);
    const QJsonValue block = data.value(QStringLiteral("block"));
    if (!block.isObject()) {
        LogUtils::w(kPrefix + QStringLiteral(" 摘要事件数据格式错误"));
        co_return;
    }
    const QJsonValue uidValue = block.toObject().value(QStringLiteral("unique_id"));
    if (!uidValue.isString()) {
        LogUtils::w(kPrefix + QStringLiteral(" 摘要事件缺少unique_id字段"));
        co_return;
    }
    const QString uid = uidValue.toString();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("unique_ids"), uid);
    query.addQueryItem(QStringLiteral("size"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("include_son_block"), QStringLiteral("1"));
    const APIResponse<> answer =
        co_await VlApiExt::request(endpoint(VLApi::getNoteList), std::nullopt, query, RequestOptions(), http);
    if (!target || (!answer.status && answer.code != 200) || !answer.data) {
        co_return;
    }
    const QJsonArray list = answer.data->toObject()
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("list"))
                                .toArray();
    if (list.isEmpty()) {
        co_return;
    }
    auto read = ContentBean::fromJson(list.first().toObject());
    if (!read.ok()) {
        AliLogManager::instance().e(QStringLiteral("处理insert事件失败"), kPrefix,
                                    QStringLiteral("note unreadable"));
        co_return;
    }
    ContentBean note = read.value();
    if (eventType == centrifugeEventWireText(CentrifugeEventType::urlParserInsertBlock) && note.attachment &&
        !note.attachment->isEmpty()) {
        (*note.attachment)[0].embeddingStatus = -1;
    }
    storeNote(note);
    target->publish(
        SocketListenData{SocketDataType::note, QVariant::fromValue(SyncNote{note}), std::nullopt});
}

void CentrifugeBlockHandlers::blockFlag(CentrifugeManager& manager, const QJsonObject& data, bool todo) {
    const QString key = todo ? QStringLiteral("is_todo") : QStringLiteral("is_collect");
    const QJsonValue block = data.value(QStringLiteral("block"));
    if (!block.isObject()) {
        LogUtils::w(kPrefix + (todo ? QStringLiteral(" 待办事件数据格式错误")
                                    : QStringLiteral(" 收藏事件数据格式错误")));
        return;
    }
    const QJsonObject b = block.toObject();
    const QJsonValue uid = b.value(QStringLiteral("unique_id"));
    const QJsonValue flag = b.value(key);
    if (!uid.isString() || !json::isInteger(flag)) {
        LogUtils::w(kPrefix + (todo ? QStringLiteral(" 待办事件缺少必要字段")
                                    : QStringLiteral(" 收藏事件缺少必要字段")));
        return;
    }
    const auto items = db::NoteListActionHelper::instance().queryNoteListByIds({uid.toString()});
    const std::optional<ContentBean> found =
        items.isEmpty() ? std::nullopt : db::NoteListActionHelper::toNote(items.first());
    if (!found) {
        LogUtils::w(kPrefix + QStringLiteral(" _updateBlockStatus 未找到对应的笔记: ") + uid.toString());
        return;
    }
    ContentBean note = *found;
    const qint64 value = flag.toInteger();
    if (todo) {
        note.is_todo = value;
    } else {
        note.is_collect = value;
    }
    note.update_time = Clock::instance().nowMs() / 1000;
    db::RowMap row = db::RawStoreAccess::fromJson(note.toDBJson());
    row.set(QStringLiteral("id"), items.first().row.value(QStringLiteral("id")));
    const db::DbResult result = db::DBActionHelper::updateById(kNoteTable, row);
    if (!result.ok()) {
        AliLogManager::instance().e(
            todo ? QStringLiteral("处理待办事件失败") : QStringLiteral("处理收藏事件失败"),
            QStringLiteral("Centrifuge"), result.error().message);
        return;
    }
    if (todo) {
        LogUtils::i(kPrefix + QStringLiteral(" 待办状态已更新: %1 -> %2 (device %3)")
                                  .arg(uid.toString())
                                  .arg(value)
                                  .arg(manager.deviceId()));
    }
    manager.publish(
        SocketListenData{SocketDataType::note, QVariant::fromValue(SyncNote{note}), std::nullopt});
}

}  // namespace vorlen
