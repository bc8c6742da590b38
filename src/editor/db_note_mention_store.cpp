/*
 * Runs the mention query on the local database and turns each row into a JSON object keyed by
 * column name; searchNotes merely wraps the synchronous search in a task.
 */
#include "editor/db_note_mention_store.h"

#include "db/note_mention_queries.h"
#include "foundation/local_log.h"

#include <QJsonValue>

namespace vorlen::editor {

namespace {

QJsonObject rowToJson(const db::RowMap& row) {
    QJsonObject o;
    for (const auto& [column, value] : row.entries()) {
        o.insert(column, QJsonValue::fromVariant(value));
    }
    return o;
}

}  // namespace

QList<QJsonObject> DbNoteMentionStore::search(const NoteMentionQuery& query) {
    QList<QJsonObject> out;
    // Stops before a statement is run. The caller can't tell this empty list from a failure or
    // from no match.
    if (query.userId.isEmpty()) {
        return out;
    }
    QString error;
    const auto rows = db::NoteMentionQueries::searchNotes(query.userId, query.likePattern, &error);
    if (!rows) {
        LogUtils::e(QStringLiteral("select error:") + error);
        return out;
    }
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        out.append(rowToJson(row));
    }
    return out;
}

QCoro::Task<QList<QJsonObject>> DbNoteMentionStore::searchNotes(const NoteMentionQuery& query) {
    // Nothing is awaited: the rows are ready when the task is.
    QList<QJsonObject> rows = search(query);
    co_return rows;
}

}  // namespace vorlen::editor
