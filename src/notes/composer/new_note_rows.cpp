/*
 * Writes the database rows that go with a new note: its files, its quotes, its links to tags and
 * the user's own tag list. Two pure helpers prepare the input, one telling whether the editor's
 * text is empty and one cleaning the tag names that the tag writers take. The writers return
 * nothing; failures go to the log, so a caller cannot learn of them from here.
 */
#include "notes/composer/new_note_rows.h"

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_relation_rows.h"
#include "db/raw_store_access.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "models/model_creator.h"
#include "notes/content_data_utils.h"

namespace vorlen::notes::new_note_rows {

namespace {
const QString kFileTable = QStringLiteral("TABLE_NOTE_FILE");
const QString kTagTable = QStringLiteral("TABLE_TAG_LIST");
const QString kLinkTable = QStringLiteral("TABLE_BLOCK_TAG");
}  // namespace

// A lone embed has an object as its "insert", which toString turns into an empty string, so a note
// with just a picture counts as having content. Two line breaks in one operation count as content
// too.
bool onlyLineBreak(const QJsonArray& ops) {
    return ops.isEmpty() ||
           (ops.size() == 1 &&
            ops.first().toObject().value(QStringLiteral("insert")).toString() == QLatin1String("\n"));
}

QStringList distinctTagNames(const ContentBean& note) {
    QStringList out;
    for (QString name : note.tags.value_or(QStringList{})) {
        // Drops every "#", not just a leading one, before the duplicate test: "#work", "work" and
        // "#" together give the single name "work".
        name.remove(QLatin1Char('#'));
        if (!name.isEmpty() && !out.contains(name)) {
            out.append(name);
        }
    }
    return out;
}

void writeFileRows(const QString& uniqueId, const MediaList& media) {
    for (const QJsonObject& row :
         ContentDataUtils::updataFileNoteList(uniqueId, media, db::DbCurrentUser::currentUserId())) {
        // A row that fails is logged and the loop goes on, so one bad attachment does not cost the
        // note its others.
        const db::DbResult r = db::DBActionHelper::insert(kFileTable, db::RawStoreAccess::fromJson(row));
        if (!r.ok()) {
            LogUtils::w(QStringLiteral("附件记录写入失败: ") + uniqueId);
        }
    }
}

void storeQuotes(const QString& uniqueId, const QList<QJsonObject>& quotes) {
    if (!db::NoteRelationRows::updateNoteQuote(uniqueId, db::DbCurrentUser::currentUserId(), quotes)) {
        LogUtils::w(QStringLiteral("引用记录写入失败: ") + uniqueId);
    }
}

// The first failed read or write ends the loop: links written before it stay, and later names get
// none.
void writeTagLinks(const QStringList& tags, const QString& noteId, const QString& user, int action) {
    for (const QString& name : tags) {
        const db::RowMap key{{"unique_id", noteId}, {"name", name}, {"userId", user}};
        // Two different misses: a null result means the read failed, while an empty row means that
        // the link does not exist yet and has to be inserted.
        const auto found = db::DBActionHelper::findOne(kLinkTable, key);
        if (!found) {
            LogUtils::e(QStringLiteral("标签关联读取失败"));
            return;
        }
        // An existing link has just its action changed; its status stays as stored, while a new
        // link starts with status 0.
        db::DbResult r =
            found->isEmpty()
                ? db::DBActionHelper::insert(kLinkTable, db::RowMap{{"unique_id", noteId},
                                                                    {"name", name},
                                                                    {"action", action},
                                                                    {"userId", user},
                                                                    {"status", 0}})
                : db::DBActionHelper::updateByFields(kLinkTable, key, db::RowMap{{"action", action}});
        if (!r.ok()) {
            LogUtils::e(QStringLiteral("标签关联写入失败: ") + r.error().message);
            return;
        }
    }
}

// Unlike the tag links, a failure here concerns one name, and the loop carries on with the next.
void writeUserTags(const QStringList& tags, const QString& user, int action) {
    for (const QString& name : tags) {
        const db::RowMap key{{"name", name}, {"userId", user}};
        const auto found = db::DBActionHelper::findOne(kTagTable, key);
        if (!found) {
            LogUtils::e(QStringLiteral("标签读取失败"));
            continue;
        }
        if (found->isEmpty()) {
            const TagList tag = ModelCreator::createTagModel(name, action);
            const db::DbResult r =
                db::DBActionHelper::insert(kTagTable, db::RawStoreAccess::fromJson(tag.toDBJson()));
            if (!r.ok()) {
                LogUtils::e(QStringLiteral("标签写入失败: ") + r.error().message);
                continue;
            }
            // Reached after a successful insert, so a known tag or a failed write is not reported
            // as a new one.
            SendPointManager::sendPointActionType(PointActionType::tagNew);
        } else {
            const db::DbResult r =
                db::DBActionHelper::updateByFields(kTagTable, key, db::RowMap{{"action", action}});
            if (!r.ok()) {
                LogUtils::e(QStringLiteral("标签更新失败: ") + r.error().message);
            }
        }
    }
}

}  // namespace vorlen::notes::new_note_rows
