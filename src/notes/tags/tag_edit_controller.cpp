/*
 * Adds a tag or renames one, checking the typed name, writing the local store and then sending the
 * change. Every refusal and failure passes through one helper that shows the toast and builds the
 * returned error, so callers need no toast of their own. A rename also rewrites the notes that
 * carry the tag, and tag, notes and links go to the store in one call before the send. The send
 * callbacks capture values and not the controller, so they can still settle the stored rows after
 * it is destroyed.
 */
#include "notes/tags/tag_edit_controller.h"

#include <QPointer>

#include "db/note_state_write_back.h"
#include "db/tag_action_helper.h"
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

TagEditController::TagEditController(TagOpsDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

// Spaces inside the name go as well as those around it: " my tag " becomes "mytag". Other white
// space, such as a tab, stays.
QString TagEditController::cleanName(const QString& typed) {
    QString out = typed;
    out.remove(QLatin1Char(' '));
    return out;
}

// The code picks the icon: a refused input shows a warning, any other code an error. Without a
// notifier the error is still returned.
Error TagEditController::refuse(int code, const QString& text) const {
    if (_deps.toasts) {
        _deps.toasts->showTopToast(
            text, code == TagError::kRefused ? ToastUtil::kWarningIcon : ToastUtil::kErrorIcon);
    }
    return Error{code, text};
}

// Each row is tested for its current name first and then for its pending old names, and the first
// row that matches decides the text. With a row renamed from a to b and not yet settled, b is
// reported as taken and a as waiting for the sync.
std::optional<QString> TagEditController::nameClash(const QString& name) const {
    // Deleted rows count: their names are still the server's until the delete is settled.
    for (const TagList& row : tag_rows::all(_deps.userId())) {
        if (row.name.value_or(QString()) == name) {
            return QStringLiteral("标签名已存在，请更改后再保存！");
        }
        if (row.originalNames().contains(name)) {
            return QStringLiteral("您原有标签名修改，尚未同步，请先同步！");
        }
    }
    return std::nullopt;
}

Result<TagList> TagEditController::addTag(const QString& typed) {
    const QString name = cleanName(typed);
    if (name.isEmpty()) {
        return Result<TagList>::failure(refuse(TagError::kRefused, QStringLiteral("请先输入标签名称！")));
    }
    if (const auto clash = nameClash(name)) {
        return Result<TagList>::failure(refuse(TagError::kRefused, *clash));
    }
    const QString user = _deps.userId();
    const TagList tag = tag_rows::newTag(name, user, db::TagActionHelper::instance().getNextTagSort());
    // The insert comes before the send and the signal, so a failed write leaves nothing to undo on
    // the server or in the page.
    if (!tag_rows::insert(tag)) {
        LogUtils::e(QStringLiteral("插入失败：") + name);
        return Result<TagList>::failure(refuse(TagError::kStore, QStringLiteral("标签新增失败！")));
    }
    LogUtils::i(QStringLiteral("新增tag：") + name);
    _deps.send.addTagSend(tag, [user](const TagList& sent, const SendResponseModel& answer) {
        tag_rows::settleAdded(sent, accepted(answer), user);
    });
    Q_EMIT tagAdded(tag);
    return Result<TagList>::success(tag);
}

Result<TagList> TagEditController::renameTag(const TagList& current, const QString& typed, RenameDone done) {
    const QString name = cleanName(typed);
    if (name.isEmpty()) {
        return Result<TagList>::failure(refuse(TagError::kRefused, QStringLiteral("请先输入标签名称！")));
    }
    if (name == current.name.value_or(QString())) {
        return Result<TagList>::failure(
            refuse(TagError::kRefused, QStringLiteral("标签名称未做变动，请先进行编辑！")));
    }
    // A tag holds one pending old name at a time. While it is set, the server has not confirmed
    // the last rename, and a second one would lose the name the server still knows.
    if (!current.original_name.value_or(QString()).isEmpty()) {
        return Result<TagList>::failure(
            refuse(TagError::kRefused, QStringLiteral("标签已修改过，请先同步！")));
    }
    if (const auto clash = nameClash(name)) {
        return Result<TagList>::failure(refuse(TagError::kRefused, *clash));
    }
    const QString user = _deps.userId();
    TagList tag = current;
    tag.rename(name);
    // Read after `rename`, which is relied on to keep the former name in `original_name`. The
    // links below must be looked up by this name, since the store still has them under it.
    const QString oldName = tag.original_name.value_or(QString());

    QList<BlockTagModel> links = editableLinks(oldName, user);
    QList<ContentBean> notes;
    QHash<QString, qint64> timesBefore;
    // A tag without editable links is still renamed and sent, just with empty lists.
    if (!links.isEmpty()) {
        QStringList ids;
        for (BlockTagModel& link : links) {
            ids << link.unique_id.value_or(QString());
            link.name = name;
        }
        const QList<ContentBean> stored = tag_rows::notes(ids, user);
        // The times are taken from the stored notes, before the loop stamps new ones on its
        // copies.
        timesBefore = updateTimesOf(stored);
        for (ContentBean note : stored) {
            renameTagInNote(note, {oldName}, name);
            if (note.content) {
                markRewritten(note);
            }
            note.update_time = model_json::nowSeconds();
            notes << note;
        }
    }
    LogUtils::d(QStringLiteral("联动更名列表数据：%1 --- %2").arg(links.size()).arg(notes.size()));
    // If this write fails, nothing is sent and `done` is never called.
    if (!db::TagOperations::tagRename(oldName, tag, user, notes, links)) {
        return Result<TagList>::failure(refuse(TagError::kStore, QStringLiteral("重命名异常，请重新操作！")));
    }
    // First of two calls: `done` gets no verdict here, and true or false once the answer is in. It
    // must be ready to run twice for one rename.
    if (done) {
        done(tag, notes, links, std::nullopt);
    }
    _deps.send.renameTagSend(
        tag,
        [user, notes, links, timesBefore, done](const TagList& sent, const SendResponseModel& answer) {
            const bool ok = accepted(answer);
            // On a refusal the old name and the action stay as sent, so the tag remains pending
            // and its old name stays blocked for other tags.
            TagList next = sent;
            if (ok) {
                next.original_name = QString();
                next.update_time = model_json::nowSeconds();
                next.sendState = UploadStatusType::uploadSuccess;
                next.action = 0;
            } else {
                next.sendState = UploadStatusType::uploadFail;
            }
            const bool transient = db::isTransientAnswer(answer.code.value_or(socket_code::kNotConnected));
            // These marked copies are only for `done`; the store is settled from the unmarked
            // `notes`. A transient answer is no verdict on the notes, so it leaves the copies as
            // they were.
            QList<ContentBean> marked = notes;
            for (ContentBean& note : marked) {
                if (!transient) {
                    markAnswered(note, ok);
                }
            }
            // The notes take only their state, and only where no edit came meanwhile.
            db::TagOperations::tagRename(next.name.value_or(QString()), next, user);
            (void)db::NoteStateWriteBack::settleRewritten(notes, ok, transient, timesBefore);
            if (done) {
                done(next, marked, links, ok);
            }
        },
        notes);
    // Called as soon as the rename has been handed to the send, without waiting for the server's
    // answer.
    sendPoint(PointActionType::tagRename);
    return Result<TagList>::success(tag);
}

void TagEditController::afterRename(const QList<ContentBean>& notes) {
    _deps.page.rechPageTag();
    if (!notes.isEmpty()) {
        _deps.page.itemCallBack(notes::ElementEvent::mainBtn);
    }
}

}  // namespace vorlen::tags
