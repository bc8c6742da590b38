/*
 * Reads, counts, updates and deletes note rows, binding each statement built here to the signed-in
 * user's id. Lists and counts share one piece of query text, so both follow the same rule; the
 * rows found then become notes, with their append records fetched in one further query. Purging
 * expired notes takes two calls: one selects ids against a cutoff, the next deletes those ids from
 * three tables in one transaction. List and count calls log a failure and return an empty or zero
 * result, while deletes hand the failed result back.
 */
#include "db/recycle_bin_queries.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/note_row_reader.h"
#include "db/raw_store_access.h"
#include "db/sql_util.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"

#include <QtConcurrent/QtConcurrentMap>

namespace vorlen::db {

namespace {

const QString kNotes = QStringLiteral("TABLE_NOTE_LIST");

qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

// Setting the key overwrites a userId the caller passed, so conditions can't reach another user's
// rows. The result is also never empty, which the WHERE text further down relies on.
RowMap forUser(RowMap conditions) {
    conditions.set(QStringLiteral("userId"), DbCurrentUser::currentUserId());
    return conditions;
}

QString tableName(RecycleBinQueries::PurgeTable t) {
    switch (t) {
        case RecycleBinQueries::PurgeTable::NoteFile:
            return QStringLiteral("TABLE_NOTE_FILE");
        case RecycleBinQueries::PurgeTable::BlockTag:
            return QStringLiteral("TABLE_BLOCK_TAG");
        case RecycleBinQueries::PurgeTable::NoteList:
            break;
    }
    return kNotes;
}

}  // namespace

// The window is 30 * 24 * 3600 = 2,592,000 seconds, so at 1,700,000,000 the cutoff is
// 1,697,408,000.
qint64 RecycleBinQueries::recycleCutoff() {
    return nowSeconds() - kRecycleWindowSeconds;
}

// Empty when the row can't be read, so toNotes drops that row and keeps the rest. Large reads call
// this from several threads at once, so it must not change shared state.
std::optional<ContentBean> RecycleBinQueries::toNote(const RowMap& row) {
    auto read = noteFromRow(row);
    if (!read.ok()) {
        return std::nullopt;
    }
    return std::move(read).value();
}

namespace {

// Below this many rows the notes are read on the calling thread alone; above it (a full bin of
// 9,999 notes, each with its document decoded) the pool shares the rows, in order.
constexpr qsizetype kRowsReadAlone = 256;

}  // namespace

// Rows become notes first; then one query fetches the append records for all of them, and each
// note gets its own. The order of the rows is kept.
QList<ContentBean> RecycleBinQueries::toNotes(const Rows& rows) {
    QList<std::optional<ContentBean>> read;
    if (rows.size() < kRowsReadAlone) {
        read.reserve(rows.size());
        for (const RowMap& row : rows) {
            read.append(toNote(row));
        }
    } else {
        read = QtConcurrent::blockingMapped(rows, &RecycleBinQueries::toNote);
    }
    QList<ContentBean> notes;
    QStringList ids;
    notes.reserve(read.size());
    ids.reserve(read.size());
    for (std::optional<ContentBean>& note : read) {
        if (note) {
            ids.append(note->unique_id.value_or(QString()));
            notes.append(std::move(*note));
        }
    }
    if (notes.isEmpty()) {
        return notes;
    }
    const QHash<QString, Rows> appends = NoteListActionHelper::instance().queryAppendRecords(ids);
    // Several threads may run this at once: the hash is only read, and each call changes only its
    // own note. Records go through toNote, so records under a record are not looked up.
    const auto attach = [&appends](ContentBean& note) {
        const auto it = appends.constFind(note.unique_id.value_or(QString()));
        if (it == appends.cend()) {
            return;
        }
        for (const RowMap& r : *it) {
            if (auto a = toNote(r)) {
                note.appendRecords.append(std::move(*a));
            }
        }
    };
    if (notes.size() < kRowsReadAlone) {
        for (ContentBean& note : notes) {
            attach(note);
        }
    } else {
        QtConcurrent::blockingMap(notes, attach);
    }
    return notes;
}

namespace {

// The statement's text after SELECT for the user's top-level notes matching `where`, changed
// since the cutoff when there is one, newest first, at most the bin's rows.
QString topLevelRows(const RowMap& where, std::optional<qint64> cutoff, QVariantList& values) {
    // The bound values must follow the order of the question marks, so equalities has to fill its
    // values before the cutoff is appended.
    QString text = QStringLiteral(" FROM ") + kNotes + QStringLiteral(" WHERE ") +
                   RawStoreAccess::equalities(where, values) +
                   QStringLiteral(" AND (parent_id IS NULL OR parent_id = '')");
    if (cutoff) {
        // A note updated exactly at the cutoff is still shown; selectRecycleBinData tests the
        // strict opposite, so with the same cutoff no note is both shown and expired.
        text += QStringLiteral(" AND update_time >= ?");
        values.append(*cutoff);
    }
    return text + QStringLiteral(" ORDER BY update_time DESC LIMIT ") +
           QString::number(RecycleBinQueries::kMaxRows);
}

}  // namespace

// Gives an empty list both when nothing matches and when the query fails. No status or archive
// test is added here, so the caller's conditions must carry it.
QList<ContentBean> RecycleBinQueries::topLevel(const RowMap& conditions, std::optional<qint64> cutoff,
                                               const QString& logTag) {
    const RowMap where = forUser(conditions);
    // Column names become part of the SQL text and can't be bound as values, so unknown ones are
    // refused before the statement is built.
    QString error = RawStoreAccess::unknownColumns(kNotes, where);
    if (error.isEmpty()) {
        QVariantList values;
        const QString text = QStringLiteral("SELECT *") + topLevelRows(where, cutoff, values);
        if (auto rows = RawStoreAccess::rows(text, values, &error)) {
            return toNotes(*rows);
        }
    }
    LogUtils::e(logTag + error);
    return {};
}

int RecycleBinQueries::topLevelCount(const RowMap& conditions, std::optional<qint64> cutoff) {
    const RowMap where = forUser(conditions);
    QString error = RawStoreAccess::unknownColumns(kNotes, where);
    if (error.isEmpty()) {
        QVariantList values;
        // The LIMIT sits inside the subquery, so the count stops where the list does: 12,000
        // matching rows give 9,999.
        const QString text =
            QStringLiteral("SELECT count(*) AS n FROM (SELECT 1") + topLevelRows(where, cutoff, values) + ')';
        if (auto rows = RawStoreAccess::rows(text, values, &error); rows && !rows->isEmpty()) {
            return rows->first().value(QStringLiteral("n")).toInt();
        }
    }
    LogUtils::e(QStringLiteral("countRecycleBinData-------->") + error);
    return 0;
}

int RecycleBinQueries::countRecycleBinData(const RowMap& conditions, qint64 cutoffSeconds) {
    return topLevelCount(conditions, cutoffSeconds);
}

int RecycleBinQueries::countArchiveBinData(const RowMap& conditions) {
    return topLevelCount(conditions, std::nullopt);
}

QList<ContentBean> RecycleBinQueries::queryRecycleBinData(const RowMap& conditions) {
    return topLevel(conditions, recycleCutoff(), QStringLiteral("queryRecycleBinData-------->"));
}

QList<ContentBean> RecycleBinQueries::queryRecycleBinData(const RowMap& conditions, qint64 cutoffSeconds) {
    return topLevel(conditions, cutoffSeconds, QStringLiteral("queryRecycleBinData-------->"));
}

// Passing no cutoff leaves out the update_time test, so age never hides a note here.
QList<ContentBean> RecycleBinQueries::queryArchiveBinData(const RowMap& conditions) {
    return topLevel(conditions, std::nullopt, QStringLiteral("queryRecycleBinData-------->"));
}

// An empty list means nothing has expired, while nullopt means the query failed; a caller must not
// take one for the other.
std::optional<QStringList> RecycleBinQueries::selectRecycleBinData(qint64 cutoffSeconds) {
    QString error;
    // The bin's own rule turned round: what it would no longer show, with the records under it.
    const QString user = DbCurrentUser::currentUserId();
    // Records under an expired note are taken whatever their own status or age. Keeping empty ids
    // out of expired matters: a parent_id of '' marks a top-level note, so an empty id there would
    // match all such notes as children. The values are bound as user, cutoff, user.
    auto rows = RawStoreAccess::rows(
        QStringLiteral(
            "WITH expired AS (SELECT unique_id FROM TABLE_NOTE_LIST WHERE userId = ? AND status = 2 "
            "AND (parent_id IS NULL OR parent_id = '') AND update_time < ? AND unique_id IS NOT NULL "
            "AND unique_id != '') "
            "SELECT unique_id FROM expired UNION SELECT unique_id FROM TABLE_NOTE_LIST "
            "WHERE userId = ? AND parent_id IN (SELECT unique_id FROM expired) AND unique_id IS NOT NULL"),
        {user, cutoffSeconds, user}, &error);
    if (!rows) {
        LogUtils::e(QStringLiteral("deleteRecycleBinData-------->") + error);
        return std::nullopt;
    }
    QStringList ids;
    for (const RowMap& row : *rows) {
        ids.append(row.value(QStringLiteral("unique_id")).toString());
    }
    return ids;
}

namespace {

// Deletes the signed-in user's rows of `ids` from one table, in chunks of bound values; run it
// inside a transaction.
DbResult deleteUsersRows(const QString& table, const QStringList& ids) {
    // Each chunk starts a fresh value list with the user id first, as in the text below. The first
    // failure is returned at once, so the surrounding transaction sees it.
    for (const QStringList& chunk : RawStoreAccess::chunks(ids)) {
        QVariantList values{DbCurrentUser::currentUserId()};
        for (const QString& id : chunk) {
            values.append(id);
        }
        const QString text = QStringLiteral("DELETE FROM ") + table +
                             QStringLiteral(" WHERE userId = ? AND unique_id IN (") +
                             sql::placeholders(chunk.size()) + ')';
        if (DbResult step = RawStoreAccess::run(text, values); !step.ok()) {
            return step;
        }
    }
    return DbResult::success();
}

}  // namespace

DbResult RecycleBinQueries::deleteRecycleBinDataByIds(PurgeTable table, const QStringList& uniqueIds) {
    const QStringList ids = RawStoreAccess::idSet(uniqueIds);
    if (ids.isEmpty()) {
        return DbResult::success();
    }
    DbResult r = DBManager::instance().transaction([&] { return deleteUsersRows(tableName(table), ids); });
    if (!r.ok()) {
        LogUtils::w(QStringLiteral("多操作失败：") + r.error().message);
    }
    return r;
}

// Deletes just the ids given and doesn't look for records under them; the list from
// selectRecycleBinData already holds those. A failure in one table ends the loop, so later tables
// aren't tried.
DbResult RecycleBinQueries::purgeRecycleBinData(const QStringList& uniqueIds) {
    const QStringList ids = RawStoreAccess::idSet(uniqueIds);
    if (ids.isEmpty()) {
        return DbResult::success();
    }
    DbResult r = DBManager::instance().transaction([&] {
        for (PurgeTable table : {PurgeTable::NoteList, PurgeTable::NoteFile, PurgeTable::BlockTag}) {
            if (DbResult step = deleteUsersRows(tableName(table), ids); !step.ok()) {
                return step;
            }
        }
        return DbResult::success();
    });
    if (!r.ok()) {
        LogUtils::w(QStringLiteral("回收站清理失败：") + r.error().message);
    }
    return r;
}

DbResult RecycleBinQueries::deleteNoteListByIds(const QStringList& uniqueIds) {
    return deleteRecycleBinDataByIds(PurgeTable::NoteList, uniqueIds);
}

// Matches on id, not on unique_id as the purge does. An empty list returns ok with 0 statements.
RecycleBinQueries::BatchOutcome RecycleBinQueries::updateStatusBatch(const QStringList& ids,
                                                                     StatusColumn column, qint64 value,
                                                                     std::optional<qint64> serverTime) {
    BatchOutcome out;
    if (ids.isEmpty()) {
        return out;
    }
    const QString col =
        column == StatusColumn::Status ? QStringLiteral("status") : QStringLiteral("is_archive");
    const bool leavesList =
        (column == StatusColumn::Status && value == 2) || (column == StatusColumn::IsArchive && value == 1);
    // A server time can only move update_time forward: a stored 1,700,000,100 stays against
    // 1,700,000,050. COALESCE is needed because SQLite's two-argument MAX gives NULL if either
    // side is NULL, and the cast because stored text would rank above any number.
    const QString sets =
        col + QStringLiteral(" = ?") +
        (leavesList ? QStringLiteral(", is_top = 0, book_id = NULL") : QString()) +
        (serverTime ? QStringLiteral(", update_time = MAX(COALESCE(CAST(update_time AS INTEGER), 0), ?)")
                    : QString());
    int statements = 0;
    out.ok = RawStoreAccess::outsideSql([&](DBManager&) {
        for (const QStringList& chunk : RawStoreAccess::chunks(ids)) {
            // Bind order follows the text: the new value, the server time when given, the user,
            // then the ids.
            QVariantList values{value};
            if (serverTime) {
                values.append(*serverTime);
            }
            values.append(DbCurrentUser::currentUserId());
            for (const QString& id : chunk) {
                values.append(id);
            }
            const QString text = QStringLiteral("UPDATE TABLE_NOTE_LIST SET ") + sets +
                                 QStringLiteral(" WHERE userId = ? AND id IN (") +
                                 sql::placeholders(chunk.size()) + ')';
            LogUtils::e(QStringLiteral(" updateStatusBatch sql:") + text.left(120));
            // Counted before the run, so a failed statement is included.
            ++statements;
            if (DbResult r = RawStoreAccess::run(text, values); !r.ok()) {
                return r;
            }
        }
        return DbResult::success();
    });
    out.statements = statements;
    return out;
}

// Nullopt covers a failed query, no such note and an unreadable row alike. If several rows have
// the id, the earliest created is taken.
std::optional<ContentBean> RecycleBinQueries::findNoteById(const QString& uniqueId) {
    auto rows = RawStoreAccess::rows(
        QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND unique_id = ? "
                       "ORDER BY create_time ASC LIMIT 1"),
        {DbCurrentUser::currentUserId(), uniqueId});
    if (!rows || rows->isEmpty()) {
        return std::nullopt;
    }
    const auto notes = toNotes(*rows);
    return notes.isEmpty() ? std::nullopt : std::optional<ContentBean>(notes.first());
}

qint64 RecycleBinQueries::getNoteTopNumber() {
    QString error;
    auto rows = RawStoreAccess::rows(
        QStringLiteral(
            "SELECT MAX(is_top) AS max_top FROM TABLE_NOTE_LIST WHERE userId = ? AND is_top IS NOT NULL"),
        {DbCurrentUser::currentUserId()}, &error);
    if (!rows) {
        LogUtils::e(QStringLiteral("getNoteTopNumber-------->") + error);
        return 0;
    }
    if (rows->isEmpty()) {
        return 0;
    }
    // MAX over no rows still gives one row holding NULL; its text is empty, the parse fails and
    // the answer is 0, the same as after a failed query.
    bool ok = false;
    const qint64 n = rows->first().value(QStringLiteral("max_top")).toString().toLongLong(&ok);
    return ok ? n : 0;
}

DbResult RecycleBinQueries::deleteByUniqueId(const RowMap& conditions) {
    // Must come before forUser, which adds userId: tested afterwards, an empty map would no longer
    // look empty and the statement would delete all the user's notes.
    if (conditions.isEmpty()) {
        return dbFailure(QStringLiteral("no conditions"));
    }
    const RowMap where = forUser(conditions);
    if (QString bad = RawStoreAccess::unknownColumns(kNotes, where); !bad.isEmpty()) {
        return dbFailure(bad);
    }
    DbResult r = DBManager::instance().transaction([&] {
        QVariantList values;
        return RawStoreAccess::run(
            QStringLiteral("DELETE FROM TABLE_NOTE_LIST WHERE ") + RawStoreAccess::equalities(where, values),
            values);
    });
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("Failed to delete: ") + r.error().message);
    }
    return r;
}

}  // namespace vorlen::db
