// The note list's counts: the in-memory count where the index holds the conditions, else the
// counting statements, by type and in all.
#include "db/note_list_action_helper.h"
#include "db/note_list_sql_terms.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <exception>

#include "foundation/local_log.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_row_reader.h"
#include "db/note_search_grams.h"
#include "db/sql_util.h"
#include "db/sqlite_connection.h"
#include "foundation/ui_cons.h"

namespace vorlen::db {

using namespace note_list_sql;

NoteListSql NoteListActionHelper::countNoteListSql(const NoteListFilter& filter) {
    return buildSql(filter, Mode::Count, DbCurrentUser::currentUserId(), planSearch(filter.searchText, true),
                    true);
}

namespace {

// The counts by kind from the notes counted by block type; the video and voice counts, which
// hold the notes with a link as well, are taken out of the pictures.
void fillTypeCounts(NoteCountModel& m, const QHash<qint64, qint64>& byType) {
    auto c = [&](const char* name) {
        return byType.value(NoteListActionHelper::blockTypeCode(QString::fromLatin1(name)), 0);
    };
    m.textCount = c("text");
    m.imageCount = c("image") + c("textAndImage") + c("video") + c("textAndVideo") + c("voice") + c("audio") +
                   c("textAndAudio") - m.videoCount - m.voiceCount;
    m.fileCount = c("file");
    m.locationCount = c("location");
    m.longNote = c("longNote");
}

}  // namespace

std::optional<qint64> countNoteListInMemory(const NoteListFilter& filter) {
    if (tReader) {
        return std::nullopt;
    }
    auto& store = DBManager::instance();
    SQLite::Database* db = store.myDB();
    NoteSearchGrams* grams = searchGramsOf(store);
    if (!db || !grams || store.connection().inTransaction()) {
        return std::nullopt;  // inside a transaction the rows it reads may still be rolled back
    }
    const auto q = gramQuery(filter, DbCurrentUser::currentUserId());
    return q ? grams->count(*db, *q) : std::nullopt;
}

qint64 NoteListActionHelper::countNoteList(const NoteListFilter& filter, std::optional<qint64> atMost) {
    if (const auto counted = countNoteListInMemory(filter)) {
        return atMost ? std::min(*counted, std::max<qint64>(*atMost, 0)) : *counted;
    }
    NoteListSql q;
    if (atMost) {
        // The distinct notes up to the bound: the scan ends once that many are found, so each note's
        // append records are looked up on their own rather than all of them read first.
        q = buildSql(filter, Mode::Count, DbCurrentUser::currentUserId(), planSearch(filter.searchText), true,
                     0, true);
        q.sql = QStringLiteral("SELECT count(*) AS total FROM (SELECT DISTINCT n1.unique_id") +
                q.sql.mid(kCountSelection.size()) + " LIMIT ?)";
        q.values.append(std::max<qint64>(*atMost, 0));
    } else {
        q = countNoteListSql(filter);
    }
    const Rows rows = selectRows(q.sql, q.values);
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("total")).toLongLong();
}

qint64 NoteListActionHelper::getWithIframeVideoCount(NoteListFilter filter, const QString& userId,
                                                     const QStringList& blockTypes) {
    filter.blockTypes = blockTypes;
    filter.isSafetyBox = false;
    const SearchPlan plan = planSearch(filter.searchText);
    NoteListSql q;
    if (isPair(blockTypes, "video", "textAndVideo") || isPair(blockTypes, "voice", "audio")) {
        // The notes of those types and the notes holding a link, each read through its own index.
        const NoteListSql types = buildSql(filter, Mode::Count, userId, plan, true, 1);
        const NoteListSql links = buildSql(filter, Mode::Count, userId, plan, true, 2);
        q.sql = QStringLiteral("SELECT COUNT(DISTINCT unique_id) AS total FROM (") + types.sql +
                " UNION ALL " + links.sql + ")";
        q.values = types.values + links.values;
    } else {
        q = buildSql(filter, Mode::Count, userId, plan, true);
    }
    const Rows rows = selectRows(q.sql, q.values);
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("total")).toLongLong();
}

std::optional<NoteCountModel> NoteListActionHelper::countersOf(const QString& userId) {
    // The counters the triggers keep (see NoteCountSchema); none until they cover the file.
    const Rows rows = selectRows(
        QStringLiteral(
            "SELECT userId, bucket, n FROM note_counts WHERE userId = ? OR (userId = '' AND bucket "
            "= '#filled')"),
        {userId});
    bool filled = false;
    QHash<qint64, qint64> types;
    NoteCountModel m;
    for (const RowMap& r : rows) {
        const QString bucket = r.value(QStringLiteral("bucket")).toString();
        const qint64 n = r.value(QStringLiteral("n")).toLongLong();
        if (r.value(QStringLiteral("userId")).toString().isEmpty() && !userId.isEmpty()) {
            filled = filled || bucket == QLatin1String("#filled");
            continue;
        }
        if (bucket == QLatin1String("#filled")) {
            filled = true;
        } else if (bucket.startsWith(QLatin1String("t:"))) {
            if (n == 0) {
                continue;  // no note of that type is left
            }
            bool ok = false;
            const qint64 type = bucket.mid(2).toLongLong(&ok);
            if (!ok) {
                return std::nullopt;  // the grouped count reports the row that does not parse
            }
            types[type] += n;
        } else if (bucket == QLatin1String("video")) {
            m.videoCount = n;
        } else if (bucket == QLatin1String("voice")) {
            m.voiceCount = n;
        } else if (bucket == QLatin1String("todo")) {
            m.todoCount = n;
        } else if (bucket == QLatin1String("collect")) {
            m.collectCount = n;
        } else if (bucket == QLatin1String("alive")) {
            m.totalCount = n;
        }
    }
    if (!filled) {
        return std::nullopt;
    }
    fillTypeCounts(m, types);
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        m.noteTotal += it.value();
    }
    return m;
}

std::optional<NoteCountModel> NoteListActionHelper::countNoteAllType(const NoteListFilter& filter,
                                                                     const QString& userId) {
    NoteListFilter f = filter;
    f.isSafetyBox = false;
    f.pageSize.reset();
    NoteListSql q;
    const bool wholePanel = f.folderId <= 0 && !f.isTodo && !f.isCollect && !f.is_archive &&
                            searchWords(f.searchText).isEmpty() && !(f.tagName && !f.tagName->isEmpty()) &&
                            !(f.tagNames && !f.tagNames->isEmpty()) && !f.isNoTag && !f.isNoFolder &&
                            !(f.startTime > 0 && f.endTime > 0);
    if (wholePanel) {
        if (auto kept = countersOf(userId)) {
            return kept;
        }
        // Without filters the counts per type and the three extra counts read the same rows: one
        // pass over the covering index gives them all.
        q.sql = QStringLiteral(
                    "SELECT n1.type AS type, COUNT(DISTINCT n1.unique_id) AS total, "
                    "sum(CASE WHEN n1.is_archive == 0 AND n1.is_todo == 1 THEN 1 ELSE 0 END) AS todo, "
                    "sum(CASE WHEN n1.is_archive == 0 AND n1.is_collect == 1 THEN 1 ELSE 0 END) AS "
                    "collect, sum(CASE WHEN n1.is_archive == 0 THEN 1 ELSE 0 END) AS alive FROM "
                    "TABLE_NOTE_LIST n1 WHERE ") +
                kListBase + kNoVault + " GROUP BY n1.type";
        q.values = {userId};
    } else {
        q = buildSql(f, Mode::CountAllType, userId, planSearch(f.searchText), true);
    }
    QHash<qint64, qint64> counts;
    for (const RowMap& r : selectRows(q.sql, q.values)) {
        if (wholePanel) {
            counts[-1] += r.value(QStringLiteral("todo")).toLongLong();
            counts[-2] += r.value(QStringLiteral("collect")).toLongLong();
            counts[-3] += r.value(QStringLiteral("alive")).toLongLong();
        }
        bool okType = false;
        bool okTotal = false;
        const qint64 type = r.value(QStringLiteral("type")).toString().toLongLong(&okType);
        const qint64 total = r.value(QStringLiteral("total")).toString().toLongLong(&okTotal);
        if (!okType || !okTotal) {
            LogUtils::e("countNoteAllType: a row does not parse " + r.toString());
            return std::nullopt;
        }
        counts[type] += total;
    }
    NoteCountModel m;
    m.videoCount = getWithIframeVideoCount(f, userId);
    m.voiceCount = getWithIframeVideoCount(f, userId, {"voice", "audio"});
    fillTypeCounts(m, counts);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() != -1 && it.key() != -2 && it.key() != -3) {
            m.noteTotal += it.value();
        }
    }
    m.todoCount = counts.value(-1);
    m.collectCount = counts.value(-2);
    m.totalCount = counts.value(-3);
    return m;
}

}  // namespace vorlen::db
