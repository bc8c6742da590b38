// The note list's statements and pages: the search plan, the list and ranked pages, and the
// look-ups by ids, by unique id and of append records.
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

namespace {

// The candidates each word's read of the index found, kept while one page is planned: its plans
// read the same words again.
thread_local QHash<QString, qint64>* tProbed = nullptr;

struct ProbedWhile final {
    explicit ProbedWhile(QHash<QString, qint64>& probed) : before(tProbed) { tProbed = &probed; }
    ~ProbedWhile() { tProbed = before; }
    ProbedWhile(const ProbedWhile&) = delete;
    ProbedWhile& operator=(const ProbedWhile&) = delete;
    QHash<QString, qint64>* before;
};

// The rows holding a word by the in-memory index of the UI thread's store, when it keeps the word:
// a common word needs no read of the trigram index to be known as common.
std::optional<qint64> commonWordRows(const QString& word) {
    if (tReader) {
        return std::nullopt;  // the index is the UI thread's
    }
    const NoteSearchGrams* grams = searchGramsOf(DBManager::instance());
    return grams ? grams->rowsHolding(word.toUtf8()) : std::nullopt;
}

}  // namespace

// A page of a search whose notes the in-memory index finds, when few rows hold its words: their row
// ids stand in the statement, which reads neither the trigram index nor every candidate's row (to
// learn the note of an append record) again, nor tests the texts of the rows it lists (the index
// found them as LIKE reads them). Nothing when the index cannot say; a plan of one common word when
// a word is in more rows than a page reads by id.
std::optional<NoteListActionHelper::SearchPlan> NoteListActionHelper::planInMemory(const NoteListFilter& f,
                                                                                   const QString& userId,
                                                                                   const QStringList& words) {
    using Plan = SearchPlan;
    auto& store = DBManager::instance();
    if (tReader || words.isEmpty() || store.connection().inTransaction()) {
        return std::nullopt;
    }
    SQLite::Database* db = store.myDB();
    NoteSearchGrams* grams = searchGramsOf(store);
    const auto q = gramQuery(f, userId);
    if (!db || !grams || !q || !searchIndexReady()) {
        return std::nullopt;
    }
    const NoteSearchGrams::Notes found = grams->notes(*db, *q, kDenseRows);
    if (found.found == NoteSearchGrams::Found::TooMany && words.size() == 1) {
        Plan plan;
        plan.kind = Plan::Kind::OneCommonWord;
        return plan;
    }
    if (found.found == NoteSearchGrams::Found::TooMany && tProbed && found.tooManyWord >= 0 &&
        found.tooManyWord < words.size()) {
        // That word alone is in more rows than a page reads by id: the plan of the words' shares need
        // not read them again to learn it.
        tProbed->insert(words[found.tooManyWord] + QLatin1Char('\n') + QString::number(kDenseRows),
                        kDenseRows + 1);
    }
    if (found.found != NoteSearchGrams::Found::Notes) {
        return std::nullopt;
    }
    Plan plan;
    plan.kind = Plan::Kind::Candidates;
    plan.exact = true;
    plan.candidateRows = qint64(found.rows.size());
    // Row ids the index holds, written as numbers: nothing of the search text enters the statement.
    QString ids;
    ids.reserve(qsizetype(found.rows.size()) * 8);
    for (const qint64 row : found.rows) {
        if (!ids.isEmpty()) {
            ids += QLatin1Char(',');
        }
        ids += QString::number(row);
    }
    plan.candidates = QStringLiteral("n1.auto_id IN (%1)").arg(ids);
    if (words.size() == 1 && f.pageSize && *f.pageSize > 0) {
        // One word ranks every note alike: the page is the newest of them, known without a walk of
        // the time order (which reads each row it passes).
        plan.pageRows = grams->newestFirst(found.rows, f.isUpDateSorting,
                                           qint64(std::max(f.page, 1) - 1) * *f.pageSize, *f.pageSize);
    }
    return plan;
}

NoteListActionHelper::SearchPlan NoteListActionHelper::planSearch(const QString& searchText, bool forCount) {
    QHash<QString, qint64>* probed = tProbed;
    SearchPlan plan;
    const QStringList words = searchWords(searchText);
    if (words.isEmpty() || !searchIndexReady()) {
        return plan;
    }
    qint64 denseRows = kDenseRows;
    if (forCount) {
        // The highest row id stands for the store's size: it only steers the plan, never a result.
        const Rows top = selectRows(QStringLiteral("SELECT max(auto_id) AS n FROM TABLE_NOTE_LIST"));
        const qint64 rows = top.isEmpty() ? 0 : top.first().value(QStringLiteral("n")).toLongLong();
        denseRows = std::max<qint64>(denseRows, rows / kCountShareOfRows);
    }
    QStringList parts;
    QVariantList values;
    for (const QString& w : words) {
        QString rows;
        QVariantList rowValues;
        if (w.toUcs4().size() >= 3) {
            // A quoted phrase of the trigram tokenizer matches the word anywhere, case-folded.
            rows =
                QStringLiteral("SELECT rowid AS id FROM note_search_index WHERE note_search_index MATCH ?");
            rowValues.append(QStringLiteral("\"") + QString(w).replace('"', QStringLiteral("\"\"")) + "\"");
        } else {
            // A word of one or two characters starts a trigram wherever it occurs (the text is padded).
            QStringList ranges;
            for (const QString& form : shortWordForms(w)) {
                const auto end = searchTermPrefixEnd(form);
                if (!end) {
                    return {};
                }
                ranges.append(QStringLiteral("(term >= ? AND term < ?)"));
                rowValues.append(form);
                rowValues.append(*end);
            }
            rows = QStringLiteral("SELECT DISTINCT doc AS id FROM note_search_terms WHERE ") +
                   ranges.join(QStringLiteral(" OR "));
        }
        // A count's larger share holds for all its words together: their candidates add up.
        const qint64 room =
            forCount ? std::max<qint64>(kDenseRows, denseRows - plan.candidateRows) : qint64(kDenseRows);
        const QString probeKey = w + QLatin1Char('\n') + QString::number(denseRows);
        qint64 candidates = 0;
        if (const auto common = commonWordRows(w); common && *common > room) {
            candidates = *common;
        } else if (probed && probed->contains(probeKey)) {
            candidates = probed->value(probeKey);
        } else {
            const Rows dense = selectRows(
                QStringLiteral("SELECT count(*) AS n FROM (%1 LIMIT %2)").arg(rows).arg(denseRows + 1),
                rowValues);
            if (dense.isEmpty()) {
                return {};
            }
            candidates = dense.first().value(QStringLiteral("n")).toLongLong();
            if (probed) {
                probed->insert(probeKey, candidates);
            }
        }
        if (candidates > room) {
            // Found in very many rows: a page fills within few rows of the time order.
            if (words.size() == 1) {
                plan.kind = SearchPlan::Kind::OneCommonWord;
            }
            return plan;
        }
        plan.candidateRows += candidates;
        parts.append(rows);
        values.append(rowValues);
    }
    // A note is a candidate through its own row or through one of its append records. The cross
    // join keeps the candidates outermost: left to choose, the planner may read every row's parent
    // instead of looking up the few candidates.
    plan.kind = SearchPlan::Kind::Candidates;
    plan.candidates =
        QStringLiteral(
            "n1.auto_id IN (WITH c(id) AS (%1) SELECT id FROM c UNION SELECT p.auto_id FROM c "
            "CROSS JOIN TABLE_NOTE_LIST a ON a.auto_id = c.id JOIN TABLE_NOTE_LIST p ON p.unique_id = "
            "a.parent_id)")
            .arg(parts.join(QStringLiteral(" UNION ")));
    plan.values = values;
    return plan;
}

NoteListActionHelper::ReadingOn::ReadingOn(SQLite::Database& connection) : _before(tReader) {
    tReader = &connection;
}

NoteListActionHelper::ReadingOn::~ReadingOn() {
    tReader = _before;
}

NoteListActionHelper& NoteListActionHelper::instance() {
    static NoteListActionHelper helper;
    return helper;
}

int NoteListActionHelper::blockTypeCode(const QString& name) {
    return UICons::getBlockTypeInt(name);
}

NoteListSql NoteListActionHelper::makeUpNoteListSql(const NoteListFilter& f, Mode mode,
                                                    const QString& userId) {
    return buildSql(f, mode, userId, SearchPlan{}, false);
}

NoteListSql NoteListActionHelper::buildSql(const NoteListFilter& f, Mode mode, const QString& userId,
                                           const SearchPlan& plan, bool inlinePatterns, int linkHalf,
                                           bool perNoteWords) {
    NoteListSql out;
    QVariantList& v = out.values;
    // A page walks the list-order index backwards and stops after its rows; the unary plus
    // keeps the planner from sorting the whole list through the parent index instead.
    // Past a few hundred candidates a page is found sooner by walking the time order and testing
    // each row's id against them (the unary plus) than by reading them all and sorting.
    const bool candidates = !searchWords(f.searchText).isEmpty() && plan.kind == SearchPlan::Kind::Candidates;
    const bool walk = candidates && mode == Mode::List && searchWords(f.searchText).size() == 1 &&
                      plan.candidateRows > kDriveRows;
    QString where = mode == Mode::List && candidates && !walk ? kCandidateListBase
                    : mode == Mode::List || inlinePatterns    ? kListBase
                                                              : kBase;
    v.append(userId);
    if (f.folderId > 0) {
        where += QStringLiteral(" AND n1.folder_id == ?");
        v.append(f.folderId);
    }
    if (mode != Mode::CountAllType) {
        appendTypeCondition(f.blockTypes, where, v, inlinePatterns, linkHalf);
    }
    if (f.isTodo) {
        where += QStringLiteral(" AND n1.is_todo == 1");
    }
    if (f.isCollect) {
        where += QStringLiteral(" AND n1.is_collect == 1");
    }
    if (f.is_archive) {
        where += QStringLiteral(" AND n1.is_archive == 0");
    }
    where += f.isSafetyBox ? kVault : kNoVault;
    if (candidates) {
        // Before the words: a row of the time order that is no candidate is passed over without
        // matching its text.
        where += (walk ? QStringLiteral(" AND +") : QStringLiteral(" AND ")) + plan.candidates;
        v.append(plan.values);
    }
    const QStringList words = searchWords(f.searchText);
    if (!words.isEmpty() && !(plan.exact && mode == Mode::List)) {
        QStringList terms;
        // The candidates' statement names the notes' rows as n1; the records' copy names them n2.
        // Past a few thousand candidates, reading them a second time costs more than the records.
        const bool narrowed = plan.kind == SearchPlan::Kind::Candidates && plan.candidateRows <= kDenseRows;
        const QString records = narrowed ? QStringLiteral("n2") + plan.candidates.mid(2) : QString();
        for (const QString& w : words) {
            if (inlinePatterns && !perNoteWords) {
                terms.append(countWordTerm(w, userId, v, records, narrowed ? plan.values : QVariantList{}));
            } else {
                terms.append(wordTerm());
                v.append(wordValues(w));
            }
        }
        where += QStringLiteral(" AND ( ") + terms.join(QStringLiteral(" OR ")) + " )";
    }
    if (f.tagName && !f.tagName->isEmpty()) {
        where += tagTerm(1);
        v.append(*f.tagName);
        v.append(*f.tagName);
    } else if (f.tagNames && !f.tagNames->isEmpty()) {
        where += tagTerm(int(f.tagNames->size()));
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& n : *f.tagNames) {
                v.append(n);
            }
        }
    }
    if (f.isNoTag) {
        where += QStringLiteral(
            " AND NOT EXISTS (SELECT 1 FROM TABLE_BLOCK_TAG t0 WHERE t0.unique_id = n1.unique_id)");
    }
    if (f.isNoFolder) {
        where += QStringLiteral(" AND ( n1.folder_id is NULL OR n1.folder_id == 0)");
    }
    if (f.startTime > 0 && f.endTime > 0) {
        where += QStringLiteral(" AND ( n1.create_time >= ? AND n1.create_time <= ? )");
        v.append(f.startTime);
        v.append(f.endTime);
    }
    if (!plan.excludedWords.isEmpty()) {
        QStringList terms;
        for (const QString& w : plan.excludedWords) {
            terms.append(wordTerm());
            v.append(wordValues(w));
        }
        // A term over NULL columns is NULL, which the rank's CASE takes as no match.
        where += QStringLiteral(" AND NOT coalesce(( ") + terms.join(QStringLiteral(" OR ")) + " ), 0)";
    }
    if (mode == Mode::CountAllType) {
        out.sql = QStringLiteral(
                      "SELECT n1.type AS type,COUNT(DISTINCT n1.unique_id) AS total FROM TABLE_NOTE_LIST n1 "
                      "WHERE ") +
                  where + " GROUP BY n1.type";
        const QString extra = kBase + " AND n1.is_archive == 0" + (f.isSafetyBox ? kVault : kNoVault);
        const QList<QPair<QString, QString>> more = {
            {"-1", " AND n1.is_todo == 1"}, {"-2", " AND n1.is_collect == 1"}, {"-3", ""}};
        for (const auto& [type, cond] : more) {
            out.sql += QStringLiteral(
                           " UNION ALL SELECT '%1' AS type,COUNT(*) AS total FROM TABLE_NOTE_LIST n1 WHERE ")
                           .arg(type) +
                       extra + cond;
            v.append(userId);
        }
        return out;
    }
    if (mode == Mode::Count && linkHalf != 0) {
        out.sql = QStringLiteral("SELECT n1.unique_id AS unique_id FROM TABLE_NOTE_LIST n1 WHERE ") + where;
        return out;
    }
    if (mode == Mode::Count) {
        out.sql = kCountSelection + " FROM TABLE_NOTE_LIST n1 WHERE " + where;
        return out;
    }
    const QString timeOrder =
        f.isUpDateSorting ? QStringLiteral("n1.update_time DESC") : "n1.create_time DESC";
    QString order;
    if (words.size() == 1 && plan.kind != SearchPlan::Kind::Plain) {
        // Every row found matches the one word, so its rank is the same for all (the plain
        // statement keeps its rank, as written).
        order = QStringLiteral(" ORDER BY ") + timeOrder + ", n1.auto_id DESC";
    } else if (!words.isEmpty()) {
        order = QStringLiteral(" ORDER BY CASE");
        for (int i = 0; i < words.size(); ++i) {
            order += QStringLiteral(" WHEN %1 THEN %2").arg(wordTerm()).arg(i);
            v.append(wordValues(words[i]));
        }
        order += QStringLiteral(" ELSE %1 END, ").arg(words.size()) + timeOrder + ", n1.auto_id DESC";
    } else {
        order = QStringLiteral(" ORDER BY n1.is_top DESC, ") + timeOrder + ", n1.auto_id DESC";
    }
    out.sql = QStringLiteral("SELECT n1.* FROM TABLE_NOTE_LIST n1 WHERE ") + where + order;
    if (f.pageSize) {
        out.sql += QStringLiteral(" LIMIT ? OFFSET ?");
        v.append(*f.pageSize);
        v.append(qint64(std::max(f.page, 1) - 1) * *f.pageSize);
    }
    return out;
}

std::optional<ContentBean> NoteListActionHelper::toNote(const NoteListItem& item) {
    auto note = noteFromRow(item.row);
    if (!note.ok()) {
        return std::nullopt;
    }
    ContentBean out = std::move(note).value();
    out.appendRecords.reserve(item.appendRecords.size());
    for (const RowMap& r : item.appendRecords) {
        auto append = noteFromRow(r);
        if (append.ok()) {
            out.appendRecords.append(std::move(append).value());
        }
    }
    return out;
}

QList<NoteListItem> NoteListActionHelper::attachAppends(const Rows& rows) {
    QStringList ids;
    ids.reserve(rows.size());
    for (const RowMap& r : rows) {
        ids.append(r.value(QStringLiteral("unique_id")).toString());
    }
    const QHash<QString, Rows> appends = queryAppendRecords(ids);
    QList<NoteListItem> out;
    out.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        out.append({rows[i], appends.value(ids[i])});
    }
    return out;
}

namespace {

// The rows of these ids, in their order (an id no row has is left out).
Rows rowsById(const std::vector<qint64>& ids) {
    if (ids.empty()) {
        return {};
    }
    QStringList list;
    list.reserve(qsizetype(ids.size()));
    for (const qint64 id : ids) {
        list.append(QString::number(id));
    }
    QHash<qint64, RowMap> byId;
    for (RowMap& r : selectRows(QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE auto_id IN (%1)")
                                    .arg(list.join(QLatin1Char(','))))) {
        byId.insert(r.value(QStringLiteral("auto_id")).toLongLong(), std::move(r));
    }
    Rows rows;
    for (const qint64 id : ids) {
        if (const auto it = byId.constFind(id); it != byId.cend()) {
            rows.append(*it);
        }
    }
    return rows;
}

}  // namespace

QList<NoteListItem> NoteListActionHelper::queryNoteList(const NoteListFilter& filter) {
    const QString userId = DbCurrentUser::currentUserId();
    QHash<QString, qint64> probed;
    const ProbedWhile keep(probed);
    const QStringList words = searchWords(filter.searchText);
    const std::optional<SearchPlan> inMemory = planInMemory(filter, userId, words);
    if (inMemory && inMemory->kind == SearchPlan::Kind::Candidates && inMemory->candidateRows == 0) {
        return {};
    }
    if (inMemory && inMemory->pageRows) {
        return attachAppends(rowsById(*inMemory->pageRows));
    }
    const SearchPlan plan = inMemory ? *inMemory : planSearch(filter.searchText);
    if (plan.kind == SearchPlan::Kind::Plain && words.size() > 1 && filter.pageSize && *filter.pageSize > 0 &&
        searchIndexReady()) {
        return attachAppends(rankedPage(filter, words, userId));
    }
    NoteListSql q = buildSql(filter, Mode::List, userId, plan, false);
    const bool walked = words.size() == 1 && plan.candidateRows > kDriveRows;
    if (plan.exact && !walked && plan.candidateRows > filter.pageSize.value_or(0)) {
        // Every found note is read to order them: their ids first, then the page's rows alone, so
        // that the whole rows of long notes are not carried through the sort.
        const QString all = QStringLiteral("SELECT n1.* FROM");
        if (q.sql.startsWith(all)) {
            q.sql = QStringLiteral("SELECT n1.auto_id AS auto_id FROM") + q.sql.mid(all.size());
            QStringList ids;
            for (const RowMap& r : selectRows(q.sql, q.values)) {
                ids.append(QString::number(r.value(QStringLiteral("auto_id")).toLongLong()));
            }
            std::vector<qint64> rows;
            rows.reserve(size_t(ids.size()));
            for (const QString& id : ids) {
                rows.push_back(id.toLongLong());
            }
            return attachAppends(rowsById(rows));
        }
    }
    return attachAppends(selectRows(q.sql, q.values));
}

namespace {

// Folds what LIKE folds: ASCII letters only.
QString foldAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return out;
}

}  // namespace

Rows NoteListActionHelper::rankedPage(const NoteListFilter& filter, const QStringList& words,
                                      const QString& userId) {
    // Several words list the notes of the first word, then those of the second that the first did
    // not find, and so on, each share newest first: read the shares in turn until the page is full.
    const qint64 offset = qint64(std::max(filter.page, 1) - 1) * *filter.pageSize;
    const qint64 need = offset + *filter.pageSize;
    Rows taken;
    QStringList earlier;
    for (const QString& w : words) {
        const QString folded = foldAscii(w);
        // A word holding an earlier one finds nothing that one did not find first.
        const bool covered = std::any_of(earlier.cbegin(), earlier.cend(),
                                         [&](const QString& e) { return folded.contains(foldAscii(e)); });
        if (!covered) {
            NoteListFilter share = filter;
            share.searchText = w;
            share.page = 1;
            share.pageSize = int(need - taken.size());
            SearchPlan plan = planSearch(w);
            plan.excludedWords = earlier;
            const NoteListSql q = buildSql(share, Mode::List, userId, plan, false);
            taken.append(selectRows(q.sql, q.values));
            if (taken.size() >= need) {
                break;
            }
        }
        earlier.append(w);
    }
    return taken.mid(std::min<qint64>(offset, taken.size()));
}

QHash<QString, Rows> NoteListActionHelper::queryAppendRecords(const QStringList& parentIds) {
    QHash<QString, Rows> out;
    if (parentIds.isEmpty()) {
        return out;
    }
    QVariantList values{DbCurrentUser::currentUserId()};
    for (const QString& id : parentIds) {
        values.append(id);
    }
    // The parent index, a few rows, sorted after (see recordsOfNote): without statistics the planner
    // would walk every note of the user through the time index to skip the sort, and with those of a
    // store without append records it would read the whole table.
    const QString sqlText =
        QStringLiteral(
            "SELECT * FROM TABLE_NOTE_LIST WHERE +userId = ? AND +status == 1 AND likelihood(parent_id in "
            "(%1), 0.000001) ORDER BY +create_time DESC")
            .arg(sql::placeholders(parentIds.size()));
    for (const RowMap& r : selectRows(sqlText, values)) {
        const QString parent = r.value(QStringLiteral("parent_id")).toString();
        if (!parent.isEmpty()) {
            out[parent].append(r);
        }
    }
    return out;
}

QList<NoteListItem> NoteListActionHelper::queryNoteListByIds(const QStringList& ids, const ByIdsOptions& o) {
    if (ids.isEmpty()) {
        return {};
    }
    QVariantList values;
    for (const QString& id : ids) {
        values.append(id);
    }
    values.append(DbCurrentUser::currentUserId());
    QString sqlText = QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id IN (%1) AND +userId = ?")
                          .arg(sql::placeholders(ids.size()));
    if (!o.isCompleteDel) {
        sqlText += QStringLiteral(" AND status IS NOT -1");
    }
    if (!o.isRecycle) {
        sqlText += QStringLiteral(" AND status IS NOT 2");
    }
    if (!o.isArchive) {
        sqlText += QStringLiteral(" AND is_archive = 0");
    }
    if (o.isUpdateSort) {
        sqlText += *o.isUpdateSort ? QStringLiteral(" ORDER BY is_top DESC, update_time DESC")
                                   : QStringLiteral(" ORDER BY is_top DESC, create_time DESC");
    }
    LogUtils::i("根据笔记id查询列表sql：" + sqlText);
    const Rows rows = selectRows(sqlText, values);
    if (o.withAppend) {
        return attachAppends(rows);
    }
    QList<NoteListItem> out;
    for (const RowMap& r : rows) {
        out.append({r, {}});
    }
    return out;
}

std::optional<NoteListItem> NoteListActionHelper::findNoteByUniqueId(const QString& uniqueId,
                                                                     bool withAppend) {
    const Rows rows = selectRows(
        QStringLiteral(
            "SELECT * FROM TABLE_NOTE_LIST WHERE +userId = ? AND unique_id = ? ORDER BY create_time ASC"),
        {DbCurrentUser::currentUserId(), uniqueId});
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    NoteListItem item{rows.first(), {}};
    if (withAppend) {
        item.appendRecords = queryAppendRecords({uniqueId}).value(uniqueId);
    }
    return item;
}

}  // namespace vorlen::db
