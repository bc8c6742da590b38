/*
 * Sends locally changed tags to the server again and updates their rows from the replies. The
 * signed-in user's pending rows are collected first, then each row's action code picks the send;
 * renames and deletions have their own methods because the tag's notes go along with them. The
 * reply callbacks capture the user id by value, so a late answer is still applied for the account
 * that started the replay.
 */
#include "sync/handlers/tag_offline_sync.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/tag_operations.h"
#include "foundation/local_log.h"
#include "models/tag_list.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"

namespace vorlen {

namespace {

bool accepted(const SendResponseModel& answer) {
    return answer.code == socket_code::kSuccess;
}

bool isPending(const TagList& tag) {
    // A row without a state counts as uploaded and is not replayed.
    const auto s = tag.sendState.value_or(UploadStatusType::uploadSuccess);
    return s == UploadStatusType::notUpload || s == UploadStatusType::uploadFail ||
           s == UploadStatusType::syncFail;
}

}  // namespace

TagOfflineSync& TagOfflineSync::instance() {
    static TagOfflineSync sync(TagSendSync::instance());
    return sync;
}

void TagOfflineSync::syncTagOfflineData() {
    const QString user = db::DbCurrentUser::currentUserId();
    if (user.isEmpty()) {
        return;
    }
    QList<TagList> pending;
    for (const TagList& tag : tag_rows::all(user)) {
        if (isPending(tag)) {
            pending.append(tag);
        }
    }
    LogUtils::d(QStringLiteral("tag 待离线待同步数量：%1").arg(pending.size()));
    for (const TagList& tag : pending) {
        switch (tag.action.value_or(0)) {
            case 2:
                _send.addTagSend(tag, [user](const TagList& t, const SendResponseModel& answer) {
                    // Called for a refusal as well as an acceptance, unlike the other replies
                    // here, which act only on acceptance.
                    tag_rows::settleAdded(t, accepted(answer), user);
                });
                break;
            case 3:
                _send.topTagSend(tag, [user](const TagList& t, const SendResponseModel& answer) {
                    if (accepted(answer)) {
                        TagList next = t;
                        next.sendState = UploadStatusType::uploadSuccess;
                        next.action = 0;
                        tag_rows::rewrite(next, user);
                    }
                });
                break;
            case 4:
                replayRename(tag, user);
                break;
            case 1:
            case 5:
                // Both codes are deletions; only action 1 asks for the notes to be kept.
                replayDelete(tag, user, tag.action.value_or(0) == 1);
                break;
            default: {
                // No change is left to send, for example when the action is 0 or missing, so the
                // row is settled without a request and the next replay skips it.
                TagList next = tag;
                next.sendState = UploadStatusType::syncSuccess;
                next.action = 0;
                tag_rows::rewrite(next, user);
                break;
            }
        }
    }
}

void TagOfflineSync::replayRename(const TagList& tag, const QString& user) {
    const QString name = tag.name.value_or(QString());
    // Without an original name there is no rename to report to the server, so it is finished
    // locally and no request goes out.
    if (tag.original_name.value_or(QString()).isEmpty()) {
        TagList next = tag;
        next.update_time = tag_rows::nowSeconds();
        next.sendState = UploadStatusType::uploadSuccess;
        db::TagOperations::tagRename(name, next, user);
        return;
    }
    // The notes are looked up by the row's current name, not by original_name.
    const QList<ContentBean> notes = tag_rows::notesOfTag(name, user);
    _send.renameTagSend(
        tag,
        [user, name](const TagList& t, const SendResponseModel& answer) {
            if (!accepted(answer)) {
                return;
            }
            TagList next = t;
            next.original_name = QString();
            next.update_time = tag_rows::nowSeconds();
            next.sendState = UploadStatusType::uploadSuccess;
            db::TagOperations::tagRename(name, next, user);
            // The rewritten notes stay pending, as after a replayed deletion: the answer carries no
            // time of the server's, and the time they held before the rewrite is gone, so their
            // own re-send settles them with the time the server gives that write.
        },
        notes);
}

void TagOfflineSync::replayDelete(const TagList& tag, const QString& user, bool keepNotes) {
    const QString name = tag.name.value_or(QString());
    const QList<ContentBean> notes = tag_rows::notesOfTag(name, user);
    _send.deleteTagSend(
        tag,
        [user, name](const TagList&, const SendResponseModel& answer) {
            if (accepted(answer)) {
                // The row goes only once the server has accepted; until then it is the record from
                // which the deletion can be sent again.
                tag_rows::remove(name, user);
            }
        },
        notes, keepNotes);
}

}  // namespace vorlen
