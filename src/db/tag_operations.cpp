/*
 * Writes tag changes together with the notes and links they touch, so that an operation is stored
 * whole or not at all. The public methods pass a lambda to inTransaction, which gives it a fresh
 * Batch and reports success as a bool. The Batch builds and runs the SQL, and VL_TRY returns the
 * first failed result, which makes the transaction roll back. The order of steps matters, since
 * later counts depend on the inserts and deletes before them.
 */
#include "db/tag_operations.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <map>
#include <memory>

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "db/sql_util.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

const QString kTags = QStringLiteral("TABLE_TAG_LIST");
const QString kLinks = QStringLiteral("TABLE_BLOCK_TAG");
const QString kNotes = QStringLiteral("TABLE_NOTE_LIST");

qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

/// The statements of one operation: each distinct text is prepared once and reused.
class Batch final {
public:
    // Failures come back as a result: an exception from preparing, binding or running ends here. A
    // statement that matches no row is still a success, so an UPDATE of an absent note or tag does
    // not stop the operation.
    DbResult run(const QString& text, const QVariantList& values) {
        try {
            SQLite::Database* db = DBManager::instance().myDB();
            if (!db) {
                return dbFailure(DBManager::instance().lastOpenError());
            }
            auto& stmt = _cache[text];
            if (!stmt) {
                stmt = std::make_unique<SQLite::Statement>(*db, text.toStdString());
            }
            // A reused statement must be reset before SQLite accepts new bindings, and cleared so
            // that no value of the previous run remains.
            stmt->reset();
            stmt->clearBindings();
            sql::bindAll(*stmt, values);
            stmt->exec();
            return DbResult::success();
        } catch (const std::exception& e) {
            return dbFailure(QString::fromUtf8(e.what()));
        }
    }
    // Not cached, unlike run(). An unreadable result gives nullopt, which callers must keep apart
    // from a count of 0.
    std::optional<qint64> count(const QString& text, const QVariantList& values) {
        auto rows = RawStoreAccess::rows(text, values);
        return rows ? RawStoreAccess::firstIntValue(*rows) : std::nullopt;
    }

    /// UPDATE of the given columns (program row forms, checked against the table).
    DbResult update(const QString& table, const RowMap& set, const RowMap& where) {
        // Column names cannot be bound as parameters and become part of the text, so they are
        // checked first.
        if (QString bad = RawStoreAccess::unknownColumns(table, set); !bad.isEmpty()) {
            return dbFailure(bad);
        }
        QStringList sets;
        for (const QString& key : set.keys()) {
            sets.append(key + QStringLiteral(" = ?"));
        }
        // The SET values come first and whereText appends the condition values, in the order of
        // the question marks: SET a = ?, b = ? WHERE c = ? takes a, b, c.
        QVariantList values = set.values();
        const QString text = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(", ") +
                             QStringLiteral(" WHERE ") + whereText(where, values);
        return run(text, values);
    }
    DbResult insert(const QString& table, const RowMap& row) {
        if (QString bad = RawStoreAccess::unknownColumns(table, row); !bad.isEmpty()) {
            return dbFailure(bad);
        }
        return run(QStringLiteral("INSERT INTO ") + table + " (" + row.keys().join(", ") + ") VALUES (" +
                       sql::placeholders(row.size()) + ')',
                   row.values());
    }
    DbResult remove(const QString& table, const RowMap& where) {
        QVariantList values;
        // run() takes values by reference, so it sees what whereText adds whichever argument is
        // evaluated first.
        return run(
            QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + whereText(where, values),
            values);
    }
    DbResult storeNote(ContentBean& note, const QString& userId) {
        RowMap row = RawStoreAccess::fromJson(note.toDBJson());
        // Removed so that the UPDATE does not write the note's copy of auto_id over the stored
        // row's.
        row.take(QStringLiteral("auto_id"));
        return update(kNotes, row,
                      RowMap{{"unique_id", note.unique_id.value_or(QString())}, {"userId", userId}});
    }
    DbResult storeTag(const TagList& tag, const QString& userId, const QString& selectName) {
        return update(kTags, RawStoreAccess::fromJson(tag.toDBJson()),
                      RowMap{{"userId", userId}, {"name", selectName}});
    }

private:
    /// With a unique id among the conditions, the other terms are kept off the indexes so the
    /// planner looks the row up by its note rather than scanning every link of a busy tag name.
    static QString whereText(const RowMap& where, QVariantList& values) {
        // For userId, unique_id and name the text is +userId = ? AND unique_id = ? AND +name = ?;
        // the plus changes no value but stops SQLite from using an index on that column. Without
        // unique_id no plus is added. An empty map leaves WHERE without a condition, which SQLite
        // rejects.
        const bool byNote = where.contains(QStringLiteral("unique_id"));
        QStringList terms;
        for (const auto& [key, value] : where.entries()) {
            terms.append((byNote && key != QStringLiteral("unique_id") ? QStringLiteral("+") : QString()) +
                         key + QStringLiteral(" = ?"));
            values.append(value);
        }
        return terms.join(QStringLiteral(" AND "));
    }

    // Keyed by the whole SQL text, so updates of the same columns share one statement. The
    // statements belong to one connection, so a Batch must not outlive it.
    std::map<QString, std::unique_ptr<SQLite::Statement>> _cache;
};

// Returns from the function or lambda it stands in, so it fits only where a DbResult is returned;
// do/while makes it a single statement.
#define VL_TRY(expr)          \
    do {                      \
        DbResult _r = (expr); \
        if (!_r.ok()) {       \
            return _r;        \
        }                     \
    } while (false)

bool inTransaction(const std::function<DbResult(Batch&)>& body) {
    Batch batch;
    const DbResult r = DBManager::instance().transaction([&] { return body(batch); });
    if (!r.ok()) {
        LogUtils::w(QStringLiteral("多操作失败：") + r.error().message);
    }
    return r.ok();
}

// An unset name, userId, status or action becomes a null value rather than being left out, so an
// UPDATE from this map overwrites that column.
RowMap linkColumns(const BlockTagModel& link) {
    return RowMap{{"unique_id", link.unique_id.value_or(QString())},
                  {"name", link.name ? QVariant(*link.name) : QVariant()},
                  {"userId", link.userId ? QVariant(*link.userId) : QVariant()},
                  {"status", link.status ? QVariant(*link.status) : QVariant()},
                  {"action", link.action ? QVariant(*link.action) : QVariant()}};
}

QString jsonList(const QStringList& names) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

// The previous names of a tag whose rename or merge is not sent yet (empty when it is in step).
QStringList pendingOriginalNames(const QString& userId, const QString& name) {
    const auto rows = RawStoreAccess::rows(
        QStringLiteral(
            "SELECT original_name, sendState FROM TABLE_TAG_LIST WHERE userId = ? AND name = ? LIMIT 1"),
        {userId, name});
    if (!rows || rows->isEmpty()) {
        return {};
    }
    const RowMap& row = rows->first();
    // A NULL sendState converts to 0 and so counts as pending.
    const qint64 state = row.value(QStringLiteral("sendState")).toLongLong();
    const bool pending = state == 0 || state == 3 || state == 4;  // notUpload, uploadFail, syncFail
    const QString text = row.value(QStringLiteral("original_name")).toString().trimmed();
    if (!pending || text.isEmpty()) {
        return {};
    }
    // The column holds either one plain name or a JSON array: work gives that one name, and
    // ["a","","b"] gives a and b. Text that starts with a bracket but does not parse gives an
    // empty list.
    if (!text.startsWith(QLatin1Char('['))) {
        return {text};
    }
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        if (v.isString() && !v.toString().isEmpty()) {
            out.append(v.toString());
        }
    }
    return out;
}

}  // namespace

bool TagOperations::tagRename(const QString& oldName, const TagList& tag, const QString& userId,
                              QList<ContentBean> blockList, const QList<BlockTagModel>& blockTagsList,
                              bool isNewTag) {
    return inTransaction([&](Batch& b) {
        // An existing row is looked up by oldName, which it still carries; a new tag is inserted
        // as its own row.
        VL_TRY(isNewTag ? b.insert(kTags, RawStoreAccess::fromJson(tag.toDBJson()))
                        : b.storeTag(tag, userId, oldName));
        for (ContentBean& note : blockList) {
            VL_TRY(b.storeNote(note, userId));
        }
        // Links are found by their old name and overwritten with all of linkColumns, so each one
        // must arrive with its new name already set.
        for (const BlockTagModel& link : blockTagsList) {
            VL_TRY(b.update(
                kLinks, linkColumns(link),
                RowMap{{"userId", userId}, {"name", oldName}, {"unique_id", link.unique_id.value_or("")}}));
        }
        return DbResult::success();
    });
}

bool TagOperations::tagDelete(const TagList& tag, const QString& userId, QList<ContentBean> notes,
                              const QList<BlockTagModel>& blockTagsList, bool isTagShiftDelete) {
    const QString name = tag.name.value_or(QString());
    return inTransaction([&](Batch& b) {
        for (ContentBean& note : notes) {
            VL_TRY(b.storeNote(note, userId));
        }
        // The list only decides whether links are removed; the DELETE then takes each link of this
        // tag and user, listed or not.
        if (!blockTagsList.isEmpty()) {
            VL_TRY(b.remove(kLinks, RowMap{{"userId", userId}, {"name", name}}));
        }
        // With isTagShiftDelete the tag row is removed; otherwise it stays and takes the state the
        // caller set in tag.
        return isTagShiftDelete ? b.remove(kTags, RowMap{{"userId", userId}, {"name", name}})
                                : b.storeTag(tag, userId, name);
    });
}

bool TagOperations::tagBatchDelete(QList<TagList> tags, const QString& userId, QList<ContentBean>& notes,
                                   bool notesDeleted, bool isSync) {
    if (tags.isEmpty()) {
        return false;
    }
    return inTransaction([&](Batch& b) {
        for (ContentBean& note : notes) {
            const QString uid = note.unique_id.value_or(QString());
            if (uid.isEmpty()) {
                continue;
            }
            if (!notesDeleted && !isSync) {
                // A note the server never received stays an add, so the note sender creates it.
                const bool neverSent = note.noteStatus == BlockActiveType::add;
                note.noteStatus = neverSent ? BlockActiveType::add : BlockActiveType::edit;
                note.isUploadSuccess = UploadStatusType::notUpload;
                note.update_time = nowSeconds();
            }
            // A pushed deletion comes with its notes' states and the server's time set: a pending
            // edit stays pending, and this device's clock never stands for the server's.
            VL_TRY(b.storeNote(note, userId));
            // A deleted note loses its links to all tags, also those not in tags; a note that
            // stays loses only its links to the tags given.
            if (notesDeleted) {
                VL_TRY(b.remove(kLinks, RowMap{{"userId", userId}, {"unique_id", uid}}));
                continue;
            }
            for (const TagList& tag : tags) {
                if (!tag.name.value_or(QString()).isEmpty()) {
                    VL_TRY(b.remove(kLinks,
                                    RowMap{{"userId", userId}, {"unique_id", uid}, {"name", *tag.name}}));
                }
            }
        }
        QStringList names;
        for (const TagList& tag : tags) {
            if (!tag.name.value_or(QString()).isEmpty()) {
                names.append(*tag.name);
            }
        }
        // A pushed deletion leaves nothing to send, so the links and the tag rows are removed
        // outright. Otherwise the tag rows are kept below with is_deleted = 1, as they hold what
        // is still to be sent.
        if (isSync) {
            for (const QString& n : names) {
                VL_TRY(b.remove(kLinks, RowMap{{"userId", userId}, {"name", n}}));
            }
            for (const QString& n : names) {
                VL_TRY(b.remove(kTags, RowMap{{"userId", userId}, {"name", n}}));
            }
            return DbResult::success();
        }
        for (int i = 0; i < tags.size(); ++i) {
            TagList& tag = tags[i];
            if (tag.name.value_or(QString()).isEmpty()) {
                continue;
            }
            tag.is_deleted = 1;
            tag.update_time = nowSeconds();
            // The row at index 0 carries the whole list for sending: for tags a and b, a gets
            // ["a","b"] and notUpload, while b gets only the deleted mark and the time.
            if (i == 0) {
                tag.sendState = UploadStatusType::notUpload;
                tag.original_name = jsonList(names);
            }
            VL_TRY(b.storeTag(tag, userId, *tag.name));
        }
        return DbResult::success();
    });
}

// Rows are found by the tag's own name, so this can change the other columns but cannot rename a
// tag.
bool TagOperations::updateTagList(const QString& userId, const QList<TagList>& tags) {
    return inTransaction([&](Batch& b) {
        for (const TagList& tag : tags) {
            VL_TRY(b.storeTag(tag, userId, tag.name.value_or(QString())));
        }
        return DbResult::success();
    });
}

bool TagOperations::tagMerge(const QList<TagList>& tags, const QString& targetName, const QString& userId,
                             QList<ContentBean> notes, const QList<BlockTagModel>& blockTagsList,
                             bool isSync) {
    if (tags.isEmpty() || targetName.isEmpty()) {
        return false;
    }
    // Merging a, b, a and T into T gives a and b. Leaving the target out matters, since the tag
    // rows named here are deleted at the end.
    QStringList oldNames;
    for (const TagList& tag : tags) {
        const QString n = tag.name.value_or(QString());
        if (!n.isEmpty() && n != targetName && !oldNames.contains(n)) {
            oldNames.append(n);
        }
    }
    const QString hasTarget = QStringLiteral(
        "SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE +userId = ? AND unique_id = ? AND +name = ?");
    if (oldNames.isEmpty()) {
        // Only the target's own row was given (a device that never held the other names): the
        // notes the caller rewrote are still stored, each linked to the target.
        return notes.isEmpty() || inTransaction([&](Batch& b) {
                   for (ContentBean& note : notes) {
                       VL_TRY(b.storeNote(note, userId));
                       const QString uid = note.unique_id.value_or(QString());
                       const auto has = b.count(hasTarget, {userId, uid, targetName});
                       if (!has) {
                           return dbFailure(QStringLiteral("links not readable"));
                       }
                       if (*has == 0) {
                           VL_TRY(b.insert(
                               kLinks, RowMap{{"userId", userId}, {"unique_id", uid}, {"name", targetName}}));
                       }
                   }
                   return DbResult::success();
               });
    }
    return inTransaction([&](Batch& b) {
        const auto found =
            b.count(QStringLiteral("SELECT COUNT(*) FROM TABLE_TAG_LIST WHERE userId = ? AND name = ?"),
                    {userId, targetName});
        if (!found) {
            return dbFailure(QStringLiteral("target tag not readable"));
        }
        if (*found > 0 && !isSync) {
            // A local merge is sent (and replayed as a rename, action 4); names of an earlier
            // merge that is still unsent stay in the list.
            QStringList names = pendingOriginalNames(userId, targetName);
            // With ["x"] still unsent, merging a and b stores ["x","a","b"]; a name already in the
            // list is not added twice.
            for (const QString& n : oldNames) {
                if (!names.contains(n)) {
                    names.append(n);
                }
            }
            VL_TRY(b.update(kTags,
                            RowMap{{"original_name", jsonList(names)}, {"sendState", 0}, {"action", 4}},
                            RowMap{{"userId", userId}, {"name", targetName}}));
        } else if (*found > 0) {
            // A merge the server pushed is in step already: nothing of it is left to send.
        } else {
            // No target row exists, so no earlier names can be waiting in it. State 5 for a pushed
            // merge is outside 0, 3 and 4, so pendingOriginalNames will not take its list as
            // unsent.
            VL_TRY(b.insert(kTags, RowMap{{"name", targetName},
                                          {"userId", userId},
                                          {"update_time", QString::number(nowSeconds())},
                                          {"create_time", QVariant()},
                                          {"status", QStringLiteral("0")},
                                          {"action", isSync ? 0 : 4},
                                          {"original_name", jsonList(oldNames)},
                                          {"sendState", isSync ? 5 : 0},
                                          {"is_deleted", 0},
                                          {"is_pinned", 0},
                                          {"sort", 0}}));
        }
        // For two old names the condition ends in +name IN (?, ?). The length is the same for each
        // note, so one prepared statement serves the whole loop. The values must follow the same
        // order: user, note, then the old names.
        const QString dropOld = QStringLiteral(
                                    "DELETE FROM TABLE_BLOCK_TAG WHERE +userId = ? AND unique_id = ? AND "
                                    "+name IN (") +
                                sql::placeholders(oldNames.size()) + ')';
        for (ContentBean& note : notes) {
            VL_TRY(b.storeNote(note, userId));
            const QString uid = note.unique_id.value_or(QString());
            QVariantList values{userId, uid};
            for (const QString& n : oldNames) {
                values.append(n);
            }
            VL_TRY(b.run(dropOld, values));
            // A note already linked to the target keeps that link; one without it gets a new link
            // in place of the old ones.
            const auto has = b.count(hasTarget, {userId, uid, targetName});
            if (!has) {
                return dbFailure(QStringLiteral("links not readable"));
            }
            if (*has == 0) {
                VL_TRY(
                    b.insert(kLinks, RowMap{{"userId", userId}, {"unique_id", uid}, {"name", targetName}}));
            }
        }
        for (const BlockTagModel& link : blockTagsList) {
            const QString uid = link.unique_id.value_or(QString());
            const RowMap where{
                {"userId", userId}, {"unique_id", uid}, {"name", link.name.value_or(QString())}};
            // Counted anew for each link, so that a note does not gain the target twice: with
            // links a and b of one note listed, a is renamed to T, then b finds a count of 1 and
            // is deleted. Notes handled in the loop above have their target link by now.
            const auto has = b.count(hasTarget, {userId, uid, targetName});
            if (!has) {
                return dbFailure(QStringLiteral("links not readable"));
            }
            if (*has > 0) {
                VL_TRY(b.remove(kLinks, where));
            } else {
                RowMap set = linkColumns(link);
                set.set(QStringLiteral("name"), targetName);
                VL_TRY(b.update(kLinks, set, where));
            }
        }
        for (const QString& n : oldNames) {
            VL_TRY(b.remove(kTags, RowMap{{"userId", userId}, {"name", n}}));
        }
        return DbResult::success();
    });
}

// Links go before the tag rows, and empty names are passed over. Note rows are not touched, so any
// change to the notes themselves is the caller's to make.
bool TagOperations::tagBatchRealDelete(const QStringList& names, const QString& userId) {
    if (names.isEmpty()) {
        return false;
    }
    return inTransaction([&](Batch& b) {
        for (const QString& n : names) {
            if (!n.isEmpty()) {
                VL_TRY(b.remove(kLinks, RowMap{{"userId", userId}, {"name", n}}));
            }
        }
        for (const QString& n : names) {
            if (!n.isEmpty()) {
                VL_TRY(b.remove(kTags, RowMap{{"userId", userId}, {"name", n}}));
            }
        }
        return DbResult::success();
    });
}

}  // namespace vorlen::db
