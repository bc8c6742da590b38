/*
 * Answers tag queries for the signed-in user from the raw store and turns a failed read into a
 * default value. The tag list is put together from two reads, one for link counts and one for tag
 * rows, joined in memory by tag name; the other two queries each read one number.
 */
#include "db/tag_action_helper.h"

#include <QHash>

#include "db/db_current_user.h"
#include "db/note_list_sql_terms.h"
#include "db/raw_store_access.h"

namespace vorlen::db {

TagActionHelper& TagActionHelper::instance() {
    static TagActionHelper helper;
    return helper;
}

QList<TagList> TagActionHelper::getTagList() {
    const QString user = DbCurrentUser::currentUserId();
    // counts in one grouped pass rather than one sub-query per tag; both on the store reader's
    // connection when read on its thread
    auto counts = note_list_sql::selectRowsOrFail(
        QStringLiteral("SELECT b.name AS name, COUNT(DISTINCT b.id) AS n FROM TABLE_BLOCK_TAG b "
                       "JOIN TABLE_NOTE_LIST n ON n.unique_id = b.unique_id AND n.userId = b.userId "
                       "WHERE b.userId = ? AND n.status = 1 AND n.is_archive = 0 "
                       "AND (n.is_vault IS NULL OR n.is_vault = 0) GROUP BY b.name"),
        {user});
    auto tags = note_list_sql::selectRowsOrFail(
        QStringLiteral(
            "SELECT * FROM TABLE_TAG_LIST WHERE userId = ? AND (is_deleted = 0 OR is_deleted IS NULL) "
            "ORDER BY IFNULL(is_pinned, 0) DESC, IFNULL(sort, 0) DESC, id ASC"),
        {user});
    // Both reads are needed: with the counts missing, tags would show 0 in place of the links they
    // have.
    if (!counts || !tags) {
        return {};
    }
    QHash<QString, qint64> byName;
    for (const RowMap& r : *counts) {
        byName.insert(r.value(QStringLiteral("name")).toString(), r.value(QStringLiteral("n")).toLongLong());
    }
    QList<TagList> out;
    out.reserve(tags->size());
    // Each row is copied because the count is set on it. A tag absent from byName has no counted
    // link and gets 0; a row that fromJson rejects is left out of the list.
    for (RowMap row : *tags) {
        row.set(QStringLiteral("block_count"), byName.value(row.value(QStringLiteral("name")).toString(), 0));
        auto read = TagList::fromJson(RawStoreAccess::toJson(row));
        if (read.ok()) {
            out.append(std::move(read).value());
        }
    }
    return out;
}

// EXISTS counts a link once even when several note rows match it.
qint64 TagActionHelper::getTagBlockNum(const TagList& tag) {
    auto rows = RawStoreAccess::rows(
        QStringLiteral(
            "SELECT COUNT(*) FROM TABLE_BLOCK_TAG b WHERE b.userId = ? AND b.name = ? AND EXISTS "
            "(SELECT 1 FROM TABLE_NOTE_LIST n WHERE n.unique_id = b.unique_id AND n.userId = b.userId "
            "AND n.status = 1 AND n.is_archive = 0)"),
        {DbCurrentUser::currentUserId(), tag.name.value_or(QString())});
    return rows ? RawStoreAccess::firstIntValue(*rows).value_or(0) : 0;
}

qint64 TagActionHelper::getNextTagSort() {
    auto rows = RawStoreAccess::rows(
        QStringLiteral("SELECT MAX(IFNULL(sort, 0)) FROM TABLE_TAG_LIST WHERE userId = ? AND "
                       "(is_deleted = 0 OR is_deleted IS NULL)"),
        {DbCurrentUser::currentUserId()});
    if (!rows) {
        return 1;
    }
    // With sorts 3, NULL and 7 the query gives 7 and the result is 8; with no number to read it is
    // 1.
    const auto top = RawStoreAccess::firstIntValue(*rows);
    return top ? *top + 1 : 1;
}

}  // namespace vorlen::db
