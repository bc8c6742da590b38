#include "notes/composer/new_note_rows.h"

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_relation_rows.h"
#include "db/raw_store_access.h"
#include "foundation/local_log.h"
#include "notes/content_data_utils.h"

namespace vorlen::notes::new_note_rows {

namespace {
const QString kFileTable = QStringLiteral("TABLE_NOTE_FILE");
}  // namespace

bool onlyLineBreak(const QJsonArray& ops) {
    return ops.isEmpty() ||
           (ops.size() == 1 &&
            ops.first().toObject().value(QStringLiteral("insert")).toString() == QLatin1String("\n"));
}

QStringList distinctTagNames(const ContentBean& note) {
    QStringList out;
    for (QString name : note.tags.value_or(QStringList{})) {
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

}  // namespace vorlen::notes::new_note_rows
