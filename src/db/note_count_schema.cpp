/*
 * Keeps per-user note counts in SQL tables by means of triggers, whose text is put together here.
 * Distinct buckets go through note_count_keys, whose own triggers move the totals in note_counts;
 * plain buckets change note_counts directly. The same bucket definitions feed the triggers and the
 * first fill, so both count by the same terms. On opening a store, replaceStaleTriggers must run
 * before the statements, since IF NOT EXISTS keeps an old trigger, and fillIfNew after them, since
 * it needs the tables and the key triggers.
 */
#include "db/note_count_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <exception>

#include "foundation/local_log.h"
#include "foundation/ui_cons.h"

namespace vorlen::db {

namespace {

// Whether row `r` ("new" or "old") is one the panel counts: the same terms as the list's.
QString counted(const QString& r) {
    return QStringLiteral(
               "%1.userId IS NOT NULL AND %1.status == 1 AND (%1.parent_id is NULL or %1.parent_id == '') "
               "AND (%1.is_vault is NULL or %1.is_vault == 0)")
        .arg(r);
}

// Two quoted type codes for an SQL "in (...)" list.
QString typeCodes(const char* a, const char* b) {
    return QStringLiteral("'%1', '%2'")
        .arg(UICons::getBlockTypeInt(QString::fromLatin1(a)))
        .arg(UICons::getBlockTypeInt(QString::fromLatin1(b)));
}

// `text` with the row alias `r` for every "%1".
QString on(const QString& text, const QString& r) {
    // A plain replace also accepts texts without the marker, such as the name 'video' or an empty
    // condition, where arg() would print a warning.
    return QString(text).replace(QStringLiteral("%1"), r);
}

// A bucket that counts unique ids, not rows. The name is an SQL expression and so carries its own
// quotes; the terms start with " AND " so that they can be appended to the common ones.
struct DistinctBucket {
    QString name;  // an SQL expression of the row `%1`
    QString when;  // the extra terms on the row `%1`
};

// One row can fall into several buckets: a note of a video type counts under its "t:" bucket and
// under 'video'. The coalesce puts rows without a type into "t:", because a NULL name would break
// the NOT NULL bucket column.
QList<DistinctBucket> distinctBuckets() {
    return {
        {QStringLiteral("'t:' || coalesce(%1.type, '')"), QString()},
        {QStringLiteral("'video'"), QStringLiteral(" AND (%1.type in (") +
                                        typeCodes("video", "textAndVideo") +
                                        QStringLiteral(") OR %1.attachment like '%\"source_type\":4%')")},
        {QStringLiteral("'voice'"), QStringLiteral(" AND (%1.type in (") + typeCodes("voice", "audio") +
                                        QStringLiteral(") OR %1.attachment like '%\"source_type\":3%')")},
    };
}

// A bucket that counts rows, even when several share a unique id. Its name is bare text; the
// quotes are added where the SQL is built.
struct PlainBucket {
    const char* name;
    const char* when;  // terms on the row `%1`
};

constexpr PlainBucket kPlainBuckets[] = {
    {"alive", " AND %1.is_archive == 0"},
    {"todo", " AND %1.is_archive == 0 AND %1.is_todo == 1"},
    {"collect", " AND %1.is_archive == 0 AND %1.is_collect == 1"},
};

// The statements that count row `r` in (`add`) or out of its buckets.
QString countRow(const QString& r, bool add) {
    QString out;
    for (const DistinctBucket& b : distinctBuckets()) {
        const QString bucket = on(b.name, r);
        // Rows without a unique id are left out here, as the key table does not accept NULL and
        // the note's own write would fail with it.
        const QString when =
            counted(r) + QStringLiteral(" AND %1.unique_id IS NOT NULL").arg(r) + on(b.when, r);
        // The first row with an id inserts a key with n = 1, and the key table's insert trigger
        // raises the bucket's total. A second row with that id only raises n to 2; the conflict
        // path runs no AFTER INSERT trigger, so the total stays. If the terms do not hold, the
        // SELECT yields no row and nothing is written.
        if (add) {
            out += QStringLiteral(
                       "INSERT INTO note_count_keys (userId, bucket, unique_id, n) SELECT %1.userId, %2, "
                       "%1.unique_id, 1 WHERE %3 ON CONFLICT (userId, bucket, unique_id) DO UPDATE SET n = n "
                       "+ 1; ")
                       .arg(r, bucket, when);
        } else {
            // Both by the whole key: a term on (userId, unique_id) alone walks every key of the user.
            out += QStringLiteral(
                       "UPDATE note_count_keys SET n = n - 1 WHERE userId = %1.userId AND bucket = %2 AND "
                       "unique_id = %1.unique_id AND %3; DELETE FROM note_count_keys WHERE userId = "
                       "%1.userId AND bucket = %2 AND unique_id = %1.unique_id AND n <= 0; ")
                       .arg(r, bucket, when);
        }
    }
    // No key is involved here: each matching row moves the total by one. Counting out leaves the
    // total's row in place even at 0.
    for (const PlainBucket& b : kPlainBuckets) {
        const QString when = counted(r) + on(QString::fromLatin1(b.when), r);
        if (add) {
            out += QStringLiteral(
                       "INSERT INTO note_counts (userId, bucket, n) SELECT %1.userId, '%2', 1 WHERE %3 ON "
                       "CONFLICT (userId, bucket) DO UPDATE SET n = n + 1; ")
                       .arg(r, QString::fromLatin1(b.name), when);
        } else {
            out += QStringLiteral(
                       "UPDATE note_counts SET n = n - 1 WHERE userId = %1.userId AND bucket = '%2' AND "
                       "%3; ")
                       .arg(r, QString::fromLatin1(b.name), when);
        }
    }
    return out;
}

// Before an INSERT OR REPLACE puts a new row in place of the one with its auto_id: that row's
// counts are taken out here, as its deletion by the replace runs no delete trigger. A plain
// insert over an existing auto_id fails, and the statement's writes, these included, are undone.
QString uncountReplaced() {
    // The alias o is the row already stored under the new row's auto_id; if there is none, the
    // statements built on this change nothing.
    const QString source = QStringLiteral("FROM TABLE_NOTE_LIST o WHERE o.auto_id = new.auto_id AND ");
    QString out;
    for (const DistinctBucket& b : distinctBuckets()) {
        const QString bucket = on(b.name, QStringLiteral("o"));
        // The decrement must come before the delete: a key that reaches 0 is then removed, and its
        // delete trigger lowers the distinct total. Keys still held by other rows keep n above 0
        // and stay.
        out +=
            QStringLiteral(
                "UPDATE note_count_keys SET n = n - 1 WHERE (userId, bucket, unique_id) IN (SELECT o.userId, "
                "%1, o.unique_id %2%3); DELETE FROM note_count_keys WHERE n <= 0 AND (userId, bucket, "
                "unique_id) IN (SELECT o.userId, %1, o.unique_id FROM TABLE_NOTE_LIST o WHERE o.auto_id = "
                "new.auto_id); ")
                .arg(bucket, source,
                     counted(QStringLiteral("o")) + QStringLiteral(" AND o.unique_id IS NOT NULL") +
                         on(b.when, QStringLiteral("o")));
    }
    for (const PlainBucket& b : kPlainBuckets) {
        out += QStringLiteral(
                   "UPDATE note_counts SET n = n - 1 WHERE (userId, bucket) IN (SELECT o.userId, '%1' "
                   "%2%3); ")
                   .arg(QString::fromLatin1(b.name), source,
                        counted(QStringLiteral("o")) + on(QString::fromLatin1(b.when), QStringLiteral("o")));
    }
    return out;
}

// The columns whose change can move a row between buckets.
const char* const kCountedColumns[] = {"userId",    "status",     "parent_id", "is_vault",   "type",
                                       "unique_id", "is_archive", "is_todo",   "is_collect", "attachment"};

// IS NOT treats NULL as a value, so a change from NULL to 1 is noticed, whereas != would yield
// NULL and skip the trigger. A column newly used in the counting terms must join the list above,
// or updates to it would leave the counts behind.
QString changedTerms() {
    QStringList terms;
    for (const char* c : kCountedColumns) {
        terms << QStringLiteral("old.%1 IS NOT new.%1").arg(QString::fromLatin1(c));
    }
    return terms.join(QStringLiteral(" OR "));
}

}  // namespace

// Built once and then shared. The tables come first because the key triggers are created on one of
// them. The update trigger counts the old row out and the new one in, so a row that stays in a
// bucket ends with the same total, even if its key is deleted and inserted again on the way.
const QStringList& NoteCountSchema::statements() {
    static const QStringList list = {
        "CREATE TABLE IF NOT EXISTS note_count_keys (userId TEXT NOT NULL, bucket TEXT NOT NULL, "
        "unique_id TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (userId, bucket, unique_id)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS note_counts (userId TEXT NOT NULL, bucket TEXT NOT NULL, n INTEGER NOT "
        "NULL, PRIMARY KEY (userId, bucket)) WITHOUT ROWID",
        // A unique id entering or leaving a bucket moves that bucket's distinct count.
        "CREATE TRIGGER IF NOT EXISTS note_count_keys_ai AFTER INSERT ON note_count_keys BEGIN "
        "INSERT INTO note_counts (userId, bucket, n) VALUES (new.userId, new.bucket, 1) ON CONFLICT (userId, "
        "bucket) DO UPDATE SET n = n + 1; END",
        "CREATE TRIGGER IF NOT EXISTS note_count_keys_ad AFTER DELETE ON note_count_keys BEGIN "
        "UPDATE note_counts SET n = n - 1 WHERE userId = old.userId AND bucket = old.bucket; END",
        "CREATE TRIGGER IF NOT EXISTS note_counts_bi BEFORE INSERT ON TABLE_NOTE_LIST WHEN new.auto_id IS "
        "NOT "
        "NULL BEGIN " +
            uncountReplaced() + "END",
        "CREATE TRIGGER IF NOT EXISTS note_counts_ai AFTER INSERT ON TABLE_NOTE_LIST BEGIN " +
            countRow(QStringLiteral("new"), true) + "END",
        "CREATE TRIGGER IF NOT EXISTS note_counts_ad AFTER DELETE ON TABLE_NOTE_LIST BEGIN " +
            countRow(QStringLiteral("old"), false) + "END",
        "CREATE TRIGGER IF NOT EXISTS note_counts_au AFTER UPDATE ON TABLE_NOTE_LIST WHEN " + changedTerms() +
            " BEGIN " + countRow(QStringLiteral("old"), false) + countRow(QStringLiteral("new"), true) +
            "END",
    };
    return list;
}

// Compares the stored text of each trigger with the text of statements() character by character,
// so even a changed space leads to a replacement. It only drops; the trigger exists again once the
// statements have run.
bool NoteCountSchema::replaceStaleTriggers(SQLite::Database& db) {
    static const QString kCreate = QStringLiteral("CREATE TRIGGER IF NOT EXISTS ");
    try {
        for (const QString& statement : statements()) {
            if (!statement.startsWith(kCreate)) {
                continue;
            }
            // The name is the text up to the first space after the prefix, so the trigger
            // statements must begin exactly with that prefix.
            const QString name = statement.mid(kCreate.size()).section(QLatin1Char(' '), 0, 0);
            // SQLite keeps the text as written, less the IF NOT EXISTS.
            const QString wanted = QStringLiteral("CREATE TRIGGER ") + statement.mid(kCreate.size());
            SQLite::Statement stored(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
            stored.bind(1, name.toStdString());
            // A trigger not stored yet gives no row and is left for the statements to create.
            if (stored.executeStep() && QString::fromStdString(stored.getColumn(0).getString()) != wanted) {
                db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(name).toStdString());
            }
        }
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("NoteCountSchema: an older trigger could not be replaced: ") +
                    QString::fromUtf8(e.what()));
        return false;
    }
}

// The marker row and the counts are committed together, so the marker is never present without
// them. An exception leaves the scope before the commit, and the transaction object rolls back.
bool NoteCountSchema::fillIfNew(SQLite::Database& db) {
    try {
        SQLite::Transaction transaction(db);
        SQLite::Statement filled(db, "SELECT 1 FROM note_counts WHERE userId = '' AND bucket = '#filled'");
        if (filled.executeStep()) {
            // Leaving without a commit rolls back, which loses nothing, as only a read has
            // happened.
            return true;
        }
        // Whatever a half-made earlier attempt left is recounted from the rows.
        db.exec("DELETE FROM note_count_keys");
        db.exec("DELETE FROM note_counts");
        // Groups the rows into one key per user, bucket and unique id. Rows with ids a, a and b of
        // one type give the keys a with n = 2 and b with n = 1. The totals are not written here:
        // the insert trigger of the key table adds one for each key, here 2, so that trigger must
        // already exist.
        for (const DistinctBucket& b : distinctBuckets()) {
            const QString row = QStringLiteral("n1");
            db.exec(
                QStringLiteral("INSERT INTO note_count_keys (userId, bucket, unique_id, n) SELECT n1.userId, "
                               "%1, n1.unique_id, count(*) FROM TABLE_NOTE_LIST n1 WHERE %2 GROUP BY 1, 2, 3")
                    .arg(on(b.name, row),
                         counted(row) + QStringLiteral(" AND n1.unique_id IS NOT NULL") + on(b.when, row))
                    .toStdString());
        }
        // These totals have no keys and are written directly. A user without a matching row gets
        // no entry, so a missing row stands for 0.
        for (const PlainBucket& b : kPlainBuckets) {
            const QString row = QStringLiteral("n1");
            db.exec(
                QStringLiteral("INSERT INTO note_counts (userId, bucket, n) SELECT n1.userId, '%1', count(*) "
                               "FROM TABLE_NOTE_LIST n1 WHERE %2 GROUP BY 1")
                    .arg(QString::fromLatin1(b.name), counted(row) + on(QString::fromLatin1(b.when), row))
                    .toStdString());
        }
        // Written last. No bucket defined above can be named '#filled', so the marker cannot
        // collide with a count, even for an empty user id.
        db.exec("INSERT INTO note_counts (userId, bucket, n) VALUES ('', '#filled', 1)");
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("NoteCountSchema: the counters could not be filled: ") +
                    QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace vorlen::db
