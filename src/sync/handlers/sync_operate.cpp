#include "sync/handlers/sync_operate.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "db/tag_operations.h"
#include "foundation/local_log.h"
#include "sync/handlers/note_store_writes.h"
#include "sync/handlers/tag_rows.h"

namespace vorlen {

namespace {

QString currentUser() {
    return db::DbCurrentUser::currentUserId();
}

// A note with an unsent local edit keeps its pending state: the edit is still to be sent.
void markInStep(ContentBean& note) {
    if (note.noteStatus.value_or(BlockActiveType::unthing) != BlockActiveType::unthing) {
        LogUtils::i(QStringLiteral("标签同步保留笔记的本地未上传修改: ") +
                    note.unique_id.value_or(QString()));
        return;
    }
    note.noteStatus = BlockActiveType::unthing;
    note.isUploadSuccess = UploadStatusType::syncSuccess;
}

// A push never moves a note's update time backwards.
void stampPushed(ContentBean& note, qint64 stamp) {
    note.update_time = std::max(note.update_time.value_or(0), stamp);
}

// The notes the server rewrote for a pushed tag change: the ones the sender named.
QSet<QString> namedIds(const QList<SyncTagAndContent>& named) {
    QSet<QString> out;
    for (const SyncTagAndContent& entry : named) {
        out.insert(entry.unique_id);
    }
    return out;
}

// A note reached through this device's own links takes the push's time only where the change
// rewrote its text here or the server rewrote it (it was named): a link left from an earlier
// text changes no note, and the server gave the note no new time.
void stampIfRewritten(ContentBean& note, bool changed, const QSet<QString>& named, qint64 stamp) {
    if (changed || named.contains(note.unique_id.value_or(QString()))) {
        stampPushed(note, stamp);
    }
}

// A note that a program's own rename or merge leaves (in the recycle bin, in the safety box) was
// neither rewritten by the program that made the change nor sent, so the server kept its text:
// it keeps it here too, links included, unless the push names it.
bool leftBySender(const ContentBean& note, const QSet<QString>& named) {
    return !tag_rows::rewritesWithTag(note) && !named.contains(note.unique_id.value_or(QString()));
}

SocketDataType kindOf(const QList<ContentBean>& notes) {
    return notes.isEmpty() ? SocketDataType::tag : SocketDataType::noteAndTag;
}

TagList freshTag(const QString& name, const QString& user, qint64 action) {
    TagList t;
    const qint64 now = tag_rows::nowSeconds();
    t.name = name;
    t.userId = user;
    t.create_time = now;
    t.update_time = now;
    t.status = 0;
    t.action = action;
    t.original_name = QString();
    t.sendState = UploadStatusType::syncSuccess;
    return t;
}

// Links rebuilt from a note's tag operations: the insert without its "#".
QList<BlockTagModel> linksFromContent(const ContentBean& note, const QString& user) {
    QList<BlockTagModel> out;
    for (const ContentItem& op : note.content.value_or(ContentList{})) {
        if (op.attributes.type == ElementType::tag && !op.insert.value_or(QString()).isEmpty()) {
            BlockTagModel link;
            link.userId = user;
            link.unique_id = note.unique_id;
            link.name = QString(*op.insert).remove(QLatin1Char('#'));
            link.action = 0;
            link.status = QStringLiteral("0");
            out.append(link);
        }
    }
    return out;
}

// Replaces the links of the notes by the rebuilt ones, in one transaction.
bool replaceLinks(const QList<ContentBean>& notes, const QString& user) {
    auto& m = db::DBManager::instance();
    const db::DbResult r = m.transaction([&] {
        for (const ContentBean& note : notes) {
            const db::DbResult del =
                m.deleteRows(QStringLiteral("TABLE_BLOCK_TAG"),
                             {{"userId", user}, {"unique_id", note.unique_id.value_or(QString())}});
            if (!del) {
                return del;
            }
            for (const BlockTagModel& link : linksFromContent(note, user)) {
                const db::DbResult ins =
                    m.insert(QStringLiteral("TABLE_BLOCK_TAG"), db::RawStoreAccess::fromJson(link.toJson()));
                if (!ins) {
                    return ins;
                }
            }
        }
        return db::DbResult::success();
    });
    return r.ok();
}

// Adds a rewritten note once, merging into the copy already collected.
void collect(QList<ContentBean>& out, QHash<QString, qsizetype>& index, const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    if (uid.isEmpty()) {
        return;
    }
    if (index.contains(uid)) {
        out[index.value(uid)] = note;
    } else {
        index.insert(uid, out.size());
        out.append(note);
    }
}

// The notes a pushed rename or merge names that the pass over this device's own links did not
// reach (the server rewrote the notes the renaming program sent, also where this device never
// held the old tag's row): a note in step takes the text that program sent, a pending one is
// renamed here so that its re-send agrees. Returns the notes that took the sent text, whose
// links are to be rebuilt from it.
QList<ContentBean> rewriteNamed(const QList<SyncTagAndContent>& named, const QStringList& oldNames,
                                const QString& newName, const QString& user, qint64 stamp,
                                QList<ContentBean>& rewritten, QHash<QString, qsizetype>& index) {
    QHash<QString, ContentList> sent;
    QStringList ids;
    for (const SyncTagAndContent& entry : named) {
        if (!entry.unique_id.isEmpty() && !index.contains(entry.unique_id) &&
            !sent.contains(entry.unique_id)) {
            sent.insert(entry.unique_id, entry.content);
            ids << entry.unique_id;
        }
    }
    QList<ContentBean> took;
    if (ids.isEmpty()) {
        return took;
    }
    for (ContentBean note : tag_rows::notes(ids, user)) {
        const bool pending = note.noteStatus.value_or(BlockActiveType::unthing) != BlockActiveType::unthing;
        const ContentList pushed = sent.value(note.unique_id.value_or(QString()));
        bool changed = false;
        if (!pending && !pushed.isEmpty()) {
            note.content = pushed;
            if (note.tags) {
                QStringList tags;
                for (const QString& t : *note.tags) {
                    const QString name = oldNames.contains(t) ? newName : t;
                    if (!tags.contains(name)) {
                        tags << name;
                    }
                }
                note.tags = tags;
            }
            changed = true;
        } else {
            for (const QString& oldName : oldNames) {
                changed = tag_rows::renameInNote(note, oldName, newName, true) || changed;
            }
        }
        if (changed) {
            markInStep(note);
        }
        stampPushed(note, stamp);
        collect(rewritten, index, note);
        if (changed) {
            took.append(note);
        }
    }
    return took;
}

}  // namespace

SyncOperate& SyncOperate::instance() {
    static SyncOperate op;
    return op;
}

void SyncOperate::tagManagerSync(const TagManagerSyncModel& model, const std::function<void()>& onDone) {
    const QString user = currentUser();
    const QList<TagList> rows = tag_rows::byName(model.name, user, true);
    if (rows.isEmpty()) {
        TagList t = freshTag(model.name, user, 2);
        t.is_pinned = model.is_pinned.value_or(0);
        t.is_deleted = model.is_deleted.value_or(0);
        t.sort = model.sort.value_or(0);
        if (model.update_time) {
            t.update_time = *model.update_time;
        }
        if (!tag_rows::insert(t)) {
            LogUtils::w(QStringLiteral("同步新增标签失败"));
        }
    } else {
        TagList t = rows.first();
        const QString selectName = t.name.value_or(QString());
        t.sendState = UploadStatusType::syncSuccess;
        t.action = 0;
        if (model.is_pinned) {
            t.is_pinned = *model.is_pinned;
        }
        if (model.is_deleted) {
            t.is_deleted = *model.is_deleted;
        }
        if (model.sort) {
            t.sort = *model.sort;
        }
        t.update_time = model.update_time;
        t.name = selectName;
        tag_rows::rewrite(t, user);
    }
    onDone();
}

void SyncOperate::tagRenameSync(const TagRenameSyncModel& model, qint64 pushTime, const Changed& onDone) {
    const QStringList oldNames = tag_rows::namesOf(model.old_name);
    const qint64 stamp = pushTime > 0 ? pushTime : tag_rows::nowSeconds();
    if (oldNames.size() == 1) {
        rename(oldNames.first(), model, stamp, onDone);
    } else if (oldNames.size() > 1) {
        merge(oldNames, model, stamp, onDone);
    }
}

void SyncOperate::rename(const QString& oldName, const TagRenameSyncModel& model, qint64 stamp,
                         const Changed& onDone) {
    const QString user = currentUser();
    const QString newName = model.new_name;
    const QList<TagList> rows = tag_rows::byName(oldName, user);
    const bool isNew = rows.isEmpty();
    TagList tag = isNew ? freshTag(newName, user, 4) : rows.first();
    tag.original_name = QString();
    tag.name = newName;
    QList<BlockTagModel> links = tag_rows::links(oldName, user);
    QList<ContentBean> rewritten;
    QHash<QString, qsizetype> index;
    if (!links.isEmpty()) {
        const QSet<QString> named = namedIds(model.block_content);
        QSet<QString> left;
        for (ContentBean note : tag_rows::notesOfTag(oldName, user)) {
            if (leftBySender(note, named)) {
                left.insert(note.unique_id.value_or(QString()));
                continue;
            }
            const bool changed = tag_rows::renameInNote(note, oldName, newName, false);
            stampIfRewritten(note, changed, named, stamp);
            collect(rewritten, index, note);
        }
        links.removeIf(
            [&left](const BlockTagModel& link) { return left.contains(link.unique_id.value_or(QString())); });
        for (BlockTagModel& link : links) {
            link.name = newName;
        }
    }
    const QList<ContentBean> took =
        rewriteNamed(model.block_content, {oldName}, newName, user, stamp, rewritten, index);
    if (db::TagOperations::tagRename(oldName, tag, user, rewritten, links, isNew)) {
        if (!took.isEmpty() && !replaceLinks(took, user)) {
            LogUtils::w(QStringLiteral("标签重命名同步：笔记的标签关联未能更新"));
        }
        onDone(kindOf(rewritten));
    }
}

void SyncOperate::merge(const QStringList& oldNames, const TagRenameSyncModel& model, qint64 stamp,
                        const Changed& onDone) {
    const QString newName = model.new_name;
    const QString user = currentUser();
    QList<TagList> merged;
    QList<ContentBean> rewritten;
    QHash<QString, qsizetype> index;
    const QSet<QString> named = namedIds(model.block_content);
    for (const QString& oldName : oldNames) {
        const QList<TagList> rows = tag_rows::byName(oldName, user);
        if (rows.isEmpty()) {
            continue;
        }
        merged.append(rows.first());
        for (const ContentBean& stored : tag_rows::notesOfTag(oldName, user)) {
            if (leftBySender(stored, named)) {
                continue;
            }
            const QString uid = stored.unique_id.value_or(QString());
            // A note carrying several old names is rewritten once, with all of them replaced.
            ContentBean note = index.contains(uid) ? rewritten[index.value(uid)] : stored;
            const bool changed = tag_rows::renameInNote(note, oldName, newName, true);
            if (changed) {
                markInStep(note);
            }
            stampIfRewritten(note, changed, named, stamp);
            collect(rewritten, index, note);
        }
    }
    const QList<ContentBean> took =
        rewriteNamed(model.block_content, oldNames, newName, user, stamp, rewritten, index);
    if (merged.isEmpty() && rewritten.isEmpty()) {
        return;
    }
    bool ok = false;
    if (merged.isEmpty()) {
        // None of the old tags' rows is here: the named notes are still rewritten, as the server
        // rewrote them.
        ok = note_writes::inOneTransaction(
            QStringLiteral("sync_update_tag"), oldNames.join(QLatin1Char(',')), [&] {
                return std::all_of(rewritten.begin(), rewritten.end(),
                                   [](ContentBean& note) { return note_writes::writeNote(note, false); });
            });
    } else {
        ok = db::TagOperations::tagMerge(merged, newName, user, rewritten, {}, true);
    }
    if (ok) {
        if (!took.isEmpty() && !replaceLinks(took, user)) {
            LogUtils::w(QStringLiteral("标签合并同步：笔记的标签关联未能更新"));
        }
        onDone(kindOf(rewritten));
    }
}

void SyncOperate::tagLinkBlockDelete(const TagDeleteSyncModel& model, qint64 pushTime,
                                     const Changed& onDone) {
    const QString user = currentUser();
    const QStringList names = tag_rows::namesOf(model.name);
    const bool keepNotes = model.is_only_delete == 1;
    const qint64 stamp = pushTime > 0 ? pushTime : tag_rows::nowSeconds();
    QList<TagList> deleted;
    QList<BlockTagModel> allLinks;
    for (const QString& name : names) {
        const QList<TagList> rows = tag_rows::byName(name, user);
        if (rows.isEmpty()) {
            continue;
        }
        deleted.append(rows.first());
        allLinks += tag_rows::links(name, user);
    }
    // The server rewrote the notes the deleting program sent, and only those: a note it did not
    // hold yet (one just made elsewhere with the tag) keeps its text on the server, so it keeps
    // it here too. A named note whose tag an earlier push already took out still goes to the
    // recycle bin with the others.
    QHash<QString, ContentList> sentContent;
    QStringList namedIds;
    for (const SyncTagAndContent& entry : model.block_content) {
        if (!entry.unique_id.isEmpty() && !sentContent.contains(entry.unique_id)) {
            sentContent.insert(entry.unique_id, entry.content);
            namedIds << entry.unique_id;
        }
    }
    QList<ContentBean> rewritten;
    for (ContentBean note : namedIds.isEmpty() ? QList<ContentBean>{} : tag_rows::notes(namedIds, user)) {
        const QString uid = note.unique_id.value_or(QString());
        const bool pending = note.noteStatus.value_or(BlockActiveType::unthing) != BlockActiveType::unthing;
        const ContentList pushed = sentContent.value(uid);
        bool changed = false;
        if (!pending && !pushed.isEmpty()) {
            // In step with the server: its copy is the text the deleting program sent.
            note.content = pushed;
            for (const QString& name : names) {
                if (note.tags) {
                    note.tags->removeAll(name);
                }
            }
            changed = true;
        } else {
            // Kept notes keep the tag's text, as the deleting device kept it and the server
            // stored it; a pending edit is rewritten the same way, so that its re-send agrees.
            for (const QString& name : names) {
                changed =
                    (keepNotes ? tag_rows::plainInNote(note, name) : tag_rows::removeFromNote(note, name)) ||
                    changed;
            }
        }
        if (changed) {
            markInStep(note);
        }
        if (!keepNotes) {
            note.status = 2;
        }
        stampPushed(note, stamp);
        rewritten.append(note);
    }
    if (deleted.isEmpty() && rewritten.isEmpty()) {
        return;
    }
    bool ok = false;
    if (deleted.isEmpty()) {
        // No tag row left here (an earlier push of a deletion of the same name took it): the
        // named notes are still rewritten, as the server rewrote them.
        ok = note_writes::inOneTransaction(
            QStringLiteral("sync_delete_tag"), names.join(QLatin1Char(',')), [&] {
                return std::all_of(rewritten.begin(), rewritten.end(),
                                   [](ContentBean& note) { return note_writes::writeNote(note, false); });
            });
    } else if (deleted.size() == 1 && names.size() == 1) {
        ok = db::TagOperations::tagDelete(deleted.first(), user, rewritten, allLinks, true);
    } else {
        ok = db::TagOperations::tagBatchDelete(deleted, user, rewritten, !keepNotes, true);
    }
    if (ok) {
        onDone(kindOf(rewritten));
    }
}

}  // namespace vorlen
