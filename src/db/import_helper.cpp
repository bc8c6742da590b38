/*
 * Builds and runs the SQL for the log of import uploads. Inserts go through DBManager, while
 * queries, updates and deletes are composed here as text and handed to RawStoreAccess. Column
 * names become part of that text, so the query and the update first check them against the table;
 * values are bound to placeholders, and their list must follow the order of the question marks.
 */
#include "db/import_helper.h"

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "foundation/local_log.h"

namespace vorlen::db {

DbResult ImportHelper::insertImportLog(const RowMap& row) {
    return DBManager::instance().insert(_table, row);
}

// Joins the conditions with AND. For example, user_id = 7 and uploadStatus = [0, null] give
// "user_id = ?" and "(uploadStatus = ? OR uploadStatus IS NULL)", with 7 and 0 bound. An empty map
// is refused rather than selecting the whole table.
Rows ImportHelper::queryImportLog(const RowMap& conditions) {
    QString error = conditions.isEmpty() ? QStringLiteral("no conditions")
                                         : RawStoreAccess::unknownColumns(_table, conditions);
    if (error.isEmpty()) {
        QStringList clauses;
        QVariantList values;
        for (const auto& [key, value] : conditions.entries()) {
            if (value.typeId() != QMetaType::QVariantList) {
                clauses.append(key + QStringLiteral(" = ?"));
                values.append(value);
                continue;
            }
            QStringList alternatives;
            for (const QVariant& v : value.toList()) {
                alternatives.append(v.isNull() ? key + QStringLiteral(" IS NULL")
                                               : key + QStringLiteral(" = ?"));
                // IS NULL has no placeholder, so binding a value for it would shift all later
                // ones.
                if (!v.isNull()) {
                    values.append(v);
                }
            }
            // An empty list has no alternative that could hold, so it becomes "(0)" and matches no
            // row. The parentheses keep the ORs from mixing with the outer ANDs.
            clauses.append('(' + (alternatives.isEmpty() ? QStringLiteral("0") : alternatives.join(" OR ")) +
                           ')');
        }
        const QString text =
            QStringLiteral("SELECT * FROM ") + _table + QStringLiteral(" WHERE ") + clauses.join(" AND ");
        if (auto rows = RawStoreAccess::rows(text, values, &error)) {
            return *rows;
        }
    }
    // Refused conditions and failed statements both end here, so an empty result can also mean an
    // error.
    LogUtils::e(QStringLiteral("queryImportLog error: ") + error);
    return {};
}

DbResult ImportHelper::updateImportLogStatus(const RowMap& row) {
    RowMap set = row;
    // The keys are taken out so that they select the row and are not among the columns set.
    const QVariant fileId = set.take(QStringLiteral("file_id"));
    const QVariant userId = set.take(QStringLiteral("user_id"));
    if (QString bad = RawStoreAccess::unknownColumns(_table, set); !bad.isEmpty() || set.isEmpty()) {
        return dbFailure(bad.isEmpty() ? QStringLiteral("nothing to update") : bad);
    }
    QStringList sets;
    QVariantList values;
    for (const auto& [key, value] : set.entries()) {
        sets.append(key + QStringLiteral(" = ?"));
        values.append(value.isNull() || value.toString() == QStringLiteral("null") ? QVariant(QString())
                                                                                   : value);
    }
    // The keys come last, matching the WHERE placeholders after those of SET.
    values << fileId << userId;
    return RawStoreAccess::executeSql(QStringLiteral("UPDATE ") + _table + QStringLiteral(" SET ") +
                                          sets.join(", ") +
                                          QStringLiteral(" WHERE file_id = ? AND user_id = ?"),
                                      values);
}

DbResult ImportHelper::deleteImportLog(const QString& fileId, qint64 userId) {
    return RawStoreAccess::executeSql(
        QStringLiteral("DELETE FROM ") + _table + QStringLiteral(" WHERE file_id = ? AND user_id = ?"),
        {fileId, userId});
}

}  // namespace vorlen::db
