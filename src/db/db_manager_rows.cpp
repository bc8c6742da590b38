// Map-based row access of DBManager: statements are built from the maps' keys (checked
// against the table's columns) and every value is bound.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "foundation/local_log.h"

#include "db/db_manager.h"
#include "db/sql_util.h"

namespace vorlen::db {

namespace {

// Columns "name" and "sort" give "name = ?, sort = ?". The caller must bind its values in this
// same column order.
QString setList(const QStringList& columns) {
    QStringList parts;
    for (const QString& c : columns) {
        parts.append(c + QStringLiteral(" = ?"));
    }
    return parts.join(QStringLiteral(", "));
}

// Builds the same terms as setList() but lets the caller choose the glue, such as " AND " or " or
// ". An empty list gives an empty string, so callers must rule that out or test for it before they
// write WHERE in front.
QString termList(const QStringList& columns, const QString& joiner) {
    QStringList parts;
    for (const QString& c : columns) {
        parts.append(c + QStringLiteral(" = ?"));
    }
    return parts.join(joiner);
}

}  // namespace

// With ownTransaction the statement runs as the body of transaction(), which receives its
// DbResult; otherwise it goes straight to execute() and no transaction is started here.
DbResult DBManager::runWrite(const QString& sqlText, const QVariantList& values, bool ownTransaction) {
    if (!ownTransaction) {
        return execute(sqlText, values);
    }
    return transaction([&] { return execute(sqlText, values); });
}

DbResult DBManager::insert(const QString& table, const RowMap& row) {
    // Column names become part of the SQL text, where they cannot be bound as values, so they are
    // checked first. An empty error string means that the row passed.
    QString error = row.isEmpty() ? QStringLiteral("empty row") : checkColumns(table, row.keys());
    // This failure only stands when error is set; after a passed check the real result overwrites
    // it. The other single-statement writes below follow the same pattern.
    DbResult r = dbFailure(error);
    if (error.isEmpty()) {
        // Each ? is filled by position, so keys() and values() have to list the columns in the
        // same order.
        r = execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                        .arg(table, row.keys().join(QStringLiteral(", ")), sql::placeholders(row.size())),
                    row.values());
    }
    if (!r.ok()) {
        LogUtils::e("插入一个对象出错=====> id 是 " + row.value(QStringLiteral("id")).toString() +
                    " 错误信息: " + r.error().message);
    }
    return r;
}

DbResult DBManager::insertList(const QString& table, const Rows& rows) {
    if (rows.isEmpty()) {
        LogUtils::e("插入列表出错=====>  empty list");
        return dbFailure(QStringLiteral("empty list"));
    }
    // The first row fixes the columns for the whole list, which lets one prepared statement serve
    // every row.
    const QStringList columns = rows.first().keys();
    QString error = checkColumns(table, columns);
    if (!error.isEmpty()) {
        LogUtils::e("插入列表出错=====>  " + error);
        return dbFailure(error);
    }
    SQLite::Database* db = myDB();
    const std::string statement =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, columns.join(QStringLiteral(", ")), sql::placeholders(columns.size()))
            .toStdString();
    DbResult r = transaction([&]() -> DbResult {
        // Preparing inside the body means the statement is finalised when the body returns, before
        // transaction() goes on to finish its work.
        SQLite::Statement st(*db, statement);
        for (const RowMap& row : rows) {
            // The comparison covers order as well as names. With columns (name, pid), a row
            // listing (pid, name) is refused too, because its values would be bound under the
            // wrong columns. Earlier rows have already been executed by then; the failure is
            // handed to transaction() as the result of the body.
            if (row.keys() != columns) {
                return dbFailure(QStringLiteral("rows of one list must carry the same columns"));
            }
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            // A reset alone keeps the old values, so they are cleared separately and nothing
            // carries over from the previous row.
            st.reset();
            st.clearBindings();
            sql::bindAll(st, row.values());
            st.exec();
        }
        return DbResult::success();
    });
    if (!r.ok()) {
        LogUtils::e("插入列表出错=====>  " + r.error().message);
    }
    return r;
}

// Takes the same steps as insert(), but passes true to runWrite() so that the single INSERT gets a
// transaction of its own.
DbResult DBManager::insertNote(const QString& table, const RowMap& row) {
    QString error = row.isEmpty() ? QStringLiteral("empty row") : checkColumns(table, row.keys());
    DbResult r = dbFailure(error);
    if (error.isEmpty()) {
        r = runWrite(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, row.keys().join(QStringLiteral(", ")), sql::placeholders(row.size())),
                     row.values(), true);
    }
    if (!r.ok()) {
        LogUtils::e("Failed to insert note: " + r.error().message + "====> " + row.toString());
    }
    return r;
}

DbResult DBManager::update(const QString& table, RowMap row, const QString& keyColumn) {
    // The row is a by-value copy, so taking the key out leaves the caller's map alone. It also
    // keeps the key column out of the SET list, and a row that held nothing else is then caught as
    // "nothing to update".
    const QVariant key = row.take(keyColumn);
    QString error;
    if (key.isNull()) {
        error = QStringLiteral("the key column %1 has no value").arg(keyColumn);
    } else if (row.isEmpty()) {
        error = QStringLiteral("nothing to update");
    } else {
        // The key column is checked along with the others because its name is written into the
        // WHERE clause.
        error = checkColumns(table, row.keys() << keyColumn);
    }
    DbResult r = dbFailure(error);
    if (error.isEmpty()) {
        // The key goes last because its ? comes last. With keyColumn "id", the row {id: 7, name:
        // "a"} gives "SET name = ? WHERE id = ?" and the values ["a", 7].
        QVariantList values = row.values();
        values.append(key);
        r = runWrite(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?;").arg(table, setList(row.keys()), keyColumn),
            values, true);
    }
    if (!r.ok()) {
        LogUtils::e("根据ID 更新数据库失败 " + r.error().message);
    }
    return r;
}

// Works like update() with the key column fixed to "id". A null id is refused up front, since
// comparing a column with NULL by = matches no row in SQL.
DbResult DBManager::updateById(const QString& table, RowMap row) {
    const QVariant id = row.take(QStringLiteral("id"));
    QString error;
    if (id.isNull()) {
        error = QStringLiteral("the row has no id");
    } else if (row.isEmpty()) {
        error = QStringLiteral("nothing to update");
    } else {
        error = checkColumns(table, row.keys() << QStringLiteral("id"));
    }
    DbResult r = dbFailure(error);
    if (error.isEmpty()) {
        QVariantList values = row.values();
        values.append(id);
        r = runWrite(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?;").arg(table, setList(row.keys())), values,
                     true);
    }
    if (!r.ok()) {
        LogUtils::e("根据ID 更新数据库失败 updateById " + table + "  " + r.error().message + " ====> " +
                    row.toString() + " ");
    }
    return r;
}

DbResult DBManager::updateByFields(const QString& table, const RowMap& conditions, const RowMap& values) {
    QString error;
    if (conditions.isEmpty()) {
        error = QStringLiteral("Conditions cannot be null or empty to prevent updating all rows.");
    } else if (values.isEmpty()) {
        error = QStringLiteral("nothing to update");
    } else {
        // Names from both maps end up in the statement, so both sets go through the check.
        error = checkColumns(table, values.keys() + conditions.keys());
    }
    DbResult r = dbFailure(error);
    if (error.isEmpty()) {
        // SET precedes WHERE in the text, so the new values are bound before the conditions.
        // Values {name: "b"} with conditions {pid: 3, level: 2} give "SET name = ? WHERE pid = ?
        // AND level = ?" and the list ["b", 3, 2].
        r = runWrite(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3;")
                .arg(table, setList(values.keys()), termList(conditions.keys(), QStringLiteral(" AND "))),
            values.values() + conditions.values(), true);
    }
    if (!r.ok()) {
        LogUtils::e("根据条件更新数据库失败 updateByFields  " + r.error().message + " \n====> " +
                    conditions.toString() + " ");
    }
    return r;
}

DbResult DBManager::deleteRows(const QString& table, const RowMap& conditions) {
    QString error = conditions.isEmpty()
                        ? QStringLiteral("Conditions cannot be empty to prevent deleting all rows.")
                        : checkColumns(table, conditions.keys());
    DbResult r = dbFailure(error);
    if (error.isEmpty()) {
        // The terms are joined with "and", so a row is deleted only when it meets all the
        // conditions.
        r = runWrite(
            QStringLiteral("DELETE FROM %1 WHERE %2;").arg(table, termList(conditions.keys(), " and ")),
            conditions.values(), true);
    }
    if (!r.ok()) {
        LogUtils::e("Failed to delete: " + r.error().message);
    }
    return r;
}

// Returns all matching rows, as the statement has no LIMIT. An empty list means that nothing
// matched, while nullopt means that the lookup was refused here or that select() gave no result.
std::optional<Rows> DBManager::findOne(const QString& table, const RowMap& conditions,
                                       const RowMap& orCondition) {
    if (conditions.isEmpty() && orCondition.isEmpty()) {
        return std::nullopt;
    }
    if (!checkColumns(table, conditions.keys() + orCondition.keys()).isEmpty()) {
        return std::nullopt;
    }
    QString where = termList(conditions.keys(), QStringLiteral(" and "));
    if (!orCondition.isEmpty()) {
        // AND binds tighter than OR in SQL, so the alternatives need parentheses. Conditions {a:
        // 1} and orCondition {b: 2, c: 3} give "a = ? and (b = ? or c = ?)" with the values [1, 2,
        // 3]; without conditions the group stands alone.
        const QString group =
            QStringLiteral("(") + termList(orCondition.keys(), QStringLiteral(" or ")) + ")";
        where = where.isEmpty() ? group : where + QStringLiteral(" and ") + group;
    }
    return select(QStringLiteral("SELECT * FROM %1 WHERE %2 ;").arg(table, where),
                  conditions.values() + orCondition.values());
}

// Turns {pid: [3, null], level: 2} into "(pid = ? OR pid IS NULL) AND level = ?" with the values
// [3, 2]. Column names are not checked here, so the caller has to do it. An empty map gives an
// empty clause rather than nullopt.
std::optional<QPair<QString, QVariantList>> DBManager::getOrQueryString(const RowMap& conditions) {
    QStringList terms;
    QVariantList values;
    for (const auto& [column, value] : conditions.entries()) {
        if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList list = value.toList();
            // An empty list would leave "()" in the clause, which is not valid SQL, so the whole
            // lookup is given up.
            if (list.isEmpty()) {
                return std::nullopt;
            }
            QStringList group;
            for (const QVariant& v : list) {
                // "= NULL" is never true in SQL, so a null inside a list becomes IS NULL and adds
                // no value to bind.
                if (v.isNull()) {
                    group.append(column + QStringLiteral(" IS NULL"));
                } else {
                    group.append(column + QStringLiteral(" = ?"));
                    values.append(v);
                }
            }
            terms.append(QStringLiteral("(") + group.join(QStringLiteral(" OR ")) + ")");
        } else {
            // Outside a list, null is not translated to IS NULL: it makes the whole clause
            // nullopt.
            if (value.isNull()) {
                return std::nullopt;
            }
            terms.append(column + QStringLiteral(" = ?"));
            values.append(value);
        }
    }
    return QPair<QString, QVariantList>{terms.join(QStringLiteral(" AND ")), values};
}

Rows DBManager::findOrcondition(const QString& table, const RowMap& conditions, const QString& orderBy,
                                const QString& sortStr) {
    const auto clause = getOrQueryString(conditions);
    // The separate isEmpty() test is needed because getOrQueryString() accepts an empty map, which
    // would leave WHERE without a condition.
    if (conditions.isEmpty() || !clause || !checkColumns(table, conditions.keys()).isEmpty()) {
        return {};
    }
    // orderBy wins when both are given. sortStr is appended as it stands, so it must be a complete
    // trailing clause with its own keywords.
    const QString order =
        !orderBy.isEmpty() ? QStringLiteral("  ORDER BY ") + orderBy : QStringLiteral(" ") + sortStr;
    return select(QStringLiteral("SELECT * FROM %1 WHERE %2%3;").arg(table, clause->first, order),
                  clause->second)
        .value_or(Rows{});
}

Rows DBManager::queryList(const QString& table, const QueryListArgs& a) {
    // terms and values grow side by side: search term first, then conditions, then the
    // alternatives. A new block must add its values at the same point as its placeholders. The
    // columns list collects the names for the check further down.
    QStringList terms;
    QVariantList values;
    QStringList columns = a.conditions.keys();
    if (!a.searchTerm.isEmpty()) {
        terms.append(a.likeString + QStringLiteral(" LIKE ? ESCAPE '\\'"));
        QString escaped = a.searchTerm;
        // The backslash has to be doubled first, or the ones added for % and _ would be doubled as
        // well. The term 50%_a becomes 50\%\_a, so both wildcards are matched literally.
        escaped.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
        values.append(QStringLiteral("%") + escaped + "%");
        columns.append(a.likeString);
    }
    for (const auto& [column, value] : a.conditions.entries()) {
        terms.append(column + QStringLiteral(" = ?"));
        values.append(value);
    }
    if (a.orList) {
        QStringList group;
        for (const QVariant& v : *a.orList) {
            group.append(a.orParam + QStringLiteral(" = ? "));
            values.append(v);
        }
        terms.append(QStringLiteral("(") + group.join(QStringLiteral(" OR ")) + ")");
        columns.append(a.orParam);
    }
    QString where =
        terms.isEmpty() ? QString() : QStringLiteral("WHERE ") + terms.join(QStringLiteral(" AND "));
    // This fragment is added as raw SQL and nothing is bound for it, so it must not contain a ? of
    // its own.
    if (!a.where.isEmpty()) {
        where =
            terms.isEmpty() ? QStringLiteral("WHERE ") + a.where : where + QStringLiteral(" AND ") + a.where;
    }
    const QString error = checkColumns(table, columns);
    if (!error.isEmpty()) {
        LogUtils::e("select error:" + error);
        return {};
    }
    // ORDER BY is written in every case, so a.orderBy must supply a term. arg() with three strings
    // replaces them in one pass, so a text like '%1' inside where is not taken for a marker.
    const QString statement =
        QStringLiteral("SELECT * FROM %1 %2 ORDER BY %3 ;").arg(table, where, a.orderBy);
    LogUtils::d("sql=======>:" + statement);
    // Only the number of bound values is logged, not their contents.
    LogUtils::d(QStringLiteral("sql=======>:") + QString::number(values.size()) + " values");
    QString selectError;
    auto rows = select(statement, values, &selectError);
    if (!rows) {
        LogUtils::e("select error:" + selectError);
        return {};
    }
    return *rows;
}

// The statement runs as given, without a column check. A failed query and one without matches both
// return an empty list; only the log tells them apart.
Rows DBManager::selectSql(const QString& statement, const QVariantList& values) {
    QString error;
    auto rows = select(statement, values, &error);
    if (!rows) {
        LogUtils::w("多操作失败：" + error);
        return {};
    }
    return *rows;
}

}  // namespace vorlen::db
