#pragma once

// The pieces of the note list's statements that its list, search and count files share: the
// select that follows a reader's connection, the base conditions, and the terms of search words,
// tags, types and links. The statements themselves are built in note_list_queries.cpp; the
// counts in note_list_counts.cpp.

#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace SQLite {
class Database;
}

namespace vorlen::db::note_list_sql {

/// The connection this thread's statements go to when a reader routes them (see ReadingOn).
extern thread_local SQLite::Database* tReader;

inline const QString kBase =
    QStringLiteral("n1.userId = ? AND n1.status == 1 AND (n1.parent_id is NULL or n1.parent_id == '')");
inline const QString kListBase =
    QStringLiteral("n1.userId = ? AND n1.status == 1 AND (+n1.parent_id is NULL or +n1.parent_id == '')");
// A page of a few candidates reads them by row id: without statistics the planner would rather walk
// every note of the user through an index led by the user and test each row against them.
inline const QString kCandidateListBase =
    QStringLiteral("+n1.userId = ? AND +n1.status == 1 AND (+n1.parent_id is NULL or +n1.parent_id == '')");
inline const QString kCountSelection = QStringLiteral("SELECT COUNT(DISTINCT n1.unique_id) AS total");
inline const QString kVault = QStringLiteral(" AND n1.is_vault == 1");
inline const QString kNoVault = QStringLiteral(" AND (n1.is_vault is NULL or n1.is_vault == 0)");

constexpr int kDenseRows = 5000;
// An exact count reads every row anyway when a word is common; up to about a sixth of the store's
// rows, looking its candidates up by row id is the cheaper way (measured on generated notes).
constexpr qint64 kCountShareOfRows = 6;
// Up to this many candidates a one-word page reads them all; beyond, it walks the time order.
constexpr qint64 kDriveRows = 250;

/// A select of this helper: on the store's connection, or on the reader's on its worker thread.
[[nodiscard]] Rows selectRows(const QString& statement, const QVariantList& values = {});
/// The same, with nothing when the statement fails (logged), not an empty result.
[[nodiscard]] std::optional<Rows> selectRowsOrFail(const QString& statement, const QVariantList& values = {});

/// The count's conditions as the in-memory index reads them; nothing for those it does not hold.
[[nodiscard]] std::optional<NoteSearchGrams::Query> gramQuery(const NoteListFilter& f, const QString& userId);

[[nodiscard]] QString escapeLike(const QString& text);

/// The test that n2 is a live append record of the note n1. Statistics of a store where no note has
/// append records (what ANALYZE or PRAGMA optimize write) say every row shares one parent value;
/// taken at their word, the planner reads the whole table for each note tested. likelihood() states
/// what holds of any note (few records, if any), and the unary "+" keeps the (userId, status)
/// indexes, which hold every note of the user, out of the choice: the look-up goes through the
/// parent index whatever the statistics say.
[[nodiscard]] QString recordsOfNote();

/// The match of one search word: the note or one of its append records holds the word in its
/// text or in an attachment's name.
[[nodiscard]] QString wordTerm();

[[nodiscard]] QVariantList wordValues(const QString& word);

[[nodiscard]] bool hasAsciiLetter(const QString& word);

/// A count's test of one word on the rows of `table`: the same rows as the list's term. LIKE folds
/// ASCII letters only, so a word without any is found by instr, which skips LIKE's matching at
/// every character of the note's text.
[[nodiscard]] QString countTextTest(const QString& table, const QString& word, QVariantList& values);

/// A count's term of one word: the list's term, with the append records that hold the word read
/// once for the whole statement rather than once per note. A note with an empty unique id would
/// meet top-level notes with an empty parent id there, so it keeps the per-note look-up.
/// `records` (with its values) narrows the append records read to the candidates of the search, as
/// the notes are: a record holding a word is always among them.
[[nodiscard]] QString countWordTerm(const QString& word, const QString& userId, QVariantList& values,
                                    const QString& records, const QVariantList& recordValues);

/// The append records are found by their parent (its index, see recordsOfNote); the cross join keeps
/// them outermost, so that the tag's rows are never read for each note asked about.
[[nodiscard]] QString tagTerm(int count);

[[nodiscard]] bool isPair(const QStringList& types, const char* a, const char* b);

/// The link patterns are constants; counts write them into the statement so that the planner
/// can answer them from the expressions of idx_note_type_counts.
[[nodiscard]] QString linkPattern(const QString& pattern, bool inlined, QVariantList& values);

/// linkHalf 1 keeps only the type test of a video or voice filter, 2 only its link test: the two
/// halves of a count read through their own indexes.
void appendTypeCondition(const QStringList& blockTypes, QString& where, QVariantList& values,
                         bool inlinePatterns, int linkHalf);

[[nodiscard]] QStringList searchWords(const QString& text);

/// The forms a short word takes among the index's case-folded trigrams.
[[nodiscard]] QStringList shortWordForms(const QString& word);

[[nodiscard]] bool searchIndexReady();

}  // namespace vorlen::db::note_list_sql

namespace vorlen::db {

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
    // The candidates are the notes the words find, as the in-memory index read them: a list's rows
    // need no test of their texts (the longest part of a page whose notes are long).
    bool exact = false;
    // With `exact` and one word: the page's rows in the list's order, as the in-memory index ordered
    // them (read by id alone).
    std::optional<std::vector<qint64>> pageRows;
};

}  // namespace vorlen::db
