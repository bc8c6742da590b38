/*
 * Reads and writes the tag rows and the note-tag links, and edits tags inside notes held in
 * memory. Lookups turn store rows into JSON and then into models, leaving out rows that do not
 * decode. Finding the notes of a tag goes from the links to their note ids and from there to the
 * note rows. The functions that edit a note change just the object passed in, so the caller has to
 * store it afterwards.
 */
#include "sync/handlers/tag_rows.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QJsonArray>

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "sync/handlers/note_store_writes.h"

namespace vorlen::tag_rows {

namespace {

const QString kTags = QStringLiteral("TABLE_TAG_LIST");
const QString kLinks = QStringLiteral("TABLE_BLOCK_TAG");

// A row that fails to decode is logged and skipped, so the result can be shorter than the row set.
QList<TagList> readTags(const db::Rows& rows) {
    QList<TagList> out;
    for (const auto& row : rows) {
        auto tag = TagList::fromJson(db::RawStoreAccess::toJson(row));
        if (tag.ok()) {
            out.append(tag.value());
        } else {
            LogUtils::e(QStringLiteral("本地tag数据转换异常：id=") + row.value("id").toString());
        }
    }
    return out;
}

// A tag operation in the note content carries the leading "#", while the note's tags list holds
// the bare name: "work" there is "#work" here.
QString tagText(const QString& name) {
    return QStringLiteral("#") + name;
}

}  // namespace

qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

QList<TagList> byName(const QString& name, const QString& userId, bool orOriginal) {
    auto& m = db::DBManager::instance();
    const auto rows = orOriginal
                          ? m.findOne(kTags, {{"userId", userId}}, {{"name", name}, {"original_name", name}})
                          : m.findOne(kTags, {{"userId", userId}, {"name", name}});
    // A failed query is treated like one without matches, so callers get an empty list in both
    // cases.
    return readTags(rows.value_or(db::Rows{}));
}

QList<TagList> all(const QString& userId) {
    return readTags(db::DBManager::instance().findOne(kTags, {{"userId", userId}}).value_or(db::Rows{}));
}

QList<BlockTagModel> links(const QString& name, const QString& userId) {
    QList<BlockTagModel> out;
    const auto rows = db::DBManager::instance().findOne(kLinks, {{"userId", userId}, {"name", name}});
    for (const auto& row : rows.value_or(db::Rows{})) {
        auto link = BlockTagModel::fromJson(db::RawStoreAccess::toJson(row));
        if (link.ok()) {
            out.append(link.value());
        }
    }
    return out;
}

// The ids are reduced to a set and queried in chunks. Ids without a matching row and rows that do
// not decode are left out, so the result need not line up with uniqueIds.
QList<ContentBean> notes(const QStringList& uniqueIds, const QString& userId) {
    // In store order, whichever index the look-up takes.
    std::vector<std::pair<qint64, ContentBean>> found;
    const QStringList ids = db::RawStoreAccess::idSet(uniqueIds);
    for (const QStringList& part : db::RawStoreAccess::chunks(ids)) {
        QVariantList list;
        for (const QString& id : part) {
            list << id;
        }
        const auto rows = db::RawStoreAccess::findConditions({{"userId", userId}, {"unique_id", list}});
        for (const auto& row : rows.value_or(db::Rows{})) {
            if (auto note = note_writes::noteOf(db::RawStoreAccess::toJson(row))) {
                found.emplace_back(row.value(QStringLiteral("auto_id")).toLongLong(), *note);
            }
        }
    }
    // Results arrive chunk by chunk, so they are ordered by auto_id at the end. Rows 7 and 9 from
    // one chunk and 3 from the next come out as 3, 7, 9.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ContentBean> out;
    for (auto& [autoId, note] : found) {
        out.append(std::move(note));
    }
    return out;
}

QList<ContentBean> notesOfTag(const QString& name, const QString& userId) {
    QStringList ids;
    for (const auto& link : links(name, userId)) {
        ids << link.unique_id.value_or(QString());
    }
    if (ids.isEmpty()) {
        return {};
    }
    LogUtils::d(QStringLiteral("获取标签关联block：%1 条").arg(ids.size()));
    return notes(ids, userId);
}

bool rewritesWithTag(const ContentBean& note) {
    // A missing status counts as 1 and a missing isVault as 0, so a note with neither field set
    // qualifies. Status 1 with isVault 1 does not.
    return note.status.value_or(1) == 1 && note.isVault.value_or(0) != 1;
}

// The row is looked up by the name the tag carries now. A tag whose name was already changed in
// memory does not select the row stored under its former name.
bool rewrite(const TagList& tag, const QString& userId) {
    const db::DbResult r = db::DBManager::instance().updateByFields(
        kTags, {{"name", tag.name.value_or(QString())}, {"userId", userId}},
        db::RawStoreAccess::fromJson(tag.toDBJson()));
    return r.ok();
}

bool insert(const TagList& tag) {
    return db::DBManager::instance().insert(kTags, db::RawStoreAccess::fromJson(tag.toDBJson())).ok();
}

TagList newTag(const QString& name, const QString& userId, qint64 sort) {
    TagList tag;
    tag.name = name;
    tag.create_time = nowSeconds();
    // Copied rather than read from the clock again, so both times are equal even if a second
    // passes in between.
    tag.update_time = tag.create_time;
    tag.status = 0;
    tag.userId = userId;
    tag.action = 2;
    tag.original_name = QString();
    tag.sendState = UploadStatusType::notUpload;
    tag.is_deleted = 0;
    tag.is_pinned = 0;
    tag.sort = sort;
    tag.block_count = 0;
    return tag;
}

// After a refusal the action keeps the value it was sent with, and just the send state changes.
// TagSyncUtil counts uploadFail as pending, so its reconciliation does not delete such a row as
// missing on the server.
void settleAdded(const TagList& sent, bool accepted, const QString& userId) {
    TagList next = sent;
    if (accepted) {
        next.sendState = UploadStatusType::uploadSuccess;
        next.action = 0;
    } else {
        next.sendState = UploadStatusType::uploadFail;
    }
    rewrite(next, userId);
}

bool remove(const QString& name, const QString& userId) {
    return db::DBManager::instance().deleteRows(kTags, {{"name", name}, {"userId", userId}}).ok();
}

// The result speaks for the content alone: a change limited to the tags list returns false.
// Renaming a to b in the list [a, b] gives [b] with dedupe and [b, b] without it.
bool renameInNote(ContentBean& note, const QString& oldName, const QString& newName, bool dedupe) {
    if (note.tags) {
        QStringList next;
        for (const QString& t : *note.tags) {
            const QString value = t == oldName ? newName : t;
            if (!dedupe || !next.contains(value)) {
                next << value;
            }
        }
        note.tags = next;
    }
    bool changed = false;
    if (note.content) {
        for (ContentItem& op : *note.content) {
            // Both the type and the text must match, so ordinary text that happens to read "#name"
            // stays as it is.
            if (op.attributes.type == ElementType::tag && op.insert == tagText(oldName)) {
                op.insert = tagText(newName);
                changed = true;
            }
        }
    }
    return changed;
}

bool removeFromNote(ContentBean& note, const QString& name) {
    if (note.tags) {
        note.tags->removeAll(name);
    }
    bool changed = false;
    if (note.content) {
        const auto before = note.content->size();
        note.content->removeIf([&](const ContentItem& op) {
            return op.attributes.type == ElementType::tag && op.insert == tagText(name);
        });
        // The list only shrinks here, so a different size proves that an operation was removed.
        changed = note.content->size() != before;
    }
    return changed;
}

// Unlike removeFromNote, the operation stays in place and loses just its "#" and its tag type, so
// the sentence around it keeps the word.
bool plainInNote(ContentBean& note, const QString& name) {
    if (note.tags) {
        note.tags->removeAll(name);
    }
    bool changed = false;
    if (note.content) {
        for (ContentItem& op : *note.content) {
            if (op.attributes.type == ElementType::tag && op.insert == tagText(name)) {
                op.insert = name;
                op.attributes.type = ElementType::text;
                changed = true;
            }
        }
    }
    return changed;
}

QStringList namesOf(const QJsonValue& value) {
    if (value.isString()) {
        return {value.toString()};
    }
    QStringList out;
    if (value.isArray()) {
        // Elements that are not text are passed over: ["a", 3, "b"] gives a and b.
        for (const QJsonValue& v : value.toArray()) {
            if (v.isString()) {
                out << v.toString();
            }
        }
    }
    return out;
}

}  // namespace vorlen::tag_rows
