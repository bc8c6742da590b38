#include "db/note_list_action_helper.h"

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

namespace {

// The connection this thread's statements go to when a reader routes them (see ReadingOn).
thread_local SQLite::Database* tReader = nullptr;

// A select of this helper: on the store's connection, or on the reader's on its worker thread.
Rows selectRows(const QString& statement, const QVariantList& values = {}) {
    if (!tReader) {
        return DBManager::instance().selectSql(statement, values);
    }
    try {
        SQLite::Statement query(*tReader, statement.toStdString());
        sql::bindAll(query, values);
        const sql::ResultColumns columns = sql::resultColumns(query);
        Rows rows;
        while (query.executeStep()) {
            rows.append(sql::readRow(query, columns));
        }
        return rows;
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("多操作失败：") + QString::fromUtf8(e.what()));
        return {};
    }
}

const QString kBase =
    QStringLiteral("n1.userId = ? AND n1.status == 1 AND (n1.parent_id is NULL or n1.parent_id == '')");
const QString kListBase =
    QStringLiteral("n1.userId = ? AND n1.status == 1 AND (+n1.parent_id is NULL or +n1.parent_id == '')");
const QString kCountSelection = QStringLiteral("SELECT COUNT(DISTINCT n1.unique_id) AS total");
const QString kVault = QStringLiteral(" AND n1.is_vault == 1");
const QString kNoVault = QStringLiteral(" AND (n1.is_vault is NULL or n1.is_vault == 0)");

QString escapeLike(const QString& text) {
    QString out = text;
    out.replace('\\', QStringLiteral("\\\\"))
        .replace('%', QStringLiteral("\\%"))
        .replace('_', QStringLiteral("\\_"));
    return out;
}

// The test that n2 is a live append record of the note n1. Statistics of a store where no note has
// append records (what ANALYZE or PRAGMA optimize write) say every row shares one parent value;
// taken at their word, the planner reads the whole table for each note tested. likelihood() states
// what holds of any note (few records, if any), and the unary "+" keeps the (userId, status)
// indexes, which hold every note of the user, out of the choice: the look-up goes through the
// parent index whatever the statistics say.
QString recordsOfNote() {
    return QStringLiteral(
        "likelihood(n2.parent_id = n1.unique_id, 0.000001) AND +n2.status == 1 AND +n2.userId = n1.userId");
}

// The match of one search word: the note or one of its append records holds the word in its
// text or in an attachment's name.
QString wordTerm() {
    return QStringLiteral(
               "(n1.searchStr LIKE ? ESCAPE '\\' OR n1.attachment LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 "
               "FROM "
               "TABLE_NOTE_LIST n2 WHERE ") +
           recordsOfNote() + " AND (n2.searchStr LIKE ? ESCAPE '\\' OR n2.attachment LIKE ? ESCAPE '\\')))";
}

QVariantList wordValues(const QString& word) {
    const QString text = QStringLiteral("%") + escapeLike(word) + "%";
    const QString name = QStringLiteral("%\"name\":\"%") + escapeLike(word) + "%\"%";
    return {text, name, text, name};
}

bool hasAsciiLetter(const QString& word) {
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
}

// A count's test of one word on the rows of `table`: the same rows as the list's term. LIKE folds
// ASCII letters only, so a word without any is found by instr, which skips LIKE's matching at
// every character of the note's text.
QString countTextTest(const QString& table, const QString& word, QVariantList& values) {
    if (hasAsciiLetter(word)) {
        values.append(QStringLiteral("%") + escapeLike(word) + "%");
        return table + QStringLiteral(".searchStr LIKE ? ESCAPE '\\'");
    }
    values.append(word);
    return QStringLiteral("instr(%1.searchStr, ?) > 0").arg(table);
}

// A count's term of one word: the list's term, with the append records that hold the word read
// once for the whole statement rather than once per note. A note with an empty unique id would
// meet top-level notes with an empty parent id there, so it keeps the per-note look-up.
// `records` (with its values) narrows the append records read to the candidates of the search, as
// the notes are: a record holding a word is always among them.
QString countWordTerm(const QString& word, const QString& userId, QVariantList& values,
                      const QString& records, const QVariantList& recordValues) {
    const QString name = QStringLiteral("%\"name\":\"%") + escapeLike(word) + "%\"%";
    QString term = QStringLiteral("(") + countTextTest(QStringLiteral("n1"), word, values) +
                   " OR n1.attachment LIKE ? ESCAPE '\\' OR n1.unique_id IN (SELECT n2.parent_id FROM "
                   "TABLE_NOTE_LIST n2 WHERE n2.userId = ? AND n2.status == 1 AND n2.parent_id > ''" +
                   (records.isEmpty() ? QString() : QStringLiteral(" AND ") + records) + " AND (";
    values.append(name);
    values.append(userId);
    values.append(recordValues);
    term += countTextTest(QStringLiteral("n2"), word, values) +
            " OR n2.attachment LIKE ? ESCAPE '\\')) OR (n1.unique_id == '' AND EXISTS (SELECT 1 FROM "
            "TABLE_NOTE_LIST n2 WHERE " +
            recordsOfNote() + " AND (n2.searchStr LIKE ? ESCAPE '\\' OR n2.attachment LIKE ? ESCAPE '\\'))))";
    values.append(name);
    values.append(QStringLiteral("%") + escapeLike(word) + "%");
    values.append(name);
    return term;
}

// The append records are found by their parent (its index, see recordsOfNote); the cross join keeps
// them outermost, so that the tag's rows are never read for each note asked about.
QString tagTerm(int count) {
    const QString in =
        count == 1 ? QStringLiteral("= ?") : QStringLiteral("IN (%1)").arg(sql::placeholders(count));
    return (QStringLiteral(
                " AND (EXISTS (SELECT 1 FROM TABLE_BLOCK_TAG t1 WHERE t1.unique_id = n1.unique_id AND "
                "t1.name "
                "%1) "
                "OR EXISTS (SELECT 1 FROM TABLE_NOTE_LIST n2 CROSS JOIN TABLE_BLOCK_TAG t2 ON t2.unique_id = "
                "n2.unique_id WHERE ") +
            recordsOfNote() + QStringLiteral(" AND t2.name %1))"))
        .arg(in);
}

bool isPair(const QStringList& types, const char* a, const char* b) {
    return types.size() == 2 && ((types[0] == QLatin1String(a) && types[1] == QLatin1String(b)) ||
                                 (types[0] == QLatin1String(b) && types[1] == QLatin1String(a)));
}

// The link patterns are constants; counts write them into the statement so that the planner
// can answer them from the expressions of idx_note_type_counts.
QString linkPattern(const QString& pattern, bool inlined, QVariantList& values) {
    if (inlined) {
        return QStringLiteral("'") + pattern + "'";
    }
    values.append(pattern);
    return QStringLiteral("?");
}

// linkHalf 1 keeps only the type test of a video or voice filter, 2 only its link test: the two
// halves of a count read through their own indexes.
void appendTypeCondition(const QStringList& blockTypes, QString& where, QVariantList& values,
                         bool inlinePatterns, int linkHalf) {
    QStringList list = blockTypes;
    list.removeOne(QStringLiteral("all"));
    list.removeOne(QStringLiteral("ALL"));
    if (list.isEmpty()) {
        return;
    }
    for (const QString& t : list) {
        bool ok = false;
        const int n = t.toInt(&ok);
        values.append(QString::number(ok ? n : NoteListActionHelper::blockTypeCode(t)));
    }
    const QString in = QStringLiteral("n1.type in (%1)").arg(sql::placeholders(list.size()));
    if (isPair(blockTypes, "textAndImage", "image")) {
        where += " AND " + in + " AND (n1.attachment not like " +
                 linkPattern(QStringLiteral("%\"is_iframe\":1%"), inlinePatterns, values) +
                 " or n1.attachment is NULL)";
    } else if (linkHalf != 0 &&
               (isPair(blockTypes, "video", "textAndVideo") || isPair(blockTypes, "voice", "audio"))) {
        const bool video = isPair(blockTypes, "video", "textAndVideo");
        where += linkHalf == 1
                     ? " AND " + in
                     : QStringLiteral(" AND n1.attachment like '%\"source_type\":%1%'").arg(video ? 4 : 3);
        if (linkHalf == 2) {
            values.resize(values.size() - list.size());
        }
    } else if (isPair(blockTypes, "video", "textAndVideo")) {
        where += " AND (" + in + " OR n1.attachment like " +
                 linkPattern(QStringLiteral("%\"source_type\":4%"), inlinePatterns, values) + ")";
    } else if (isPair(blockTypes, "voice", "audio")) {
        where += " AND (" + in + " OR n1.attachment like " +
                 linkPattern(QStringLiteral("%\"source_type\":3%"), inlinePatterns, values) + ")";
    } else {
        where += " AND " + in;
    }
}

QStringList searchWords(const QString& text) {
    QStringList words;
    for (const QString& w : text.split(QLatin1Char(' '))) {
        if (words.size() == NoteListActionHelper::kMaxSearchWords) {
            break;
        }
        if (!w.isEmpty()) {
            words.append(w);
        }
    }
    return words;
}

constexpr int kDenseRows = 5000;
// An exact count reads every row anyway when a word is common; up to about a sixth of the store's
// rows, looking its candidates up by row id is the cheaper way (measured on generated notes).
constexpr qint64 kCountShareOfRows = 6;
// Up to this many candidates a one-word page reads them all; beyond, it walks the time order.
constexpr qint64 kDriveRows = 250;

// The forms a short word takes among the index's case-folded trigrams.
QStringList shortWordForms(const QString& word) {
    QStringList forms{word, word.toLower(), word.toCaseFolded()};
    forms.removeDuplicates();
    return forms;
}

bool searchIndexReady() {
    const Rows rows = selectRows(
        QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name IN ('note_search_index', "
                       "'note_search_terms', 'note_search_ai', 'note_search_ad', 'note_search_au')"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("n")).toInt() == 5;
}

}  // namespace

/// How a search reads the store: every row (the plain statement), only the rows the trigram index
/// names as candidates, or, for one word found in very many notes, the time order walked until the
/// page is full.
struct NoteListActionHelper::SearchPlan {
    enum class Kind { Plain, Candidates, OneCommonWord };
    Kind kind = Kind::Plain;
    QString candidates;        // "n1.auto_id IN (...)" for Candidates
    qint64 candidateRows = 0;  // the rows the index named, before adding the notes of append records
    QVariantList values;
    QStringList excludedWords;  // rows matching these are left out (a later word's share of a page)
};

NoteListActionHelper::SearchPlan NoteListActionHelper::planSearch(const QString& searchText, bool forCount) {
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
        const Rows dense =
            selectRows(QStringLiteral("SELECT count(*) AS n FROM (%1 LIMIT %2)").arg(rows).arg(denseRows + 1),
                       rowValues);
        if (dense.isEmpty()) {
            return {};
        }
        // A count's larger share holds for all its words together: their candidates add up.
        const qint64 room =
            forCount ? std::max<qint64>(kDenseRows, denseRows - plan.candidateRows) : qint64(kDenseRows);
        if (dense.first().value(QStringLiteral("n")).toLongLong() > room) {
            // Found in very many rows: a page fills within few rows of the time order.
            if (words.size() == 1) {
                plan.kind = SearchPlan::Kind::OneCommonWord;
            }
            return plan;
        }
        plan.candidateRows += dense.first().value(QStringLiteral("n")).toLongLong();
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
    QString where = mode == Mode::List || inlinePatterns ? kListBase : kBase;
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
    const QStringList words = searchWords(f.searchText);
    if (!words.isEmpty()) {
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
    if (!words.isEmpty() && plan.kind == SearchPlan::Kind::Candidates) {
        // Past a few hundred candidates a page is found sooner by walking the time order and
        // testing each row's id against them (the unary plus) than by reading them all and sorting.
        const bool walk = mode == Mode::List && words.size() == 1 && plan.candidateRows > kDriveRows;
        where += (walk ? QStringLiteral(" AND +") : QStringLiteral(" AND ")) + plan.candidates;
        v.append(plan.values);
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

QList<NoteListItem> NoteListActionHelper::queryNoteList(const NoteListFilter& filter) {
    const QString userId = DbCurrentUser::currentUserId();
    const SearchPlan plan = planSearch(filter.searchText);
    const QStringList words = searchWords(filter.searchText);
    if (plan.kind == SearchPlan::Kind::Plain && words.size() > 1 && filter.pageSize && *filter.pageSize > 0 &&
        searchIndexReady()) {
        return attachAppends(rankedPage(filter, words, userId));
    }
    const NoteListSql q = buildSql(filter, Mode::List, userId, plan, false);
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

NoteListSql NoteListActionHelper::countNoteListSql(const NoteListFilter& filter) {
    return buildSql(filter, Mode::Count, DbCurrentUser::currentUserId(), planSearch(filter.searchText, true),
                    true);
}

namespace {

// The count's conditions as the in-memory index reads them; nothing for those it does not hold.
std::optional<NoteSearchGrams::Query> gramQuery(const NoteListFilter& f, const QString& userId) {
    if ((f.tagName && !f.tagName->isEmpty()) || (f.tagNames && !f.tagNames->isEmpty()) || f.isNoTag ||
        f.isNoFolder || (f.startTime > 0 && f.endTime > 0)) {
        return std::nullopt;
    }
    NoteSearchGrams::Query q;
    for (const QString& w : searchWords(f.searchText)) {
        q.words.append(w.toUtf8());
    }
    if (!NoteSearchGrams::holdsWords(q)) {
        return std::nullopt;
    }
    q.userId = userId.toUtf8();
    // The type condition as appendTypeCondition writes it for a count.
    QStringList list = f.blockTypes;
    list.removeOne(QStringLiteral("all"));
    list.removeOne(QStringLiteral("ALL"));
    for (const QString& t : list) {
        bool ok = false;
        const int n = t.toInt(&ok);
        q.typeCodes.push_back(ok ? n : NoteListActionHelper::blockTypeCode(t));
    }
    if (!list.isEmpty()) {
        if (isPair(f.blockTypes, "textAndImage", "image")) {
            q.pair = NoteSearchGrams::Query::Pair::ImageWithoutFrame;
        } else if (isPair(f.blockTypes, "video", "textAndVideo")) {
            q.pair = NoteSearchGrams::Query::Pair::VideoOrLink;
        } else if (isPair(f.blockTypes, "voice", "audio")) {
            q.pair = NoteSearchGrams::Query::Pair::VoiceOrLink;
        }
    }
    if (f.folderId > 0) {
        q.folderId = f.folderId;
    }
    q.todo = f.isTodo;
    q.collect = f.isCollect;
    q.unarchived = f.is_archive;
    q.vault = f.isSafetyBox;
    return q;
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
    auto c = [&](const char* name) { return types.value(blockTypeCode(QString::fromLatin1(name)), 0); };
    m.textCount = c("text");
    m.imageCount = c("image") + c("textAndImage") + c("video") + c("textAndVideo") + c("voice") + c("audio") +
                   c("textAndAudio") - m.videoCount - m.voiceCount;
    m.fileCount = c("file");
    m.locationCount = c("location");
    m.longNote = c("longNote");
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
    auto c = [&](const char* name) { return counts.value(blockTypeCode(QString::fromLatin1(name)), 0); };
    NoteCountModel m;
    m.videoCount = getWithIframeVideoCount(f, userId);
    m.voiceCount = getWithIframeVideoCount(f, userId, {"voice", "audio"});
    m.textCount = c("text");
    m.imageCount = c("image") + c("textAndImage") + c("video") + c("textAndVideo") + c("voice") + c("audio") +
                   c("textAndAudio") - m.videoCount - m.voiceCount;
    m.fileCount = c("file");
    m.locationCount = c("location");
    m.longNote = c("longNote");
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
