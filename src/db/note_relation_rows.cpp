/*
 * Compares a note's old and new tag names, and rewrites its tag and quote link rows. The
 * comparison touches no table; its result has the form that the rewrite stores. The rewrite
 * deletes the note's rows and inserts the given ones inside one transaction, so the order of
 * delete before insert matters.
 */
#include "db/note_relation_rows.h"

#include <QSet>

#include "db/db_manager.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {
const QString kLinks = QStringLiteral("TABLE_BLOCK_TAG");
const QString kQuotes = QStringLiteral("TABLE_NOTE_QUOTE");
}  // namespace

QList<TagChange> NoteRelationRows::compareAndMergeTagLists(const QStringList& oldTags,
                                                           const QStringList& newTags) {
    // Old [a, b] and new [b, c] give a 2, b 0, c 1.
    QList<TagChange> out;
    QSet<QString> seen;
    for (const QString& name : oldTags) {
        if (!seen.contains(name)) {
            seen.insert(name);
            out.append({name, newTags.contains(name) ? 0 : 2});
        }
    }
    for (const QString& name : newTags) {
        // Names still unseen here were in no old list, so they count as added.
        if (!seen.contains(name)) {
            seen.insert(name);
            out.append({name, 1});
        }
    }
    return out;
}

// An absent list leaves its table untouched, while an empty one deletes the note's rows there.
bool NoteRelationRows::replace(const QString& uniqueId, const QString& userId,
                               const std::optional<QList<TagChange>>& tags,
                               const std::optional<QList<QJsonObject>>& quotes) {
    auto& m = DBManager::instance();
    const RowMap owner{{"unique_id", uniqueId}, {"userId", userId}};
    const DbResult r = m.transaction([&]() -> DbResult {
        if (tags) {
            if (auto d = m.deleteRows(kLinks, owner); !d) {
                return d;
            }
            // Removed tags (action 2) are inserted too, so a removal stays on record as a row.
            for (const TagChange& t : *tags) {
                const RowMap row{{"userId", userId},
                                 {"unique_id", uniqueId},
                                 {"name", t.name},
                                 {"action", t.action},
                                 {"status", 0}};
                if (auto w = m.insert(kLinks, row); !w) {
                    return w;
                }
            }
        }
        if (quotes) {
            if (auto d = m.deleteRows(kQuotes, owner); !d) {
                return d;
            }
            QSet<QString> seen;
            for (const QJsonObject& q : *quotes) {
                const QString quoted = q.value(QStringLiteral("quote_unique_id")).toString();
                // The first entry for a quoted note wins, title included. Entries without an id
                // all read as an empty string, so just one of them is kept.
                if (seen.contains(quoted)) {
                    continue;
                }
                seen.insert(quoted);
                const RowMap row{{"title", q.value(QStringLiteral("title")).toString()},
                                 {"unique_id", uniqueId},
                                 {"quote_unique_id", quoted},
                                 {"userId", userId},
                                 {"action", 0}};
                if (auto w = m.insert(kQuotes, row); !w) {
                    // Returning the failed result, rather than carrying on, is what makes the
                    // transaction drop the deletes already done.
                    return w;
                }
            }
        }
        return DbResult::success();
    });
    if (!r) {
        LogUtils::e(QStringLiteral("笔记标签与引用存储出错: ") + r.error().message);
    }
    return r.ok();
}

}  // namespace vorlen::db
