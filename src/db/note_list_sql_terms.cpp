#include "db/note_list_sql_terms.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>

#include "db/db_manager.h"
#include "db/note_search_grams.h"
#include "db/sql_util.h"
#include "db/sqlite_connection.h"
#include "foundation/local_log.h"

namespace vorlen::db::note_list_sql {

// The connection this thread's statements go to when a reader routes them (see ReadingOn).
thread_local SQLite::Database* tReader = nullptr;

// A select of this helper: on the store's connection, or on the reader's on its worker thread.
Rows selectRows(const QString& statement, const QVariantList& values) {
    if (!tReader) {
        return DBManager::instance().selectSql(statement, values);
    }
    return selectRowsOrFail(statement, values).value_or(Rows{});
}

std::optional<Rows> selectRowsOrFail(const QString& statement, const QVariantList& values) {
    if (!tReader) {
        return DBManager::instance().select(statement, values);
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
        return std::nullopt;
    }
}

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

// The forms a short word takes among the index's case-folded trigrams.
QStringList shortWordForms(const QString& word) {
    QStringList forms{word, word.toLower(), word.toCaseFolded()};
    forms.removeDuplicates();
    return forms;
}

bool searchIndexReady() {
    // While the index is being filled it lacks rows: the search reads the rows themselves.
    const Rows rows = selectRows(
        QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master WHERE name IN ('note_search_index', "
                       "'note_search_terms', 'note_search_ai', 'note_search_ad', 'note_search_au')) AS n, "
                       "(SELECT count(*) FROM note_search_fill WHERE filled_to < fill_to) AS waiting"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("n")).toInt() == 5 &&
           rows.first().value(QStringLiteral("waiting")).toInt() == 0;
}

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

}  // namespace vorlen::db::note_list_sql
