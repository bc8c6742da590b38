/*
 * Stores the outcome of sending notes in their rows, but only where a row still holds the time and
 * content that were sent, so an edit made meanwhile is kept. An entry pairs what was sent, which
 * serves as the guard, with the column values to set. The batch runs in one transaction for the
 * current user: each entry first tries an update guarded in SQL, and only when that changes no row
 * is the row read and compared in normal form. Callers get back the keys written, or none when the
 * batch failed.
 */
#include "db/note_state_write_back.h"

#include <QJsonDocument>
#include <QSet>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "foundation/local_log.h"
#include "models/model_json.h"

namespace vorlen::db {

namespace {

// A note's content in the one form the model writes it, so that two spellings of one text are
// one content; none when the stored text is not a list the model reads.
std::optional<QJsonArray> normalContent(const QVariant& stored) {
    // A null, empty or malformed text parses to a document that is not an array, so it ends as
    // none here.
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!doc.isArray()) {
        return std::nullopt;
    }
    const auto list = contentListFromJson(doc.array());
    return list.ok() ? std::optional(contentListToJson(list.value())) : std::nullopt;
}

// Null and text that is not a whole number both give none.
std::optional<qint64> seconds(const QVariant& stored) {
    if (stored.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 t = stored.toString().toLongLong(&ok);
    return ok ? std::optional(model_json::toSeconds(t)) : std::nullopt;
}

// The unique id wins over the id. The column name is picked by the same test in `write` and
// `unchanged`, so the three must change together.
QString keyOf(const SentNoteState& note) {
    return note.uniqueId.isEmpty() ? note.id : note.uniqueId;
}

// Whether the row still holds what was sent; a row that is gone is not written either.
std::optional<bool> unchanged(DBManager& m, const SentNoteState& note, const QString& user) {
    const QString column = note.uniqueId.isEmpty() ? QStringLiteral("id") : QStringLiteral("unique_id");
    const auto rows = m.select(QStringLiteral("SELECT update_time, content FROM TABLE_NOTE_LIST WHERE ") +
                                   column + QStringLiteral(" = ? AND userId = ?"),
                               {keyOf(note), user});
    // A failed read is none, not false: `write` ends the batch on none but merely skips the note
    // on false.
    if (!rows) {
        return std::nullopt;
    }
    if (rows->isEmpty()) {
        return false;
    }
    const RowMap& row = rows->first();
    // Compared as optionals: a note sent without a time matches only a row whose time also reads
    // as none.
    const std::optional<qint64> sent =
        note.sentUpdateTime ? std::optional(model_json::toSeconds(*note.sentUpdateTime)) : std::nullopt;
    if (seconds(row.value(QStringLiteral("update_time"))) != sent) {
        return false;
    }
    if (note.sentContent) {
        const std::optional<QJsonArray> stored = normalContent(row.value(QStringLiteral("content")));
        // The sent list takes the same path through text and model as the stored one, so a
        // difference left over is one of content, not of spelling.
        const std::optional<QJsonArray> sentText =
            normalContent(QString::fromUtf8(QJsonDocument(*note.sentContent).toJson(QJsonDocument::Compact)));
        if (stored && sentText && *stored != *sentText) {
            return false;
        }
    }
    return true;
}

// The write in one statement, guarded in its WHERE: the row's time in whole seconds is the sent
// one (stored as an integer or its decimal text, in seconds or milliseconds) and its text, where
// it has one, is the sent text as the program stores it. Whether it wrote (`changes()` is 1); when
// it did not, the row may still hold the sent note spelled otherwise, which the read decides.
std::optional<bool> guardedUpdate(DBManager& m, const SentNoteState& note, const QString& user,
                                  const QString& keyColumn) {
    // Column names go into the statement as text, so they must have passed `isStateColumn` first.
    // The values are bound by position: state, key, user, time, content.
    QString sql = QStringLiteral("UPDATE TABLE_NOTE_LIST SET ");
    QVariantList values;
    const QStringList columns = note.state.keys();
    for (int i = 0; i < columns.size(); ++i) {
        sql += (i > 0 ? QStringLiteral(", ") : QString()) + columns.at(i) + QStringLiteral(" = ?");
        values.append(note.state.value(columns.at(i)));
    }
    sql += QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ? AND userId = ? AND ");
    values << keyOf(note) << user;
    if (note.sentUpdateTime) {
        // SQLite casts a text by its leading digits, so "12ab" would become 12; casting back and
        // comparing refuses such a row. A stored 1700000000123 is above the limit and is divided
        // to 1700000000, while a stored 1700000000 is taken as it is.
        sql += QStringLiteral(
            "update_time IS NOT NULL AND CAST(CAST(update_time AS INTEGER) AS TEXT) = CAST(update_time AS "
            "TEXT) "
            "AND (CASE WHEN CAST(update_time AS INTEGER) > 10000000000 THEN CAST(update_time AS INTEGER) / "
            "1000 "
            "ELSE CAST(update_time AS INTEGER) END) = ?");
        values << model_json::toSeconds(*note.sentUpdateTime);
    } else {
        // In SQL `= NULL` is never true, so a note sent without a time needs its own test.
        sql += QStringLiteral("update_time IS NULL");
    }
    if (note.sentContent) {
        sql += QStringLiteral(" AND (content IS NULL OR content = ?)");
        values << QString::fromUtf8(QJsonDocument(*note.sentContent).toJson(QJsonDocument::Compact));
    }
    const DbResult r = m.execute(sql, values);
    if (!r.ok()) {
        return std::nullopt;
    }
    // The count belongs to the latest statement, so nothing may run on this connection between the
    // update and this line.
    return m.changes() > 0;
}

}  // namespace

// The columns an answer may overwrite. The content and the key columns are not among them, so a
// write-back cannot replace the user's text or move a row.
bool NoteStateWriteBack::isStateColumn(const QString& column) {
    static const QSet<QString> columns{
        QStringLiteral("isUploadSuccess"),  QStringLiteral("noteStatus"), QStringLiteral("update_time"),
        QStringLiteral("attachment"),       QStringLiteral("nonce"),      QStringLiteral("secret_content"),
        QStringLiteral("secret_attachment")};
    return columns.contains(column);
}

// `sentUpdateTime` is passed apart from the note because the note may already carry a newer time,
// and the guard must compare with the one that was sent.
SentNoteState NoteStateWriteBack::of(const ContentBean& answered, std::optional<qint64> sentUpdateTime,
                                     std::initializer_list<const char*> columns) {
    SentNoteState out;
    out.uniqueId = answered.unique_id.value_or(QString());
    out.id = answered.id.value_or(QString());
    out.sentUpdateTime = sentUpdateTime;
    if (answered.content) {
        out.sentContent = contentListToJson(*answered.content);
    }
    const QJsonObject form = ContentBean(answered).toDBJson();
    for (const char* key : columns) {
        out.state.set(QString::fromLatin1(key), form.value(QLatin1String(key)).toVariant());
    }
    return out;
}

std::optional<QStringList> NoteStateWriteBack::write(const QList<SentNoteState>& notes) {
    if (notes.isEmpty()) {
        return QStringList{};
    }
    const QString user = DbCurrentUser::currentUserId();
    auto& m = DBManager::instance();
    QStringList written;
    const DbResult r = m.transaction([&]() -> DbResult {
        // Empties the list whenever the body starts, so keys from an earlier run of it cannot
        // remain.
        written.clear();
        for (const SentNoteState& note : notes) {
            for (const QString& column : note.state.keys()) {
                if (!isStateColumn(column)) {
                    return dbFailure(QStringLiteral("not a state column: ") + column);
                }
            }
            // Without a key no particular row is meant, and an empty state would leave the SET
            // clause without columns.
            if (keyOf(note).isEmpty() || note.state.isEmpty()) {
                continue;
            }
            const QString column =
                note.uniqueId.isEmpty() ? QStringLiteral("id") : QStringLiteral("unique_id");
            const std::optional<bool> wrote = guardedUpdate(m, note, user, column);
            if (!wrote) {
                return dbFailure(QStringLiteral("the note's row cannot be written"));
            }
            if (*wrote) {
                written.append(keyOf(note));
                continue;
            }
            // No row changed: it is gone, was edited, or spells the same content differently, such
            // as with other spacing in the JSON. Only the last case goes on to the update below.
            const std::optional<bool> same = unchanged(m, note, user);
            if (!same) {
                return dbFailure(QStringLiteral("the note's row cannot be read"));
            }
            if (!*same) {
                continue;  // edited while the request was out: the next re-send carries it
            }
            // This update filters by key and user alone, so it relies on the comparison just made
            // inside the same transaction.
            const DbResult u = m.updateByFields(QStringLiteral("TABLE_NOTE_LIST"),
                                                RowMap{{column, keyOf(note)}, {"userId", user}}, note.state);
            if (!u.ok()) {
                return u;
            }
            written.append(keyOf(note));
        }
        return DbResult::success();
    });
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("NoteStateWriteBack: the answers of %1 notes were not stored: ")
                        .arg(notes.size()) +
                    r.error().message);
        return std::nullopt;
    }
    return written;
}

// False covers both a failed write and a row left alone because it had changed.
bool NoteStateWriteBack::writeOne(const SentNoteState& note) {
    const auto written = write({note});
    return written && !written->isEmpty();
}

// A transient answer settles nothing and leaves the rows as they are; notes with the `add` status
// are passed over.
std::optional<QStringList> NoteStateWriteBack::settleRewritten(const QList<ContentBean>& sent, bool accepted,
                                                               bool transient,
                                                               const QHash<QString, qint64>& timesBefore) {
    if (transient) {
        return QStringList{};
    }
    QList<SentNoteState> entries;
    for (ContentBean note : sent) {
        if (note.noteStatus == BlockActiveType::add) {
            continue;
        }
        const std::optional<qint64> sentTime = note.update_time;
        if (accepted) {
            note.noteStatus = BlockActiveType::unthing;
            note.isUploadSuccess = UploadStatusType::uploadSuccess;
        } else {
            // A refused note keeps its `noteStatus`; only the upload mark changes.
            note.isUploadSuccess = UploadStatusType::uploadFail;
        }
        SentNoteState entry = of(note, sentTime);
        // The guard still expects the sent time while the row receives the earlier one: sent with
        // 1700000200 and 1700000100 before, the row is matched on the first and set to the second.
        if (const auto before = timesBefore.constFind(entry.uniqueId); before != timesBefore.cend()) {
            entry.state.set(QStringLiteral("update_time"), *before);
        }
        entries.append(entry);
    }
    return write(entries);
}

// Both ends of the range count: 500 and 599 are transient, 499 and 600 are not.
bool isTransientAnswer(int code) {
    return code == -100 || code == -1 || code == -2 || (code >= 500 && code <= 599);
}

}  // namespace vorlen::db
