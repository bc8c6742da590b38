/*
 * Pins or deletes a single tag and collects the notes of a tag for a move to a folder. Pin and
 * delete write the local store and update the page before they send, so the user sees the result
 * without waiting for the server. The answer then corrects the stored state. Their callbacks hold
 * copies and a guarded pointer to the page instead of this object, so they still settle the store
 * when the page is gone. Collecting notes changes nothing and only reads the store.
 */
#include "notes/tags/tag_row_operations.h"

#include <QPointer>

#include "db/note_state_write_back.h"
#include "db/tag_operations.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "models/model_json.h"
#include "notes/content_controller.h"
#include "notes/tags/tag_note_edits.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"

namespace vorlen::tags {

namespace {

bool accepted(const SendResponseModel& answer) {
    return answer.code == socket_code::kSuccess;
}

}  // namespace

TagRowOperations::TagRowOperations(TagOpsDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

Result<> TagRowOperations::topTag(const TagList& tag) {
    const QString user = _deps.userId();
    // The row is read from the store because the flip must start from the stored pin state; the
    // tag passed in serves only for its name.
    const QList<TagList> rows = tag_rows::byName(tag.name.value_or(QString()), user, true);
    if (rows.isEmpty()) {
        return Result<>::failure(TagError::kRefused, QStringLiteral("no tag row"));
    }
    TagList row = rows.first();
    row.pinnedTagOrCancel();
    // Neither failure here shows a toast; the caller has just the returned error to go by.
    if (!tag_rows::rewrite(row, user)) {
        return Result<>::failure(TagError::kStore, QStringLiteral("tag row not written"));
    }
    _deps.page.rechPageTag();
    QPointer<notes::ContentController> page(&_deps.page);
    _deps.send.topTagSend(row, [user, page](const TagList& sent, const SendResponseModel& answer) {
        TagList next = sent;
        // Acceptance clears the pending action. Otherwise the action stays on the row next to the
        // failed state, and the flipped pin is kept, not turned back.
        if (accepted(answer)) {
            next.sendState = UploadStatusType::uploadSuccess;
            next.action = 0;
            sendPoint(PointActionType::tagTop);
        } else {
            next.sendState = UploadStatusType::uploadFail;
        }
        tag_rows::rewrite(next, user);
        // The page can be destroyed between send and answer, so it is tested before use, after the
        // row has been written.
        if (page) {
            page->rechPageTag();
        }
    });
    return {};
}

Result<> TagRowOperations::delTag(const TagList& current, bool keepNotes) {
    const QString name = current.name.value_or(QString());
    const QString user = _deps.userId();
    TagList tag = current;
    tag.deleteTag();
    // A re-send must do what the user chose: 1 keeps the notes, 5 deletes them.
    tag.action = keepNotes ? 1 : 5;
    // All links of the tag are taken here, while `notes` below holds only the editable ones. Both
    // are read before the delete is written, while the store still has the tag.
    const QList<BlockTagModel> links = tag_rows::links(name, user);
    QList<ContentBean> notes = editableNotesOf({name}, user);
    const QHash<QString, qint64> timesBefore = updateTimesOf(notes);
    for (ContentBean& note : notes) {
        // The tag becomes plain text in both modes. Only a note whose operations changed is marked
        // to be sent again, but each note gets a new update time below, which is why `timesBefore`
        // is filled first.
        if (tagToPlainText(note, name)) {
            markRewritten(note);
        }
        if (!keepNotes) {
            note.status = 2;
        }
        note.update_time = model_json::nowSeconds();
    }
    // A failed write ends the delete before the page is touched or anything is sent.
    if (!db::TagOperations::tagDelete(tag, user, notes, links)) {
        if (_deps.toasts) {
            _deps.toasts->showTopToast(QStringLiteral("删除异常"), ToastUtil::kErrorIcon);
        }
        return Result<>::failure(TagError::kStore, QStringLiteral("删除异常"));
    }
    _deps.page.rechPageTag();
    _deps.page.itemCallBack(notes::ElementEvent::mainBtn);
    QPointer<notes::ContentController> page(&_deps.page);
    _deps.send.deleteTagSend(
        tag,
        [user, name, notes, timesBefore, page](const TagList& sent, const SendResponseModel& answer) {
            const bool ok = accepted(answer);
            TagList next = sent;
            // Once the server has accepted the delete, the row has no further use and is removed.
            // A refused one is marked as failed and keeps action 1 or 5 for the re-send.
            if (ok) {
                tag_rows::remove(name, user);
            } else {
                next.sendState = UploadStatusType::uploadFail;
            }
            const bool transient = db::isTransientAnswer(answer.code.value_or(socket_code::kNotConnected));
            QList<ContentBean> marked = notes;
            for (ContentBean& note : marked) {
                if (!transient) {
                    markAnswered(note, ok);
                }
            }
            // The notes take only their state, and only where no edit came meanwhile.
            db::TagOperations::tagDelete(next, user, {});
            (void)db::NoteStateWriteBack::settleRewritten(notes, ok, transient, timesBefore);
            // The page is refreshed again only if the delete involved notes; the tag list was
            // already reloaded before the send.
            if (page && !marked.isEmpty()) {
                page->itemCallBack(notes::ElementEvent::mainBtn);
            }
        },
        notes, keepNotes);
    return {};
}

Result<QStringList> TagRowOperations::notesToMove(const TagList& tag) {
    // Shows the warning and builds the failure in one step, so each check below can return at
    // once. The text is returned even when there is no notifier.
    const auto refuse = [this](const QString& text) {
        if (_deps.toasts) {
            _deps.toasts->showTopToast(text, ToastUtil::kWarningIcon);
        }
        return Result<QStringList>::failure(TagError::kRefused, text);
    };
    // An empty `online` function skips this check and counts as connected.
    if (_deps.online && !_deps.online()) {
        return refuse(QStringLiteral("网络异常，请检查网络"));
    }
    const QString name = tag.name.value_or(QString());
    if (name.isEmpty()) {
        return refuse(QStringLiteral("标签名称无效"));
    }
    const QString user = _deps.userId();
    // This check and the one on `ids` tell two cases apart. A tag without links stops here; a tag
    // whose two links both lead to recycle-bin notes passes here and is refused below, as no
    // editable note is left.
    if (tag_rows::links(name, user).isEmpty()) {
        return refuse(QStringLiteral("该标签下没有笔记"));
    }
    QStringList ids;
    for (const ContentBean& note : editableNotesOf({name}, user)) {
        ids << note.unique_id.value_or(QString());
    }
    if (ids.isEmpty()) {
        return refuse(QStringLiteral("该标签下没有找到有效的笔记"));
    }
    LogUtils::d(QStringLiteral("找到 %1 个笔记准备移动").arg(ids.size()));
    return Result<QStringList>::success(ids);
}

}  // namespace vorlen::tags
