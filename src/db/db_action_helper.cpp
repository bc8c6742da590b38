/*
 * Adds the signed-in user's id to the conditions of queries, updates and deletes on tables with a
 * userId column, then hands them to the database manager. Inserts get no user id here, and one
 * into the note table becomes an update when the note is already stored. The second helper reads a
 * row of its own table by unique id, without that user condition.
 */
#include "db/db_action_helper.h"

#include "foundation/local_log.h"

#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"

namespace vorlen::db {

namespace {

const QString kUserColumn = QStringLiteral("userId");

/// The conditions limited to the signed-in user's rows when the table has rows of several users.
RowMap scoped(const QString& table, RowMap conditions) {
    // A userId the caller has set is kept. Otherwise {id: 7} becomes {id: 7, userId: current user}
    // on a table with that column and stays {id: 7} on one without it.
    if (!conditions.contains(kUserColumn) && DBManager::instance().isColumn(table, kUserColumn)) {
        conditions.set(kUserColumn, DbCurrentUser::currentUserId());
    }
    return conditions;
}

}  // namespace

std::optional<Rows> DBActionHelper::findOne(const QString& table, const RowMap& conditions,
                                            const RowMap& orCondition) {
    return DBManager::instance().findOne(table, scoped(table, conditions), orCondition);
}

Rows DBActionHelper::findOrcondition(const QString& table, const RowMap& conditions, const QString& orderBy,
                                     const QString& sortStr) {
    return DBManager::instance().findOrcondition(table, scoped(table, conditions), orderBy, sortStr);
}

Rows DBActionHelper::queryList(const QString& table, const QueryListArgs& args) {
    QueryListArgs own = args;
    own.conditions = scoped(table, args.conditions);
    return DBManager::instance().queryList(table, own);
}

DbResult DBActionHelper::updateById(const QString& table, const RowMap& row) {
    if (!DBManager::instance().isColumn(table, kUserColumn)) {
        return DBManager::instance().updateById(table, row);
    }
    RowMap values = row;
    // The id moves from the values into the conditions, where the user id can join it: {id: 7,
    // title: "a"} updates title where id is 7 and the user matches. Another user's row with that
    // id is left alone.
    const QVariant id = values.take(QStringLiteral("id"));
    if (id.isNull()) {
        return DBManager::instance().updateById(table, row);  // refused there with its message
    }
    return DBManager::instance().updateByFields(table, scoped(table, RowMap{{"id", id}}), values);
}

DbResult DBActionHelper::updateByFields(const QString& table, const RowMap& conditions,
                                        const RowMap& values) {
    return DBManager::instance().updateByFields(table, scoped(table, conditions), values);
}

DbResult DBActionHelper::update(const QString& table, const RowMap& row, const QString& keyColumn) {
    // A row without its key column goes to the manager unchanged, as there is no key to build a
    // condition from.
    if (!DBManager::instance().isColumn(table, kUserColumn) || !row.contains(keyColumn)) {
        return DBManager::instance().update(table, row, keyColumn);
    }
    RowMap values = row;
    const QVariant key = values.take(keyColumn);
    return DBManager::instance().updateByFields(table, scoped(table, RowMap{{keyColumn, key}}), values);
}

DbResult DBActionHelper::deleteRows(const QString& table, const RowMap& conditions) {
    return DBManager::instance().deleteRows(table, scoped(table, conditions));
}

DbResult DBActionHelper::insert(const QString& table, const RowMap& row) {
    // Notes must stay single per unique id, so a plain insert is not used for them directly.
    if (table == QLatin1String("TABLE_NOTE_LIST")) {
        return upsertNote(row);
    }
    return DBManager::instance().insertNote(table, row);
}

DbResult DBActionHelper::upsertNote(const RowMap& row) {
    const QString uniqueId = row.value(QStringLiteral("unique_id")).toString();
    // Decided inside the write transaction: a row another window stores meanwhile is updated,
    // never doubled.
    return DBManager::instance().transaction([&]() -> DbResult {
        const auto existing = NoteListActionHelper::instance().findNoteByUniqueId(uniqueId, false);
        if (!existing) {
            return DBManager::instance().insertNote(QStringLiteral("TABLE_NOTE_LIST"), row);
        }
        // Only the signed-in user's row of that unique id is updated.
        RowMap values = row;
        // Both keys are dropped from the values: the unique id is what the row was found by, and
        // the stored row keeps its own auto_id whatever the new row carries.
        values.take(QStringLiteral("unique_id"));
        values.take(QStringLiteral("auto_id"));
        // A row holding nothing but those keys leaves nothing to write and counts as a success.
        if (values.isEmpty()) {
            return DbResult::success();
        }
        return DBManager::instance().updateByFields(
            QStringLiteral("TABLE_NOTE_LIST"),
            RowMap{{"auto_id", existing->row.value(QStringLiteral("auto_id"))}}, values);
    });
}

NoteLocalDataActionHelper& NoteLocalDataActionHelper::instance() {
    static NoteLocalDataActionHelper helper;
    return helper;
}

// A failed query and a missing row both return nullopt, but only the failure is logged and writes
// to `error`. A caller that must tell them apart passes an empty string and checks it afterwards.
std::optional<RowMap> NoteLocalDataActionHelper::getDataByUniqueId(const QString& uniqueId, QString* error) {
    QString e;
    const auto rows = DBManager::instance().select(
        QStringLiteral("SELECT * FROM %1 where unique_id = ?;").arg(table()), {uniqueId}, &e);
    if (!rows) {
        LogUtils::e("NoteLocalData getDataByUniqueId error: " + e);
        if (error) {
            *error = e;
        }
        return std::nullopt;
    }
    if (rows->isEmpty()) {
        return std::nullopt;
    }
    return rows->first();
}

}  // namespace vorlen::db
