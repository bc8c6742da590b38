/*
 * Writes two kinds of device-side rows through the shared DBManager: a note's local data and the
 * disk path of a cached file. The first reads the row and then chooses update or insert; the
 * second leaves that choice to SQLite. Both log a failure and still return it to the caller.
 */
#include "db/note_local_data_writer.h"

#include <QDateTime>

#include "db/db_action_helper.h"
#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

QString nowIso() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

}  // namespace

// With no field set, an existing row still gets a new updated_at, and a missing row is created.
DbResult NoteLocalDataWriter::upsert(const QString& uniqueId, const Fields& fields) {
    RowMap values;
    if (fields.realtimeList) {
        values.set(QStringLiteral("realtime_list"), *fields.realtimeList);
    }
    if (fields.voiceTaskModel) {
        values.set(QStringLiteral("voice_task_model"), *fields.voiceTaskModel);
    }
    if (fields.parseTag) {
        values.set(QStringLiteral("parseTag"), *fields.parseTag);
    }
    values.set(QStringLiteral("updated_at"), nowIso());
    QString error;
    const auto existing = NoteLocalDataActionHelper::instance().getDataByUniqueId(uniqueId, &error);
    DbResult r;
    // A failed read also yields no row, so it must be ruled out first or it would be taken for a
    // missing note and inserted.
    if (!error.isEmpty()) {
        r = dbFailure(error);
    } else if (existing) {
        r = DBManager::instance().updateByFields(QStringLiteral("TABLE_NOTE_LOCAL_DATA"),
                                                 RowMap{{"unique_id", uniqueId}}, values);
    } else {
        values.set(QStringLiteral("unique_id"), uniqueId);
        // Copied rather than read from the clock again, so a new row's two times are equal.
        values.set(QStringLiteral("created_at"), values.value(QStringLiteral("updated_at")));
        r = DBManager::instance().insert(QStringLiteral("TABLE_NOTE_LOCAL_DATA"), values);
    }
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("NoteLocalData upsert error: ") + r.error().message);
    }
    return r;
}

DbResult FileCatchHelper::insertOrUpdateNote(const QString& userId, const QString& fileId,
                                             const QString& path) {
    DbResult r = DBManager::instance().transaction([&] {
        // The conflict target needs a unique index on (userId, fileId); a repeated pair changes
        // only path.
        return RawStoreAccess::executeSql(
            QStringLiteral("INSERT INTO TABLE_FILE_CACHE (fileId, path, userId) VALUES (?, ?, ?) "
                           "ON CONFLICT(userId, fileId) DO UPDATE SET path = excluded.path"),
            {fileId, path, userId});
    });
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("Failed to insert or update: ") + r.error().message);
    }
    return r;
}

}  // namespace vorlen::db
