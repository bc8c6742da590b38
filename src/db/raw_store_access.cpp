/*
 * Builds SQL from condition maps and runs it through DBManager. The map-based reads and deleteList
 * add the owner condition, check the keys against the table's columns, then build the text while
 * collecting the values in placeholder order. Column names become part of the SQL text, so the
 * check must come before the text is run; values are bound. find, findConditions and getCount hand
 * errors back, whereas findCount and query log them and return no rows. executeSql and outsideSql
 * add neither scoping nor column checks.
 */
#include "db/raw_store_access.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/sql_util.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

const QString kMultiFailed = QStringLiteral("多操作失败：");

bool isList(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

/// The owner column of a table and the signed-in user's id in its kind.
std::optional<RowMap::Entry> ownerOf(const QString& table) {
    // userId is looked for first, so a table with both columns is scoped by userId alone. The two
    // columns take different forms of the id, which is why the value is chosen together with the
    // name.
    auto& m = DBManager::instance();
    if (m.isColumn(table, QStringLiteral("userId"))) {
        return RowMap::Entry{QStringLiteral("userId"), DbCurrentUser::currentUserId()};
    }
    if (m.isColumn(table, QStringLiteral("user_id"))) {
        return RowMap::Entry{QStringLiteral("user_id"), DbCurrentUser::currentNumericId()};
    }
    return std::nullopt;
}

// Works on its own copy of the map, so the caller's conditions stay as they were. The owner is set
// last, after the caller's keys, and a table with neither owner column gets its conditions back
// unchanged.
RowMap scoped(const QString& table, RowMap conditions) {
    if (auto owner = ownerOf(table)) {
        conditions.set(owner->first, owner->second);
    }
    return conditions;
}

}  // namespace

QString RawStoreAccess::orderSql(PageOrder order) {
    switch (order) {
        case PageOrder::CreateTimeDesc:
            return QStringLiteral("create_time DESC");
        case PageOrder::UpdateTimeDesc:
            return QStringLiteral("update_time DESC");
        case PageOrder::TopThenCreateTimeDesc:
            return QStringLiteral("is_top DESC, create_time DESC, auto_id DESC");
        case PageOrder::TopThenUpdateTimeDesc:
            return QStringLiteral("is_top DESC, update_time DESC, auto_id DESC");
    }
    // Reached only by a value outside the enum, such as one cast from an integer; the statement
    // still gets a valid order.
    return QStringLiteral("create_time DESC");
}

DbResult RawStoreAccess::run(const QString& sql, const QVariantList& values) {
    return DBManager::instance().execute(sql, values);
}

// An empty optional means the statement failed, while an empty Rows means it ran and matched
// nothing. Callers rely on that difference.
std::optional<Rows> RawStoreAccess::rows(const QString& sql, const QVariantList& values, QString* error) {
    return DBManager::instance().select(sql, values, error);
}

// Column names cannot be bound as parameters, so each key must be both a plain name and a real
// column before it is joined into SQL. The result is a ready error message naming the refused
// keys, and an empty string means that all passed.
QString RawStoreAccess::unknownColumns(const QString& table, const RowMap& map) {
    QStringList bad;
    for (const auto& key : map.keys()) {
        if (!sql::isPlainName(key) || !DBManager::instance().isColumn(table, key)) {
            bad.append(key);
        }
    }
    return bad.isEmpty() ? QString() : QStringLiteral("not a column of %1: %2").arg(table, bad.join(", "));
}

// Terms and values are added in the same pass, which keeps each placeholder lined up with its
// value. Values are appended to what the list already holds, so call this in the order in which
// the placeholders appear in the statement. Keys must have passed unknownColumns first.
QString RawStoreAccess::equalities(const RowMap& conditions, QVariantList& values, const QString& joiner) {
    QStringList terms;
    for (const auto& [key, value] : conditions.entries()) {
        terms.append(key + QStringLiteral(" = ?"));
        values.append(value);
    }
    return terms.join(joiner);
}

std::optional<Rows> RawStoreAccess::findConditions(const RowMap& conditions, QString* error) {
    const RowMap where = scoped(kNoteTable, conditions);
    if (QString bad = unknownColumns(kNoteTable, where); !bad.isEmpty()) {
        if (error) {
            *error = bad;
        }
        return std::nullopt;
    }
    QStringList terms;
    QVariantList values;
    for (const auto& [key, value] : where.entries()) {
        if (isList(value)) {
            const QVariantList list = value.toList();
            if (list.isEmpty()) {
                // A constant false term makes the whole AND match no row, which is what membership
                // in an empty list means. Dropping the term instead would widen the result to rows
                // the caller did not ask for.
                terms.append(QStringLiteral("0"));
                continue;
            }
            terms.append(key + QStringLiteral(" IN (") + sql::placeholders(list.size()) + ')');
            // Appends the list's elements one by one: a list of three ids adds one term but three
            // values.
            values.append(list);
        } else {
            terms.append(key + QStringLiteral(" = ?"));
            values.append(value);
        }
    }
    QString text = QStringLiteral("SELECT * FROM ") + kNoteTable;
    // WHERE is written only when a term follows it, since the keyword alone would not parse.
    if (!terms.isEmpty()) {
        text += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    return rows(text, values, error);
}

// Reads a single-number result such as a COUNT. A typed null can convert to 0 with ok set to true,
// so null is tested separately and gives no value rather than a false zero.
std::optional<qint64> RawStoreAccess::firstIntValue(const Rows& result) {
    if (result.isEmpty() || result.first().isEmpty()) {
        return std::nullopt;
    }
    const QVariant v = result.first().entries().first().second;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return v.isNull() || !ok ? std::nullopt : std::optional<qint64>(n);
}

// Unlike findConditions, this builds plain equalities, so a list value is not expanded into an IN
// test here.
std::optional<qint64> RawStoreAccess::getCount(const RowMap& conditions, QString* error) {
    const RowMap where = scoped(kNoteTable, conditions);
    if (QString bad = unknownColumns(kNoteTable, where); !bad.isEmpty()) {
        if (error) {
            *error = bad;
        }
        return std::nullopt;
    }
    QVariantList values;
    const QString text = QStringLiteral("SELECT COUNT(*) FROM ") + kNoteTable + QStringLiteral(" WHERE ") +
                         equalities(where, values);
    auto result = rows(text, values, error);
    if (!result) {
        return std::nullopt;
    }
    return firstIntValue(*result).value_or(0);
}

Rows RawStoreAccess::findCount(const QString& table, const RowMap& conditions, int pageSize, PageOrder order,
                               int page) {
    const RowMap where = scoped(table, conditions);
    QString error = unknownColumns(table, where);
    // Emptiness is tested after scoping, so an empty map from the caller is accepted when the
    // table has an owner column and then pages through that user's rows. find tests the caller's
    // map before scoping and refuses it.
    if (error.isEmpty() && where.isEmpty()) {
        error = QStringLiteral("no conditions");
    }
    if (error.isEmpty()) {
        QVariantList values;
        const QString text = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") +
                             equalities(where, values) + QStringLiteral(" ORDER BY ") + orderSql(order) +
                             QStringLiteral(" LIMIT ? OFFSET ?");
        // Page 3 of size 20 binds LIMIT 20 and OFFSET 40. Page 0 or below reads as the first page,
        // and a negative size becomes 0, which returns no rows. Widening to qint64 before the
        // multiplication keeps a large page number from overflowing int. These two values must
        // come after those of the conditions.
        values << qMax(pageSize, 0) << qint64(qMax(pageSize, 0)) * qMax(page - 1, 0);
        // Logs only how many values are bound, which keeps their contents out of the log.
        LogUtils::d(QStringLiteral("sql=======>:") + QString::number(values.size()) +
                    QStringLiteral(" values"));
        if (auto found = rows(text, values, &error)) {
            return *found;
        }
    }
    // Refused columns and a failed select both end here, so the caller cannot tell either from an
    // empty page except through the log.
    LogUtils::e(QStringLiteral("DBManager-------->") + error);
    return {};
}

std::optional<Rows> RawStoreAccess::find(const QString& table, const RowMap& conditions, QString* error) {
    // Must look at the caller's map, because after scoping the owner entry could hide that no
    // condition was given.
    QString bad = conditions.isEmpty() ? QStringLiteral("no conditions") : QString();
    const RowMap where = scoped(table, conditions);
    if (bad.isEmpty()) {
        bad = unknownColumns(table, where);
    }
    if (!bad.isEmpty()) {
        if (error) {
            *error = bad;
        }
        return std::nullopt;
    }
    QVariantList values;
    const QString text = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") +
                         equalities(where, values) + QStringLiteral(" ORDER BY create_time DESC");
    return rows(text, values, error);
}

DbResult RawStoreAccess::executeSql(const QString& text, const QVariantList& params) {
    DbResult r = run(text, params);
    if (!r.ok()) {
        LogUtils::w(kMultiFailed + r.error().message);
    }
    return r;
}

// The unit gets the manager so that its statements run inside the transaction, and it must return
// a failed result to have them undone. The error text goes to the log; the caller learns only
// whether it succeeded.
bool RawStoreAccess::outsideSql(const std::function<DbResult(DBManager&)>& unit) {
    auto& m = DBManager::instance();
    const DbResult r = m.transaction([&] { return unit(m); });
    if (!r.ok()) {
        LogUtils::w(kMultiFailed + r.error().message);
    }
    return r.ok();
}

DbResult RawStoreAccess::deleteList(const QStringList& uniqueIds, const RowMap& conditions) {
    const QString table = QStringLiteral("TABLE_BLOCK_TAG");
    const QStringList ids = idSet(uniqueIds);
    // With no usable id there is nothing to delete, so this counts as success and opens no
    // transaction.
    if (ids.isEmpty()) {
        return DbResult::success();
    }
    const RowMap where = scoped(table, conditions);
    if (QString bad = unknownColumns(table, where); !bad.isEmpty()) {
        return dbFailure(bad);
    }
    return DBManager::instance().transaction([&] {
        // 1200 ids make chunks of 500, 500 and 200, which keeps the number of bound values per
        // statement limited. All chunks share one transaction, so a failure in the second also
        // undoes the first.
        for (const QStringList& chunk : chunks(ids)) {
            QVariantList values;
            const QString text = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") +
                                 equalities(where, values) + QStringLiteral(" AND unique_id IN (") +
                                 sql::placeholders(chunk.size()) + ')';
            // The ids follow the condition values because the IN list stands last in the text.
            for (const QString& id : chunk) {
                values.append(id);
            }
            if (DbResult r = run(text, values); !r.ok()) {
                return r;
            }
        }
        return DbResult::success();
    });
}

// Scoped by the given userId, not by the signed-in user as the map-based methods are. A note
// without a matching row is not inserted, since UPDATE only changes existing rows.
bool RawStoreAccess::updateBlockList(const QString& userId, QList<ContentBean> notes) {
    return outsideSql([&](DBManager&) {
        for (ContentBean& note : notes) {
            RowMap row = fromJson(note.toDBJson());
            row.take(QStringLiteral("auto_id"));  // the row keeps its own key
            if (QString bad = unknownColumns(kNoteTable, row); !bad.isEmpty()) {
                return dbFailure(bad);
            }
            QStringList sets;
            for (const QString& key : row.keys()) {
                sets.append(key + QStringLiteral(" = ?"));
            }
            // Keys and values come from the same row, so the SET placeholders line up; the id and
            // the user then fill the two in WHERE.
            QVariantList values = row.values();
            values << note.unique_id.value_or(QString()) << userId;
            const QString text = QStringLiteral("UPDATE ") + kNoteTable + QStringLiteral(" SET ") +
                                 sets.join(", ") + QStringLiteral(" WHERE unique_id = ? AND userId = ?");
            if (DbResult r = run(text, values); !r.ok()) {
                return r;
            }
        }
        return DbResult::success();
    });
}

Rows RawStoreAccess::query(RowMap& conditions) {
    // Set before the column check, so the owner key is checked like the others. The entry stays in
    // the caller's map after the call.
    conditions.set(QStringLiteral("userId"), DbCurrentUser::currentUserId());
    QString error = unknownColumns(kNoteTable, conditions);
    if (error.isEmpty()) {
        QVariantList values;
        const QString text = QStringLiteral("SELECT * FROM ") + kNoteTable + QStringLiteral(" WHERE ") +
                             equalities(conditions, values);
        if (auto found = rows(text, values, &error)) {
            return *found;
        }
    }
    LogUtils::w(kMultiFailed + error);
    return {};
}

// For "b", "a", "b" and an empty id the result is "b", "a". Keeping the first-seen order makes the
// chunks built from it repeatable.
QStringList RawStoreAccess::idSet(const QStringList& ids) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

// The last chunk holds whatever remains, and an empty list gives no chunks. The size must be above
// zero, or the loop would not move forward.
QList<QStringList> RawStoreAccess::chunks(const QStringList& ids, int size) {
    QList<QStringList> out;
    for (qsizetype i = 0; i < ids.size(); i += size) {
        out.append(ids.mid(i, size));
    }
    return out;
}

// Bools become 1 or 0, and a number without a fraction becomes an integer: 5.0 is stored as 5,
// while 2.5 stays a double.
RowMap RawStoreAccess::fromJson(const QJsonObject& json) {
    RowMap row;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QJsonValue v = it.value();
        QVariant value;
        if (v.isString()) {
            value = v.toString();
        } else if (v.isBool()) {
            value = qint64(v.toBool() ? 1 : 0);
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            value = d == double(qint64(d)) ? QVariant(qint64(d)) : QVariant(d);
        } else if (v.isObject()) {
            value = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        } else if (v.isArray()) {
            value = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        }
        // A JSON null matches no branch above and leaves the value null, but its key is still set.
        // In updateBlockList the column therefore stays in the SET list instead of being skipped.
        row.set(it.key(), value);
    }
    return row;
}

// Not an exact inverse of fromJson: nested objects and arrays stay as JSON text, and former bools
// come back as numbers. Null columns keep their key with a JSON null.
QJsonObject RawStoreAccess::toJson(const RowMap& row) {
    QJsonObject out;
    for (const auto& [key, value] : row.entries()) {
        out.insert(key, value.isNull() ? QJsonValue() : QJsonValue::fromVariant(value));
    }
    return out;
}

QString RawStoreAccess::escapeLike(const QString& text) {
    QString out = text;
    // The backslash must be escaped first; done later, it would double the backslashes added for %
    // and _. For example, 50%_a\b becomes 50\%\_a\\b.
    out.replace('\\', QStringLiteral("\\\\"));
    out.replace('%', QStringLiteral("\\%"));
    out.replace('_', QStringLiteral("\\_"));
    return out;
}

}  // namespace vorlen::db
