/*
 * Turns folder changes made on this device into requests on the sync socket and hands back a
 * FolderSendResult for each. The calls build a JSON payload; create and rename first put it
 * through refusal, and a refused change does not reach the socket. Single-folder calls then go
 * through send, which waits for the answer and takes the created folder out of it, while the batch
 * move of notes does its own exchange. Success rests on the answer's code alone. Nothing is
 * written to the folder store here, so applying an accepted change is left to the caller.
 */
#include "sync/handlers/folder_send_sync.h"

#include <QJsonDocument>
#include <QUuid>

#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "sync/handlers/socket_request.h"
#include "sync/socket_manager_util.h"

namespace vorlen {

namespace {

// Gives a local refusal the shape of a server answer, so callers read code and message the same
// way whether or not anything was sent.
SendResponseModel localAnswer(const QString& event, int code, const QString& message) {
    SendResponseModel r;
    r.event = event;
    r.code = code;
    r.message = message;
    return r;
}

QString frameLog(const SendRequestModel& request) {
    return QStringLiteral("event=%1 request_id=%2").arg(request.event, request.requestId);
}

}  // namespace

FolderSendSync& FolderSendSync::instance() {
    static FolderSendSync sync(SocketManagerUtil::instance());
    return sync;
}

QString FolderSendSync::newFolderUniqueId(const QString& nameSpace) {
    // A ULID has 26 characters, so a namespace of up to 6 fits: 26 + 6 = 32 is kept, while 26 + 7
    // = 33 goes to the fallback.
    const QString id = Ulid::generate() + nameSpace;
    if (id.size() <= kMaxUniqueIdLength) {
        return id;
    }
    // Id128 leaves out braces and dashes, which gives exactly 32 characters; the form with them
    // has 38 and would fail the length check in refusal.
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Refused before sending, so that a folder the server accepts can always be stored here.
// A rename gives no id: only its name is checked.
std::optional<FolderSendResult> FolderSendSync::refusal(const QString& event, const QJsonObject& payload,
                                                        const QString& name,
                                                        const std::optional<QString>& uniqueId) {
    QString reason;
    // size() counts UTF-16 units, so an emoji outside the basic plane takes 2 of the 128. A name
    // of 128 units passes and one of 129 is refused.
    if (name.isEmpty() || name.size() > kMaxNameLength) {
        reason = QStringLiteral("文件夹名称长度需为1-128个字符");
    } else if (uniqueId && (uniqueId->isEmpty() || uniqueId->size() > kMaxUniqueIdLength)) {
        reason = QStringLiteral("文件夹标识长度需为1-32个字符");
    } else {
        return std::nullopt;
    }
    // The data still carries the payload, although it was not sent.
    return FolderSendResult{payload, localAnswer(event, 400, reason), false};
}

QCoro::Task<FolderSendResult> FolderSendSync::send(const QString& eventArg, const QJsonObject& payloadArg,
                                                   const QString& doneTextArg) {
    // The parameters are references whose targets may be gone by the time this coroutine resumes,
    // so copies are taken before the co_await.
    const QString event = eventArg;
    const QJsonObject payload = payloadArg;
    const QString doneText = doneTextArg;
    const SendRequestModel request = timedRequest(event, json::compact(payload));
    if (event == QLatin1String("rename_folder")) {
        LogUtils::d(QStringLiteral("发送重命名文件夹请求: ") + frameLog(request));
    } else if (event == QLatin1String("drag_move_folder")) {
        LogUtils::d(QStringLiteral("发送拖拽移动文件夹请求: ") + frameLog(request));
    }
    const SendResponseModel answer = co_await sendAndWait(_socket, request);
    LogUtils::i(doneText + answer.summary());
    // The payload stands in as data; an accepted create whose message holds a JSON object replaces
    // it below.
    FolderSendResult result{payload, answer, answer.code == socket_code::kSuccess};
    const QString message = answer.message.value_or(QString());
    if (event == QLatin1String("create_folder") && result.success && !message.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
        // A message that is not a JSON object does not undo the success, since the server has
        // accepted the create. The data then remains the payload, which has no id from the server.
        if (doc.isObject()) {
            result.data = doc.object();
        } else {
            LogUtils::e(QStringLiteral("解析文件夹创建响应失败: ") + error.errorString());
        }
    }
    co_return result;
}

QCoro::Task<FolderSendResult> FolderSendSync::createFolderSend(qint64 level, const QString& nameArg,
                                                               qint64 pid, const QString& uniqueIdArg) {
    const QString name = nameArg;
    const QString uniqueId = uniqueIdArg;
    const QJsonObject payload{{"pid", pid}, {"name", name}, {"unique_id", uniqueId}, {"level", level}};
    if (auto refused = refusal(QStringLiteral("create_folder"), payload, name, uniqueId)) {
        co_return *refused;
    }
    FolderSendResult sent =
        co_await send(QStringLiteral("create_folder"), payload, QStringLiteral("文件夹创建同步完成: "));
    co_return sent;
}

QCoro::Task<FolderSendResult> FolderSendSync::renameFolderSend(const QString& nameArg,
                                                               const QString& uniqueIdArg) {
    const QString name = nameArg;
    const QString uniqueId = uniqueIdArg;
    const QJsonObject payload{{"unique_id", uniqueId}, {"name", name}};
    if (auto refused = refusal(QStringLiteral("rename_folder"), payload, name, std::nullopt)) {
        co_return *refused;
    }
    FolderSendResult sent =
        co_await send(QStringLiteral("rename_folder"), payload, QStringLiteral("文件夹重命名同步完成: "));
    co_return sent;
}

QCoro::Task<FolderSendResult> FolderSendSync::deleteFolderSend(qint64 id) {
    // The value 1 asks for the recycle bin, matching syncDeleteFolder, where 2 is the permanent
    // delete.
    const QJsonObject payload{{"id", id}, {"is_recycle", 1}};
    FolderSendResult sent =
        co_await send(QStringLiteral("delete_folder"), payload, QStringLiteral("文件夹删除同步完成: "));
    co_return sent;
}

QCoro::Task<FolderSendResult> FolderSendSync::moveFolderSend(qint64 id, qint64 toId) {
    const QJsonObject payload{{"form_id", id}, {"to_id", toId}};
    FolderSendResult sent =
        co_await send(QStringLiteral("move_folder"), payload, QStringLiteral("文件夹移动同步完成: "));
    co_return sent;
}

QCoro::Task<FolderSendResult> FolderSendSync::dragMoveFolderSend(qint64 id, qint64 location,
                                                                 std::optional<qint64> toFolderId,
                                                                 qint64 toId) {
    QJsonObject payload{{"form_id", id}, {"to_id", toId}, {"location", location}};
    // The key is left out when there is no target folder; syncDragMoveFolder reads a missing key
    // as 0 and then changes just the order.
    if (toFolderId) {
        payload.insert("to_folder_id", *toFolderId);
    }
    FolderSendResult sent = co_await send(QStringLiteral("drag_move_folder"), payload,
                                          QStringLiteral("文件夹拖拽移动同步完成: "));
    co_return sent;
}

QCoro::Task<FolderSendResult> FolderSendSync::batchMoveFolderNotesSend(qint64 action, qint64 id,
                                                                       const QStringList& uniqueIdsArg) {
    const QStringList uniqueIds = uniqueIdsArg;
    LogUtils::i(QStringLiteral("批量移动笔记到文件夹: id=%1, action=%2, 笔记数量=%3")
                    .arg(id)
                    .arg(action)
                    .arg(uniqueIds.size()));
    const QString event = QStringLiteral("batch_move_in_or_out");
    // Refused before a request is built. The data is empty here, unlike in the refusals of create
    // and rename, which give the payload back.
    if (uniqueIds.isEmpty()) {
        FolderSendResult refused{{}, localAnswer(event, 400, QStringLiteral("笔记列表不能为空")), false};
        co_return refused;
    }
    // The ids travel as one string, so a, b and c become "a,b,c". An id must not contain a comma,
    // because syncBatchMoveFolderNotes splits on it.
    const QJsonObject payload{
        {"id", id}, {"action", action}, {"unique_ids", uniqueIds.join(QLatin1Char(','))}};
    const SendRequestModel request = timedRequest(event, json::compact(payload));
    LogUtils::d(QStringLiteral("发送批量移动笔记到文件夹请求: ") + frameLog(request));
    const SendResponseModel answer = co_await sendAndWait(_socket, request);
    LogUtils::i(QStringLiteral("批量移动笔记到文件夹同步完成: ") + answer.summary());
    FolderSendResult done{payload, answer, answer.code == socket_code::kSuccess};
    co_return done;
}

void FolderSendSync::syncOfflineFolders(bool reachable) {
    if (reachable) {
        LogUtils::d(QStringLiteral("文件夹无离线待同步数据"));
    } else {
        LogUtils::e(QStringLiteral("网络不可用，文件夹离线同步跳过"));
    }
}

}  // namespace vorlen
