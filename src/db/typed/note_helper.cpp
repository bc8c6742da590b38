/*
 * Stores a pulled page of notes with their relation rows, a pull of tags, or a set of skins, each
 * in a single transaction. For a page, batchDisposeNote finds the notes with unsent local edits,
 * lets placeInserts choose between insert and update, converts the rows through NoteDao and hands
 * the rest to writeBatch. A pending, stale or malformed note is taken out together with its
 * relation rows and relation deletes, so it is not stored in part. _stats and _skinBatches
 * describe the latest page and skin update, and the next one overwrites them.
 */
#include "db/typed/note_helper.h"

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include "db/db_manager.h"
#include "db/note_state_write_back.h"
#include "db/sql_util.h"
#include "db/typed/vl_database.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

struct Converted {
    QList<Companion> inserts;
    QList<Companion> upserts;
    QList<Companion> tags;
    QList<Companion> files;
    QList<Companion> quotes;
};

// A missing or non-text unique_id gives an empty string, not an error.
QString uniqueIdOf(const QJsonObject& o) {
    return o.value(QStringLiteral("unique_id")).toString();
}

// Converts the rows whose note is not in `skip`. A failing row is logged, its unique id goes into
// `bad` and the loop goes on, so a broken row costs its own note and not the page. Earlier rows of
// that note may already be in `out`, which is why dropSkipped has to run afterwards.
template <class Convert>
void convertAll(const QList<QJsonObject>& rows, Convert convert, const QSet<QString>& skip,
                QList<Companion>& out, QSet<QString>& bad, const char* what) {
    for (const QJsonObject& row : rows) {
        const QString uid = uniqueIdOf(row);
        if (skip.contains(uid)) {
            continue;
        }
        QString error;
        if (auto c = convert(row, &error)) {
            out.append(*c);
        } else {
            LogUtils::e(
                QStringLiteral("批量插入笔记：跳过格式错误的%1 unique_id=%2: %3").arg(what, uid, error));
            bad.insert(uid);
        }
    }
}

// Drops the rows of notes that turned out to be skipped.
void dropSkipped(QList<Companion>& rows, const QSet<QString>& skip) {
    // If a note and its tags convert but its attachment lacks a size, the note and tag change sets
    // have to go too.
    rows.removeIf([&](const Companion& c) { return skip.contains(c.value("unique_id").toString()); });
}

// Deletes of a skipped note are held back; otherwise it would lose stored relations without
// getting the new ones.
QStringList withoutSkipped(const QStringList& ids, const QSet<QString>& skip) {
    QStringList out;
    for (const QString& id : ids) {
        if (!skip.contains(id)) {
            out.append(id);
        }
    }
    return out;
}

// Runs `query` (the user's id bound first, "%1" the placeholders of the ids) over `ids` in
// chunks the binding limit allows, handing each row to `take`.
void selectOwnByUniqueIds(DBManager& store, const QStringList& ids, const QString& query,
                          const std::function<void(const RowMap&)>& take) {
    // 1200 ids run as 500, 500 and 200, so an ordering in `query` holds within one chunk only.
    for (qsizetype from = 0; from < ids.size(); from += NoteHelper::kChunk) {
        const QStringList chunk = ids.mid(from, NoteHelper::kChunk);
        // The user id is bound first, so `query` has to place its user condition ahead of the %1
        // list.
        QVariantList values{VLDatabase::getCurrentUserId()};
        for (const QString& id : chunk) {
            values.append(id);
        }
        const auto rows = store.select(query.arg(sql::placeholders(chunk.size())), values);
        for (const RowMap& r : rows.value_or(Rows{})) {
            take(r);
        }
    }
}

}  // namespace

NoteHelper& NoteHelper::instance() {
    // Rebuilt when the current typed store changes (another services object became current).
    static std::unique_ptr<NoteHelper> helper;
    VLDatabase& database = VLDatabase::instance();
    // Stores are compared by address. A rebuild destroys the previous helper and its stats, so a
    // reference kept from an earlier call must not be used after the store changes.
    if (!helper || &helper->_db != &database) {
        helper = std::make_unique<NoteHelper>(database);
    }
    return *helper;
}

NoteHelper::NoteHelper(VLDatabase& database) : _db(database), _noteDao(_db) {}

// Finds the ids whose stored row has a noteStatus other than NULL and 0 and also passes
// kNotRefusedSql. An id without a stored row is not in the result, so new notes are not held back.
// In SQLite the unary plus on userId keeps an index on that column from serving the term, which
// steers the lookup towards unique_id.
QSet<QString> NoteHelper::pendingLocal(const QSet<QString>& uniqueIds) {
    QSet<QString> out;
    selectOwnByUniqueIds(
        _db.store(), QStringList(uniqueIds.cbegin(), uniqueIds.cend()),
        QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST WHERE +userId = ? AND "
                       "unique_id IN (%1) AND noteStatus IS NOT NULL AND noteStatus != 0 AND ") +
            QLatin1String(kNotRefusedSql),
        [&](const RowMap& r) { out.insert(r.value(QStringLiteral("unique_id")).toString()); });
    return out;
}

// Works in three passes: keep one row per unique id, look up what is stored, then compare update
// times.
NoteHelper::Placed NoteHelper::placeInserts(const QList<QJsonObject>& inserts) {
    Placed out;
    // Times are compared as whole numbers; a missing time or text that does not parse counts as 0.
    const auto timeOf = [](const QVariant& v) { return v.toString().toLongLong(); };
    QHash<QString, QJsonObject> newest;
    QStringList order;
    for (const QJsonObject& row : inserts) {
        const QString uid = uniqueIdOf(row);
        const auto kept = newest.constFind(uid);
        if (kept == newest.cend()) {
            // `order` holds each id once, at its first appearance, because a QHash keeps no
            // insertion order.
            order.append(uid);
            newest.insert(uid, row);
        } else if (timeOf(row.value(QStringLiteral("update_time")).toVariant()) >=
                   timeOf(kept->value(QStringLiteral("update_time")).toVariant())) {
            // On equal times the later row wins: copies with times 100, 90 and 100 leave the
            // third.
            newest.insert(uid, row);
        }
    }
    QHash<QString, QPair<qint64, qint64>> stored;  // unique id: auto id, update time
    selectOwnByUniqueIds(_db.store(), order,
                         QStringLiteral("SELECT auto_id, unique_id, update_time FROM TABLE_NOTE_LIST WHERE "
                                        "+userId = ? AND unique_id IN (%1) ORDER BY auto_id"),
                         [&](const RowMap& r) {
                             const QString uid = r.value(QStringLiteral("unique_id")).toString();
                             // If several stored rows share a unique id, the ORDER BY and this
                             // check pick the lowest auto_id. Each id falls into one chunk, so
                             // chunking does not upset that.
                             if (!stored.contains(uid)) {
                                 stored.insert(uid, {r.value(QStringLiteral("auto_id")).toLongLong(),
                                                     timeOf(r.value(QStringLiteral("update_time")))});
                             }
                         });
    for (const QString& uid : order) {
        QJsonObject row = newest.value(uid);
        // A stored time of 200 makes an incoming 150 stale, while an incoming 200 or 250 replaces
        // the stored row.
        const auto found = stored.constFind(uid);
        if (found == stored.cend()) {
            out.inserts.append(row);
        } else if (found->second > timeOf(row.value(QStringLiteral("update_time")).toVariant())) {
            out.stale.insert(uid);
        } else {
            // The stored key makes the later Replace insert overwrite that very row; it also
            // displaces an auto_id the pulled row may carry.
            row.insert(QStringLiteral("auto_id"), found->first);
            out.upserts.append(row);
        }
    }
    return out;
}

// Runs relation deletes, then notes, then relation inserts. The deletes must come first: new
// relation rows carry the same unique_id and a later delete would remove them. The first failure
// ends the work and is returned to the transaction in batchDisposeNote.
DbResult NoteHelper::writeBatch(const QList<Companion>& inserts, const QList<Companion>& upserts,
                                const QList<Companion>& tags, const QList<Companion>& files,
                                const QList<Companion>& quotes, const Deletions& deletions,
                                bool logQuoteDeletes) {
    QString error;
    auto chunks = [&](const QStringList& ids, const std::function<std::optional<int>(const QStringList&)>& fn,
                      int* total) -> bool {
        for (qsizetype from = 0; from < ids.size(); from += kChunk) {
            // Counted before the statement runs, so a failing one is included. 1200 tag ids and 10
            // quote ids give 4.
            ++_stats.deleteStatements;
            const auto n = fn(ids.mid(from, kChunk));
            // Tests for a missing result, not for zero: a delete that matches no row is fine.
            if (!n) {
                return false;
            }
            if (total) {
                *total += *n;
            }
        }
        return true;
    };
    if (!chunks(
            deletions.tags,
            [&](const QStringList& c) {
                return _noteDao.disposeBlockTags(VLDatabase::getCurrentUserId(), c, &error);
            },
            nullptr) ||
        !chunks(
            deletions.files, [&](const QStringList& c) { return _noteDao.disposeBlockFile(c, &error); },
            nullptr) ||
        !chunks(
            deletions.quotes, [&](const QStringList& c) { return _noteDao.disposeBlockQuote(c, &error); },
            &_stats.quotesDeleted)) {
        return dbFailure(error);
    }
    // The flag comes from the unfiltered list, so a count of 0 is logged when skipping emptied it.
    if (logQuoteDeletes) {
        LogUtils::e(QStringLiteral("删除笔记关系条数：%1").arg(_stats.quotesDeleted));
    }
    for (const Companion& c : inserts) {
        if (!_noteDao.insertBlock(c, &error)) {
            return dbFailure(error);
        }
    }
    for (const Companion& c : upserts) {
        if (!_noteDao.upsertBlock(c, &error)) {
            return dbFailure(error);
        }
    }
    for (const Companion& c : tags) {
        if (!_noteDao.insetBlockTags(c, &error)) {
            return dbFailure(error);
        }
    }
    for (const Companion& c : files) {
        if (!_noteDao.insetNoteFile(c, &error)) {
            return dbFailure(error);
        }
    }
    for (const Companion& c : quotes) {
        if (!_noteDao.insetNoteQuote(c, &error)) {
            return dbFailure(error);
        }
    }
    return DbResult::success();
}

bool NoteHelper::batchDisposeNote(const NoteBatch& batch) {
    // Cleared ahead of the empty check, so lastStats() does not show an earlier batch after an
    // early return.
    _stats = {};
    if (batch.isEmpty()) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    QString openError;
    if (!_db.ensureOpen(&openError)) {
        LogUtils::e("批量插入笔记（及关系）失败: " + openError);
        return false;
    }
    QSet<QString> noteIds;
    for (const auto* list : {&batch.insetList, &batch.upsertList}) {
        for (const QJsonObject& row : *list) {
            noteIds.insert(uniqueIdOf(row));
        }
    }
    // The pending-edit check runs inside the write transaction: an edit another window commits
    // between the check and the write would otherwise be overwritten by the pulled copy.
    const DbResult r = _db.transaction([&] {
        const QSet<QString> pending = pendingLocal(noteIds);
        _stats.skippedPendingLocal = QStringList(pending.cbegin(), pending.cend());
        // A pending edit keeps its row from the pull, but its re-send carries no folder: the
        // note's folder is the server's, as pulled (a move made elsewhere while the edit waited).
        for (const auto* list : {&batch.insetList, &batch.upsertList}) {
            for (const QJsonObject& row : *list) {
                const QString uid = uniqueIdOf(row);
                const QJsonValue folder = row.value(QStringLiteral("folder_id"));
                // A pulled row without a folder value leaves the stored folder of a pending note
                // as it is.
                if (!pending.contains(uid) || folder.isNull() || folder.isUndefined()) {
                    continue;
                }
                const DbResult moved = _db.store().execute(
                    QStringLiteral(
                        "UPDATE TABLE_NOTE_LIST SET folder_id = ? WHERE +userId = ? AND unique_id = ?"),
                    {folder.toVariant(), VLDatabase::getCurrentUserId(), uid});
                if (!moved.ok()) {
                    return moved;
                }
            }
        }
        // Insert or update is decided here, inside the write transaction: a note whose row another
        // window stored since the page was read is updated, never stored twice.
        const Placed placed = placeInserts(batch.insetList);
        Converted cv;
        QSet<QString> bad;
        const QSet<QString> held = pending + placed.stale;
        convertAll(placed.inserts, &NoteDao::toNoteListCompanion, held, cv.inserts, bad, "笔记");
        convertAll(placed.upserts, &NoteDao::toNoteListCompanion, held, cv.upserts, bad, "笔记");
        // These rows bypass placeInserts: they are not compared by time and get no auto_id from
        // the stored row.
        convertAll(batch.upsertList, &NoteDao::toNoteListCompanion, held, cv.upserts, bad, "笔记");
        // Relation rows are filtered by `pending` alone here; those of stale notes are converted
        // too and dropped below through `skip`.
        convertAll(batch.tagRelationList, &NoteDao::toBlockTagRelation, pending, cv.tags, bad, "标签");
        convertAll(batch.fileRelationList, &NoteDao::toNoteFileRelation, pending, cv.files, bad, "附件");
        convertAll(batch.quoteRelationList, &NoteDao::toNoteQuoteRelation, pending, cv.quotes, bad, "引用");
        _stats.skippedMalformed = QStringList(bad.cbegin(), bad.cend());
        // Complete only after all the conversions, since each can add to `bad`; the filtering
        // below must not move ahead of them.
        const QSet<QString> skip = held + bad;
        for (auto* list : {&cv.inserts, &cv.upserts, &cv.tags, &cv.files, &cv.quotes}) {
            dropSkipped(*list, skip);
        }
        const QStringList tagDel = withoutSkipped(batch.tagRelationDelList, skip);
        const QStringList fileDel = withoutSkipped(batch.fileRelationDelList, skip);
        const QStringList quoteDel = withoutSkipped(batch.quoteRelationDelList, skip);
        return writeBatch(cv.inserts, cv.upserts, cv.tags, cv.files, cv.quotes, {tagDel, fileDel, quoteDel},
                          !batch.quoteRelationDelList.isEmpty());
    });
    // Taken before the result is checked, so a failed batch has a time too. Its delete counts also
    // stay in _stats.
    _stats.elapsedMs = timer.elapsed();
    if (!r.ok()) {
        LogUtils::e("批量插入笔记（及关系）失败: " + r.error().message);
        return false;
    }
    LogUtils::d(QStringLiteral("结束时间firt：%1").arg(_stats.elapsedMs));
    return true;
}

// Deletes run before the writes, so a name in both lists ends up stored. Unlike the note batch, no
// row is skipped: one malformed tag fails the whole pull.
bool NoteHelper::batchDisposeTag(const QList<QJsonObject>& tagMaps, const QStringList& deleteNames) {
    LogUtils::i(QStringLiteral("标签批量处理：删除-%1   ===   插入或更新%2")
                    .arg(deleteNames.size())
                    .arg(tagMaps.size()));
    if (tagMaps.isEmpty() && deleteNames.isEmpty()) {
        return false;
    }
    QElapsedTimer started;
    started.start();
    const QString user = VLDatabase::getCurrentUserId();
    const DbResult r = _db.transaction([&]() -> DbResult {
        QString error;
        if (!deleteNames.isEmpty()) {
            if (!_noteDao.batchDelTag(user, deleteNames, &error)) {
                return dbFailure(error);
            }
            LogUtils::e(QStringLiteral("标签批量删除结束：%1").arg(started.elapsed()));
        }
        for (const QJsonObject& tag : tagMaps) {
            const auto c = NoteDao::toTagCompanion(tag, &error);
            // The short circuit keeps an empty `c` from being dereferenced, and either step leaves
            // its reason in `error`.
            if (!c || !_noteDao.upsertTag(*c, &error)) {
                return dbFailure(error);
            }
        }
        return DbResult::success();
    });
    if (!r.ok()) {
        LogUtils::e("批量处理标签失败: " + r.error().message);
        return false;
    }
    LogUtils::e(QStringLiteral("结束时间tag插入：%1").arg(started.elapsed()));
    return true;
}

std::optional<int> NoteHelper::updateNoteSkin(const QMap<QString, std::optional<QString>>& skins) {
    _skinBatches.clear();
    if (skins.isEmpty()) {
        return 0;
    }
    QString error;
    const auto batches = _noteDao.batchUpdateNoteSkins(VLDatabase::getCurrentUserId(), skins, &error);
    if (!batches) {
        LogUtils::e("updateNoteSkin 批量更新失败: " + error);
        return std::nullopt;
    }
    _skinBatches = *batches;
    // Counts the entries passed in, not the rows changed: three entries with one unknown id still
    // give 3.
    return int(skins.size());
}

}  // namespace vorlen::db
