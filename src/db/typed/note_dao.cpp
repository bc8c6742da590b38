/*
 * Turns JSON rows of notes, relations and tags into typed change sets, and writes such sets to
 * their tables. The converters touch no database: a caller converts a row first and hands the
 * resulting Companion to an insert or upsert call. `error` must point at a real string, since
 * failures are written to it unchecked. Only batchUpdateNoteSkins opens a transaction; a caller
 * that needs several of the other writes to stand or fall together has to wrap them.
 */
#include "db/typed/note_dao.h"

#include "db/db_manager.h"
#include "db/typed/vl_database.h"
#include "foundation/json_util.h"

namespace vorlen::db {

namespace {

constexpr int kChunk = 500;

// JSON null counts as missing just like an absent key, so both get the same default in the
// converters.
bool missing(const QJsonObject& o, const QString& key) {
    return !o.contains(key) || o.value(key).isNull() || o.value(key).isUndefined();
}

// Reads one key by the column's kind into the change set; false with the reason on a
// value of another kind. Missing values are left unwritten.
bool readStrict(const QJsonObject& o, const QString& key, ColumnKind kind, Companion& c, QString* error) {
    // Success without a write: a default the caller set beforehand stays, which toTagCompanion
    // relies on.
    if (missing(o, key)) {
        return true;
    }
    const QJsonValue v = o.value(key);
    if (kind == ColumnKind::Int) {
        if (!json::isInteger(v)) {
            *error = QStringLiteral("%1 must be a whole number, found %2").arg(key, json::kindName(v));
            return false;
        }
        c.set(key, static_cast<qint64>(v.toInteger()));
        return true;
    }
    // Kinds other than Int are read as text without coercion: a number 5 under a text column is an
    // error, not "5".
    if (!v.isString()) {
        *error = QStringLiteral("%1 must be text, found %2").arg(key, json::kindName(v));
        return false;
    }
    c.set(key, v.toString());
    return true;
}

}  // namespace

std::optional<Companion> NoteDao::toNoteListCompanion(const QJsonObject& o, QString* error) {
    Companion c;
    // Walking the table's columns rather than the row's keys means that unknown keys are ignored.
    // Each branch decides what a missing value becomes: left unset, a default or an explicit null.
    for (const ColumnSpec& col : NoteTables::noteList().columns) {
        const QString& k = col.name;
        // A missing auto_id stays out of the change set instead of becoming null or 0.
        // NoteHelper::placeInserts adds the key to rows that replace a stored one.
        if (k == QLatin1String("auto_id")) {
            if (!missing(o, k) && !readStrict(o, k, ColumnKind::Int, c, error)) {
                return std::nullopt;
            }
        } else if (k == QLatin1String("id") || k == QLatin1String("content")) {
            if (missing(o, k)) {
                c.set(k, QString());
            } else if (!readStrict(o, k, ColumnKind::Text, c, error)) {
                return std::nullopt;
            }
        } else if (k == QLatin1String("type") || k == QLatin1String("create_time") ||
                   k == QLatin1String("isDownloadSuccess")) {
            // Converted to text rather than checked, so a number here does not reject the note.
            c.set(k, missing(o, k) ? QString() : json::textForm(o.value(k)));
        } else if (k == QLatin1String("isUploadSuccess") || k == QLatin1String("file_duration")) {
            if (!missing(o, k)) {
                c.set(k, json::textForm(o.value(k)));
            }
        } else if (k == QLatin1String("is_pinned")) {
            // A value that yields no whole number is dropped without an error, and the note still
            // converts.
            if (const auto n = json::wholeNumber(o.value(k))) {
                c.set(k, *n);
            }
        } else if (k == QLatin1String("is_archive") || k == QLatin1String("is_top")) {
            if (missing(o, k)) {
                // A missing flag becomes 0, but a present value of the wrong kind still rejects
                // the whole note.
                c.set(k, qint64(0));
            } else if (!readStrict(o, k, ColumnKind::Int, c, error)) {
                return std::nullopt;
            }
        } else if (k == QLatin1String("share_parse_task_status") ||
                   k == QLatin1String("card_summary_status") || k == QLatin1String("polish_status")) {
            if (missing(o, k)) {
                // The null is set explicitly, which differs from leaving the column out as for
                // auto_id.
                c.set(k, QVariant());
            } else if (!readStrict(o, k, ColumnKind::Int, c, error)) {
                return std::nullopt;
            }
        } else if (!readStrict(o, k, col.kind, c, error)) {
            return std::nullopt;
        }
    }
    return c;
}

std::optional<Companion> NoteDao::toNoteQuoteRelation(const QJsonObject& o, QString* error) {
    Companion c;
    // The only required key: absent, null and non-text titles all give the same message. An empty
    // title passes, since only the kind is tested.
    if (missing(o, "title") || !o.value("title").isString()) {
        *error = QStringLiteral("a quote needs a title");
        return std::nullopt;
    }
    c.set("title", o.value("title").toString());
    for (const char* k : {"unique_id", "userId", "quote_unique_id"}) {
        if (!readStrict(o, k, ColumnKind::Text, c, error)) {
            return std::nullopt;
        }
    }
    if (!readStrict(o, "action", ColumnKind::Int, c, error)) {
        return std::nullopt;
    }
    return c;
}

std::optional<Companion> NoteDao::toNoteFileRelation(const QJsonObject& o, QString* error) {
    Companion c;
    if (!missing(o, "type")) {
        c.set("type", json::textForm(o.value("type")));
    }
    for (const char* k : {"unique_id", "userId", "name", "path", "url", "file_id"}) {
        if (!readStrict(o, k, ColumnKind::Text, c, error)) {
            return std::nullopt;
        }
    }
    for (const char* k : {"duration", "action", "sort"}) {
        if (!readStrict(o, k, ColumnKind::Int, c, error)) {
            return std::nullopt;
        }
    }
    // size is required but tested last, so a wrong kind in an earlier key is reported first. A
    // size of 0 is accepted.
    if (missing(o, "size")) {
        *error = QStringLiteral("an attachment needs a size");
        return std::nullopt;
    }
    if (!readStrict(o, "size", ColumnKind::Int, c, error)) {
        return std::nullopt;
    }
    return c;
}

std::optional<Companion> NoteDao::toBlockTagRelation(const QJsonObject& o, QString* error) {
    Companion c;
    for (const char* k : {"unique_id", "name", "userId"}) {
        if (!readStrict(o, k, ColumnKind::Text, c, error)) {
            return std::nullopt;
        }
    }
    if (!readStrict(o, "action", ColumnKind::Int, c, error)) {
        return std::nullopt;
    }
    if (!missing(o, "status")) {
        c.set("status", json::textForm(o.value("status")));
    }
    return c;
}

std::optional<qint64> NoteDao::insertBlock(const Companion& c, QString* error) {
    return _db.statements().insert(NoteTables::noteList(), c, TypedStatements::InsertMode::Plain, error);
}

std::optional<qint64> NoteDao::upsertBlock(const Companion& c, QString* error) {
    return _db.statements().insert(NoteTables::noteList(), c, TypedStatements::InsertMode::Replace, error);
}

std::optional<qint64> NoteDao::insetNoteQuote(const Companion& c, QString* error) {
    return _db.statements().insert(NoteTables::noteQuote(), c, TypedStatements::InsertMode::Plain, error);
}

std::optional<qint64> NoteDao::insetNoteFile(const Companion& c, QString* error) {
    return _db.statements().insert(NoteTables::noteFile(), c, TypedStatements::InsertMode::Plain, error);
}

std::optional<qint64> NoteDao::insetBlockTags(const Companion& c, QString* error) {
    return _db.statements().insert(NoteTables::blockTags(), c, TypedStatements::InsertMode::Plain, error);
}

namespace {
QVariantList asValues(const QStringList& ids) {
    QVariantList out;
    out.reserve(ids.size());
    for (const QString& id : ids) {
        out.append(id);
    }
    return out;
}
}  // namespace

// All ids go into one remove call, so keeping the list short is up to the caller;
// NoteHelper::writeBatch passes at most 500.
std::optional<int> NoteDao::disposeBlockQuote(const QStringList& ids, QString* error) {
    return _db.statements().remove(NoteTables::noteQuote(), {}, "unique_id", asValues(ids), error);
}

std::optional<int> NoteDao::disposeBlockFile(const QStringList& ids, QString* error) {
    return _db.statements().remove(NoteTables::noteFile(), {}, "unique_id", asValues(ids), error);
}

// The userId condition narrows the delete to one user's tag rows, on top of the match by
// unique_id.
std::optional<int> NoteDao::disposeBlockTags(const QString& userId, const QStringList& ids, QString* error) {
    return _db.statements().remove(NoteTables::blockTags(), RowMap{{"userId", userId}}, "unique_id",
                                   asValues(ids), error);
}

std::optional<Companion> NoteDao::toTagCompanion(const QJsonObject& o, QString* error) {
    Companion c;
    if (!missing(o, "id")) {
        if (!readStrict(o, "id", ColumnKind::Int, c, error)) {
            return std::nullopt;
        }
    }
    static const char* const kTexts[] = {"name", "userId", "update_time", "create_time"};
    static const char* const kNumbers[] = {"is_pinned", "is_deleted", "action"};
    for (const char* k : kTexts) {
        // The null goes in first and readStrict replaces it only when the row holds a value, so
        // the column is in the change set either way.
        c.set(k, QVariant());
        if (!readStrict(o, k, ColumnKind::Text, c, error)) {
            return std::nullopt;
        }
    }
    // Unlike the columns around it, a missing status gets no null and stays out of the change set.
    if (!missing(o, "status")) {
        c.set("status", json::textForm(o.value("status")));
    }
    for (const char* k : kNumbers) {
        c.set(k, QVariant());
        if (!readStrict(o, k, ColumnKind::Int, c, error)) {
            return std::nullopt;
        }
    }
    c.set("original_name", QVariant());
    c.set("sendState", QVariant());
    if (!readStrict(o, "original_name", ColumnKind::Text, c, error) ||
        !readStrict(o, "sendState", ColumnKind::Int, c, error)) {
        return std::nullopt;
    }
    // Same pattern with another default: a missing or null sort ends as 0, a sort of 7 as 7.
    c.set("sort", qint64(0));
    if (!readStrict(o, "sort", ColumnKind::Int, c, error)) {
        return std::nullopt;
    }
    return c;
}

std::optional<qint64> NoteDao::upsertTag(const Companion& c, QString* error) {
    return _db.statements().insert(NoteTables::tagLists(), c, TypedStatements::InsertMode::Replace, error);
}

std::optional<int> NoteDao::batchDelTag(const QString& userId, const QStringList& names, QString* error) {
    int deleted = 0;
    // mid() stops at the end of the list, so 1200 names go out as 500, 500 and 200. An empty list
    // runs nothing and gives 0.
    for (qsizetype i = 0; i < names.size(); i += kChunk) {
        const auto n = _db.statements().remove(NoteTables::tagLists(), RowMap{{"userId", userId}}, "name",
                                               asValues(names.mid(i, kChunk)), error);
        // Chunks already run are not undone here; that is left to the caller's transaction, as in
        // NoteHelper::batchDisposeTag.
        if (!n) {
            return std::nullopt;
        }
        deleted += *n;
    }
    return deleted;
}

std::optional<QList<int>> NoteDao::batchUpdateNoteSkins(const QString& userId,
                                                        const QMap<QString, std::optional<QString>>& skins,
                                                        QString* error) {
    QList<int> batches;
    if (skins.isEmpty()) {
        return batches;
    }
    static const QString kSkin =
        QStringLiteral("UPDATE TABLE_NOTE_LIST SET skin = ? WHERE unique_id = ? AND userId = ?");
    const DbResult r = _db.transaction([&]() -> DbResult {
        int inBatch = 0;
        for (auto it = skins.cbegin(); it != skins.cend(); ++it) {
            const QVariant skin = it.value() ? QVariant(*it.value()) : QVariant();
            // Values follow the order of the question marks: skin, note id, user. An id that
            // matches none of the user's rows changes nothing and is no error.
            if (DbResult one = _db.store().execute(kSkin, {skin, it.key(), userId}); !one.ok()) {
                return one;
            }
            // The batches are only a tally, as each entry has its own UPDATE. 1001 entries give
            // 500, 500 and 1.
            if (++inBatch == kChunk) {
                batches.append(inBatch);
                inBatch = 0;
            }
        }
        // Adds the remainder; after exactly 500 entries inBatch is already 0, so no empty batch is
        // listed.
        if (inBatch > 0) {
            batches.append(inBatch);
        }
        return DbResult::success();
    });
    // Sizes gathered before the failure are dropped, so a caller sees them only for a committed
    // update.
    if (!r.ok()) {
        *error = r.error().message;
        return std::nullopt;
    }
    return batches;
}

}  // namespace vorlen::db
