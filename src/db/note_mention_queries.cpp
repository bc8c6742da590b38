#include "db/note_mention_queries.h"

#include "db/db_manager.h"

namespace vorlen::db {

std::optional<Rows> NoteMentionQueries::searchNotes(const QString& userId, const QString& escapedPattern,
                                                    QString* error) {
    QString sql = QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND status = ?");
    QVariantList values{userId, 1};
    if (!escapedPattern.isEmpty()) {
        // The pattern arrives with "%", "_" and "\" escaped, so typed text never acts as a wildcard.
        sql += QStringLiteral(" AND searchStr LIKE ? ESCAPE '\\'");
        values.append(escapedPattern);
    }
    sql += QStringLiteral(" ORDER BY create_time DESC, auto_id DESC");
    return DBManager::instance().select(sql, values, error);
}

}  // namespace vorlen::db
