/*
 * Carries out a delete or a merge of several tags, in the local store first and on the server
 * second. Both operations take the same path: the editable notes that carry the tags are loaded as
 * copies, their update times are kept, the copies are rewritten in memory, and tags and notes go
 * to the store in one call. The send is made only if that call succeeds. Its callback works on
 * captured copies, settles tag rows and notes by the answer, and reaches the controller through a
 * guarded pointer, because the answer may come after the controller is gone.
 */
#include "notes/tags/tag_batch_controller.h"

#include "db/note_state_write_back.h"
#include "db/raw_store_access.h"
#include "db/tag_operations.h"
#include "foundation/local_log.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "models/model_json.h"
#include "notes/content_controller.h"
#include "notes/tags/tag_note_edits.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"

namespace vorlen::tags {

namespace {

// An answer without a code compares unequal to the success code, so it counts as not accepted.
bool accepted(const SendResponseModel& answer) {
    return answer.code == socket_code::kSuccess;
}

/// Marks the stored rows of `names` (those still there) with the answer.
void settleRows(const QStringList& names, const QString& user, bool ok) {
    // Edited copies are collected so that one store call writes them together. A name without a
    // row adds nothing, and with no rows at all the store is not called.
    QList<TagList> rows;
    for (const QString& name : names) {
        for (TagList row : tag_rows::byName(name, user)) {
            // An accepted answer ends the pending change, so the old name and the action are
            // cleared. Otherwise only the send state changes: `original_name` and `action` must
            // survive, as they describe what a re-send has to do.
            if (ok) {
                row.original_name = QString();
                row.update_time = model_json::nowSeconds();
                row.sendState = UploadStatusType::uploadSuccess;
                row.action = 0;
            } else {
                row.sendState = UploadStatusType::uploadFail;
            }
            rows << row;
        }
    }
    if (!rows.isEmpty()) {
        db::TagOperations::updateTagList(user, rows);
    }
}

// The notes take only their state, and only where no edit came meanwhile.
void settleNotes(const QList<ContentBean>& notes, const SendResponseModel& answer,
                 const QHash<QString, qint64>& timesBefore) {
    (void)db::NoteStateWriteBack::settleRewritten(
        notes, accepted(answer), db::isTransientAnswer(answer.code.value_or(socket_code::kNotConnected)),
        timesBefore);
}

}  // namespace

// `send` and `page` are held as references and must outlive this controller. `userId` is called
// without a check, so it must hold a function; `toasts` may be null.
TagBatchController::TagBatchController(TagOpsDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

Result<TagBatchController::Confirmation> TagBatchController::deleteConfirmation(
    const QList<TagList>& selection, const QString& entry) {
    if (selection.isEmpty()) {
        if (_deps.toasts) {
            _deps.toasts->showTopToast(QStringLiteral("请先选择标签"), ToastUtil::kWarningIcon);
        }
        return Result<Confirmation>::failure(TagError::kRefused, QStringLiteral("请先选择标签"));
    }
    const QString n = QString::number(selection.size());
    // Any entry other than `kDeleteOnly` gets the text that announces the loss of the notes as
    // well. The number shown is that of the ticked tags, not of the notes.
    if (entry == kDeleteOnly) {
        return Result<Confirmation>::success(
            {QStringLiteral("从笔记中删除标签"),
             QStringLiteral("确定要删除选中的 ") + n + QStringLiteral(" 个标签吗？")});
    }
    return Result<Confirmation>::success(
        {QStringLiteral("删除标签及笔记"),
         QStringLiteral("确定要删除选中的 ") + n + QStringLiteral(" 个标签及其笔记吗？")});
}

Result<> TagBatchController::canMerge(const QList<TagList>& selection) {
    if (selection.size() < 2) {
        if (_deps.toasts) {
            _deps.toasts->showTopToast(QStringLiteral("请至少选择两个标签进行合并"), ToastUtil::kWarningIcon);
        }
        return Result<>::failure(TagError::kRefused, QStringLiteral("请至少选择两个标签进行合并"));
    }
    return {};
}

Result<> TagBatchController::disposeDelete(const QList<TagList>& selection, bool onlyTags, DeleteDone done) {
    const QString user = _deps.userId();
    const QStringList names = namesOf(selection);
    QList<ContentBean> notes = editableNotesOf(names, user);
    // This must come before the loop, because `markRewritten` stamps a new update time on the
    // copies. The callback passes the earlier times on when it settles the notes.
    const QHash<QString, qint64> timesBefore = updateTimesOf(notes);
    for (ContentBean& note : notes) {
        bool changed = false;
        if (onlyTags) {
            // The tags' text stays in the notes, as the single delete keeps it.
            for (const QString& name : names) {
                // The call stands to the left of `||` so that it runs for every name. With names a
                // and b and a hit on a, `changed || tagToPlainText(...)` would skip b and leave
                // its operation in the note.
                changed = tagToPlainText(note, name) || changed;
            }
        } else {
            changed = removeTagOperations(note, names);
        }
        if (changed) {
            markRewritten(note);
        }
        if (!onlyTags) {
            note.status = 2;
        }
    }
    // Each deleted row carries what a re-send must do: 1 keeps the notes, 5 deletes them.
    QList<TagList> tags = selection;
    for (TagList& tag : tags) {
        tag.action = onlyTags ? 1 : 5;
    }
    // On failure the rewritten copies are dropped, nothing is sent and `done` is not run, so the
    // caller learns of it from the returned result alone.
    if (!db::TagOperations::tagBatchDelete(tags, user, notes, !onlyTags)) {
        if (_deps.toasts) {
            _deps.toasts->showTopToast(QStringLiteral("删除标签失败"), ToastUtil::kErrorIcon);
        }
        return Result<>::failure(TagError::kStore, QStringLiteral("删除标签失败"));
    }
    QStringList allNames;
    // Holds one entry per ticked tag, with an empty string for a tag without a name, whereas
    // `names` leaves such tags out.
    for (const TagList& tag : selection) {
        allNames << tag.name.value_or(QString());
    }
    QPointer<TagBatchController> self(this);
    _deps.send.batchDeleteTagSend(
        tags,
        [self, user, allNames, names, notes, timesBefore, done](const QStringList&,
                                                                const SendResponseModel& answer) {
            const bool ok = accepted(answer);
            if (ok) {
                db::TagOperations::tagBatchRealDelete(allNames, user);
            } else {
                // The rows are read again by name here, so the failed state lands on what the
                // store holds now and the action written with the delete is kept.
                settleRows(names, user, false);
            }
            settleNotes(notes, answer, timesBefore);
            // `done` runs even when the controller has been destroyed, so it must not count on it.
            // Only the page reload depends on `self`.
            if (done) {
                done(ok);
            }
            if (self) {
                self->reloadPage();
            }
        },
        notes, onlyTags);
    return {};
}

Result<> TagBatchController::disposeMerge(const QList<TagList>& selection, const QString& newName) {
    const QString user = _deps.userId();
    const QStringList names = namesOf(selection);
    QList<ContentBean> notes = editableNotesOf(names, user);
    const QHash<QString, qint64> timesBefore = updateTimesOf(notes);
    for (ContentBean& note : notes) {
        renameTagInNote(note, names, newName);
        // Only a note with content is marked to be sent again, while the update time below is
        // stamped on each note.
        if (note.content) {
            markRewritten(note);
        }
        note.update_time = model_json::nowSeconds();
    }
    if (!db::TagOperations::tagMerge(selection, newName, user, notes)) {
        if (_deps.toasts) {
            _deps.toasts->showTopToast(QStringLiteral("合并标签失败"), ToastUtil::kErrorIcon);
        }
        return Result<>::failure(TagError::kStore, QStringLiteral("合并标签失败"));
    }
    QStringList allNames;
    for (const TagList& tag : selection) {
        allNames << tag.name.value_or(QString());
    }
    QPointer<TagBatchController> self(this);
    _deps.send.mergeTagSend(
        allNames, newName,
        [self, user, names, newName, notes, timesBefore](const QStringList&,
                                                         const SendResponseModel& answer) {
            const bool ok = accepted(answer);
            // The merged rows are gone; what is left is the target, which the answer settles
            // (a refusal leaves it pending with the merged names for the offline queue).
            QStringList remaining = names;
            // The target may itself be one of the merged tags and must not be listed twice.
            // Merging a and b into c gives a, b, c; merging them into a leaves a, b.
            if (!remaining.contains(newName)) {
                remaining << newName;
            }
            settleRows(remaining, user, ok);
            settleNotes(notes, answer, timesBefore);
            if (self) {
                self->reloadPage();
            }
        },
        notes);
    return {};
}

void TagBatchController::announceDelete(bool onlyTags, bool ok) {
    if (!_deps.toasts) {
        return;
    }
    // The failure text is the same for both kinds of delete; only the success text tells whether
    // the notes went too.
    if (!ok) {
        _deps.toasts->showTopToast(QStringLiteral("删除标签失败"), ToastUtil::kErrorIcon);
        return;
    }
    _deps.toasts->showTopToast(
        onlyTags ? QStringLiteral("删除标签成功") : QStringLiteral("删除标签和笔记成功"),
        ToastUtil::kSuccessIcon);
}

void TagBatchController::reloadPage() {
    _deps.page.rechPageTag();
    _deps.page.refreshPage(true);
}

}  // namespace vorlen::tags
