/*
 * Turns local tag changes into requests on the sync socket and hands each answer back to the
 * caller. The public send methods build a JSON payload for one of three events and go through one
 * private method, which wraps it in a timed request and logs the answer. Adding and pinning share
 * an event, as do renaming and merging, and single and batch deletion. Nothing is written to the
 * local store here; settling the row after the answer is left to the callback.
 */
#include "sync/handlers/tag_send_sync.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "models/tag_sync_models.h"
#include "sync/handlers/socket_request.h"
#include "sync/socket_manager_util.h"

namespace vorlen {

TagSendSync& TagSendSync::instance() {
    static TagSendSync sync(SocketManagerUtil::instance());
    return sync;
}

// Passing the row through TagManagerSyncModel shapes the payload with the same model that
// TagPushHandler uses to decode a manager push.
QJsonObject TagSendSync::managePayload(const TagList& tag) {
    return TagManagerSyncModel::fromJson(tag.toDBJson()).toJson();
}

// The text ["a","b"] gives two names, and work gives the single name work. A missing or empty
// original name gives an empty array.
QJsonArray TagSendSync::oldNamesOf(const TagList& tag) {
    const QString original = tag.original_name.value_or(QString());
    if (original.isEmpty()) {
        return {};
    }
    // The brackets are just a first hint. A name such as [draft] passes this test but does not
    // parse as JSON, so it falls through and is sent whole.
    if (original.startsWith(QLatin1Char('[')) && original.endsWith(QLatin1Char(']'))) {
        const QJsonDocument doc = QJsonDocument::fromJson(original.toUtf8());
        if (doc.isArray()) {
            QJsonArray out;
            for (const QJsonValue& v : doc.array()) {
                // An element that is not text is converted instead of skipped, so the number of
                // names stays the same.
                out.append(v.isString() ? v.toString() : json::textForm(v));
            }
            return out;
        }
    }
    return QJsonArray{original};
}

// Gives one entry per note in the same order. A note without an id or content still gets an entry,
// with empty values.
QJsonArray TagSendSync::blockContent(const QList<ContentBean>& notes) {
    QJsonArray out;
    for (const ContentBean& note : notes) {
        SyncTagAndContent entry;
        entry.unique_id = note.unique_id.value_or(QString());
        entry.content = note.content.value_or(ContentList{});
        out.append(entry.toJson());
    }
    return out;
}

// The reply must hold a function, because it is called without a check. It can run before this
// method returns: sendMessage answers on the spot when the socket is not connected.
void TagSendSync::send(const QString& event, const QJsonObject& payload, const QString& logText,
                       SocketCallback reply) {
    const SendRequestModel request = timedRequest(event, json::compact(payload));
    _socket.sendMessage(request, [logText, reply](const SendResponseModel& answer) {
        LogUtils::i(logText + answer.summary());
        reply(answer);
    });
}

void TagSendSync::addTagSend(const TagList& tag, const Reply& callback) {
    send(QStringLiteral("manager_tag"), managePayload(tag), QStringLiteral("tag 新增同步完成"),
         [tag, callback](const SendResponseModel& answer) {
             // The caller settles the tag first, then the action is recorded. Both happen for any
             // answer, accepted or not.
             callback(tag, answer);
             SendPointManager::sendPointActionType(PointActionType::tagNew);
         });
}

void TagSendSync::topTagSend(const TagList& tag, const Reply& callback) {
    send(QStringLiteral("manager_tag"), managePayload(tag), QStringLiteral("tag 新增同步完成"),
         [tag, callback](const SendResponseModel& answer) { callback(tag, answer); });
}

// The row must already carry the new name in name and the former one in original_name, since both
// sides of the rename are read from it.
void TagSendSync::renameTagSend(const TagList& tag, const Reply& callback, const QList<ContentBean>& notes) {
    const QJsonObject payload{{"old_name", oldNamesOf(tag)},
                              {"new_name", tag.name.value_or(QString())},
                              {"block_content", blockContent(notes)}};
    send(QStringLiteral("update_tag"), payload, QStringLiteral("tag 重命名同步完成"),
         [tag, callback](const SendResponseModel& answer) { callback(tag, answer); });
}

// A tag without a name is still sent, with an empty name list. keepNotes true becomes
// is_only_delete 1.
void TagSendSync::deleteTagSend(const TagList& tag, const Reply& callback, const QList<ContentBean>& notes,
                                bool keepNotes) {
    QJsonArray names;
    if (!tag.name.value_or(QString()).isEmpty()) {
        names.append(*tag.name);
    }
    const QJsonObject payload{
        {"is_only_delete", keepNotes ? 1 : 0}, {"name", names}, {"block_content", blockContent(notes)}};
    send(QStringLiteral("delete_tag"), payload, QStringLiteral("tag 删除同步完成"),
         [tag, callback](const SendResponseModel& answer) { callback(tag, answer); });
}

// One request covers the whole batch, so a single answer stands for all the names. The callback
// receives the names that were sent, without those of nameless rows.
void TagSendSync::batchDeleteTagSend(const QList<TagList>& tags, const NamesReply& callback,
                                     const QList<ContentBean>& notes, bool keepNotes) {
    QStringList names;
    for (const TagList& t : tags) {
        if (!t.name.value_or(QString()).isEmpty()) {
            names << *t.name;
        }
    }
    const QJsonObject payload{{"is_only_delete", keepNotes ? 1 : 0},
                              {"name", QJsonArray::fromStringList(names)},
                              {"block_content", blockContent(notes)}};
    send(QStringLiteral("delete_tag"), payload,
         QStringLiteral("批量删除tag同步完成：") + names.join(QLatin1Char(',')) + QStringLiteral("，结果："),
         [names, callback](const SendResponseModel& answer) { callback(names, answer); });
}

// A merge is a rename with several old names: merging a and b into c sends old_name ["a","b"] and
// new_name "c".
void TagSendSync::mergeTagSend(const QStringList& oldNames, const QString& newName,
                               const NamesReply& callback, const QList<ContentBean>& notes) {
    const QJsonObject payload{{"old_name", QJsonArray::fromStringList(oldNames)},
                              {"new_name", newName},
                              {"block_content", blockContent(notes)}};
    send(QStringLiteral("update_tag"), payload, QStringLiteral("tag 合并同步完成"),
         [oldNames, callback](const SendResponseModel& answer) { callback(oldNames, answer); });
}

}  // namespace vorlen
