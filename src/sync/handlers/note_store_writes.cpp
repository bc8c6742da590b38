/*
 * Turns pushed note changes into rows of the local note store and answers the questions that
 * decide whether a push may touch a stored note. A note is read as a raw row, converted to a
 * ContentBean, compared by pending state and update time, then written back with its tag links,
 * file rows and quotes. The write helpers report failure as false and undo nothing themselves, so
 * they belong inside the body given to inOneTransaction, which turns that false into a failed
 * transaction.
 */
#include "sync/handlers/note_store_writes.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

#include "db/db_manager.h"
#include "db/note_relation_rows.h"
#include "db/note_row_reader.h"
#include "db/raw_store_access.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/ui_cons.h"
#include "models/tag_list.h"

namespace vorlen::note_writes {

namespace {

// The UPDATE, DELETE and SELECT texts below spell out the note and link table names again, so a
// rename has to change both places.
const QString kNotes = QStringLiteral("TABLE_NOTE_LIST");
const QString kLinks = QStringLiteral("TABLE_BLOCK_TAG");
const QString kTags = QStringLiteral("TABLE_TAG_LIST");
const QString kFiles = QStringLiteral("TABLE_NOTE_FILE");

}  // namespace

std::optional<QJsonObject> storedRow(const QString& uniqueId) {
    const auto rows = db::RawStoreAccess::find(kNotes, {{"unique_id", uniqueId}});
    // A failed lookup and an absent note give the same empty result, so a caller cannot tell them
    // apart from this value.
    if (!rows || rows->isEmpty()) {
        return std::nullopt;
    }
    return db::RawStoreAccess::toJson(rows->first());
}

std::optional<ContentBean> noteOf(const QJsonObject& row) {
    auto note = db::noteFromRow(row);
    if (!note.ok()) {
        LogUtils::e(QStringLiteral("笔记数据转换失败: ") + note.error().message());
        return std::nullopt;
    }
    return note.value();
}

bool hasPendingLocalChange(const ContentBean& note) {
    // A note without a status counts as having nothing pending.
    return note.noteStatus.value_or(BlockActiveType::unthing) != BlockActiveType::unthing;
}

bool supersededBy(const ContentBean& stored, qint64 pushedTime) {
    // With a stored time of 100, a push at 99 is superseded and one at 100 is not. A note stored
    // without an update time is never superseded.
    return stored.update_time && pushedTime < *stored.update_time;
}

qint64 laterUpdateTime(const std::optional<qint64>& stored, qint64 pushed) {
    // Stored 120 and pushed 100 keep 120; with no stored time the result is 100.
    return stored ? std::max(*stored, pushed) : pushed;
}

bool inOneTransaction(const QString& what, const QString& uniqueId, const std::function<bool()>& body) {
    // The body speaks only in true and false, so its false is wrapped as a failed DbResult to make
    // the transaction fail.
    const db::DbResult r = db::DBManager::instance().transaction(
        [&] { return body() ? db::DbResult::success() : db::dbFailure(QStringLiteral("write failed")); });
    if (!r) {
        LogUtils::e(QStringLiteral("同步写入失败，已回滚: %1 unique_id=%2 (%3)")
                        .arg(what, uniqueId, r.error().message));
    }
    return r.ok();
}

bool writeNote(ContentBean& note, bool insert) {
    db::RowMap row = db::RawStoreAccess::fromJson(note.toDBJson());
    // Dropped before both paths, so neither the insert nor the SET list carries a value for this
    // column.
    row.take(QStringLiteral("auto_id"));
    auto& m = db::DBManager::instance();
    if (insert) {
        return m.insertNote(kNotes, row).ok();
    }
    // Column names go into the SQL text and cannot be bound like values, so the keys are checked
    // against the table before the statement is built.
    if (const QString bad = db::RawStoreAccess::unknownColumns(kNotes, row); !bad.isEmpty()) {
        LogUtils::e(QStringLiteral("笔记更新失败，未知列: ") + bad);
        return false;
    }
    // "+" keeps the planner on the unique-id index; the owner index matches every note of the user.
    QStringList sets;
    for (const QString& key : row.keys()) {
        sets << key + QStringLiteral(" = ?");
    }
    // Values follow the same order as the keys, which pairs each one with its placeholder. Keys a
    // and b give "a = ?, b = ?", and the two values appended next fill the WHERE clause, unique id
    // first.
    QVariantList values = row.values();
    values << note.unique_id.value_or(QString()) << note.userId.value_or(QString());
    const db::DbResult r =
        m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET %1 WHERE unique_id = ? AND +userId = ?")
                      .arg(sets.join(", ")),
                  values);
    if (!r) {
        LogUtils::e(QStringLiteral("笔记更新失败: ") + r.error().message);
    }
    return r.ok();
}

bool applyPushedTags(const QList<BlockTags>& tags, const QString& uniqueId, const QString& userId) {
    auto& m = db::DBManager::instance();
    // Links are looked up by their note: "+" keeps the planner off the name index, whose rows
    // grow with every note that carries a busy tag.
    const QString where = QStringLiteral("unique_id = ? AND +userId = ? AND +name = ?");
    // Tags with an action other than 1 or 2 are skipped. The first failed write ends the loop,
    // leaving earlier tags of the list to the caller's transaction.
    for (const BlockTags& tag : tags) {
        const QString name = tag.name.value_or(QString());
        // The order must match the placeholders in the shared condition, as both the delete and
        // the lookup bind this list.
        const QVariantList key{uniqueId, userId, name};
        if (tag.action == 2) {
            if (!m.execute(QStringLiteral("DELETE FROM TABLE_BLOCK_TAG WHERE ") + where, key)) {
                return false;
            }
        } else if (tag.action == 1) {
            const auto existing =
                m.select(QStringLiteral("SELECT 1 FROM TABLE_BLOCK_TAG WHERE ") + where + " LIMIT 1", key);
            if (!existing) {
                return false;
            }
            // Looking first keeps a repeated push, or a tag listed twice, from adding a second
            // link.
            if (existing->isEmpty()) {
                const db::RowMap row{{"userId", userId},
                                     {"unique_id", uniqueId},
                                     {"name", name},
                                     {"action", 1},
                                     {"status", QStringLiteral("0")}};
                if (!m.insert(kLinks, row)) {
                    return false;
                }
            }
            // Checked even when the link already existed, so a repeated push can restore a missing
            // tag row. Removing a link, by contrast, leaves the tag row in place.
            const auto tagRows = m.findOne(kTags, {{"userId", userId}, {"name", name}});
            if (tagRows && tagRows->isEmpty()) {
                TagList t;
                t.name = name;
                t.userId = userId;
                const qint64 now = QDateTime::currentSecsSinceEpoch();
                t.create_time = now;
                t.update_time = now;
                t.status = 1;
                t.action = 0;
                // The tag came from a push, so its new row starts out as already synced.
                t.sendState = UploadStatusType::syncSuccess;
                if (!m.insert(kTags, db::RawStoreAccess::fromJson(t.toDBJson()))) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool syncFileRows(const MediaList& attachments, const QString& uniqueId, const QString& userId) {
    auto& m = db::DBManager::instance();
    for (const Media& media : attachments) {
        const QString fileId = media.id.value_or(QString());
        // Rows are matched by note, user and file id together, so removing a file from one note
        // leaves another note's row for the same file alone.
        if (media.action == 2) {
            if (!m.deleteRows(kFiles, {{"unique_id", uniqueId}, {"userId", userId}, {"file_id", fileId}})) {
                return false;
            }
        } else if (media.action == 1) {
            const auto existing =
                m.findOne(kFiles, {{"unique_id", uniqueId}, {"userId", userId}, {"file_id", fileId}});
            if (!existing) {
                return false;
            }
            // An existing row is left as it is: a repeated add does not refresh its name, path or
            // size.
            if (existing->isEmpty() && !m.insert(kFiles, {{"file_id", fileId},
                                                          {"unique_id", uniqueId},
                                                          {"userId", userId},
                                                          {"name", media.name.value_or(QString())},
                                                          {"path", media.path.value_or(QString())},
                                                          {"size", media.size.value_or(0)}})) {
                return false;
            }
        }
    }
    return true;
}

bool replaceQuotes(const QList<QJsonObject>& quotes, const QString& uniqueId, const QString& userId) {
    return db::NoteRelationRows::updateNoteQuote(uniqueId, userId, quotes);
}

TransTexting isTransTextStatus(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    if (type != QLatin1String("voice") && type != QLatin1String("audio")) {
        return TransTexting::unTransText;
    }
    const ContentList content = note.content.value_or(ContentList{});
    // A lone "\n" is the blank content of a voice note without text, and an empty list counts the
    // same. A single "hello" counts as transcribed, and so does any list of two or more entries,
    // whatever they hold.
    if (content.size() > 1 ||
        (content.size() == 1 && content.first().insert.value_or(QString()) != QLatin1String("\n"))) {
        return TransTexting::transTextSuccess;
    }
    return TransTexting::unTransText;
}

QString blockTypeName(qint64 type) {
    return UICons::getBlockTypeString(type);
}

}  // namespace vorlen::note_writes
