#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

namespace vorlen::db {

class DBManager;
struct NoteListFilter;

/// The exact total of a search, kept in memory. For the characters found in more than a thirty-second
/// of the rows, the pairs in more than a sixth, the longer strings in more than a twelfth, and whole
/// words of letters and digits in more than a twenty-fourth (within a few MB; the words
/// whose count would otherwise read every row, or every row the trigram index names for them), a bit per row
/// says whether the row's text or an attachment name holds it, as LIKE reads them; any other word is looked
/// up in the store's trigram index, whose match is the row's own wherever the row holds nothing LIKE and the
/// index read apart (case beyond ASCII, a NUL, the attachment outside its names: the few such rows are read
/// again). Beside them, per row, what the count's filters test and the times a one-word page orders by. Built
/// off the UI thread when first asked for, then kept by re-reading each written row before the next count.
/// Anything it cannot decide (tags, dates, rows written by another connection, a word with a quote or a
/// control character) answers nothing, and the statement counts as before.
class NoteSearchGrams final {
public:
    /// What a count asks, as the note list helper reads its filter.
    struct Query {
        enum class Pair { None, ImageWithoutFrame, VideoOrLink, VoiceOrLink };
        QList<QByteArray> words;  // each word as bound to the statement (UTF-8)
        QByteArray userId;
        std::vector<int> typeCodes;  // empty: any type
        Pair pair = Pair::None;
        std::optional<qint64> folderId;
        bool todo = false;
        bool collect = false;
        bool unarchived = false;
        bool vault = false;  // the safety box's notes, else the notes outside it
        bool operator==(const Query&) const = default;
    };

    explicit NoteSearchGrams(QString path);
    ~NoteSearchGrams();
    NoteSearchGrams(const NoteSearchGrams&) = delete;
    NoteSearchGrams& operator=(const NoteSearchGrams&) = delete;

    /// A row of the note table was written on the store's connection (its update hook).
    void rowWritten(qint64 rowId);
    /// The store's trigram index now holds every row (its fill is done): words may be looked up there.
    void searchIndexFilled();
    /// The number of distinct notes the count statement would give on `db` (the store's own
    /// connection, outside a transaction); nothing when it cannot say (not built yet: the build starts).
    [[nodiscard]] std::optional<qint64> count(SQLite::Database& db, const Query& query);
    /// What `notes` found: the notes, more rows holding the words than asked for, or nothing it can say.
    enum class Found { Notes, TooMany, Unknown };
    struct Notes {
        Found found = Found::Unknown;
        std::vector<qint64> rows;  // the row ids of the notes `count` counts, in ascending order
        int tooManyWord = -1;      // with TooMany: the word whose own rows went past the bound, if one did
    };
    /// The notes `count` would count, when at most `most` rows hold the query's words (a row of an
    /// append record is one of them); read as `count` reads them.
    [[nodiscard]] Notes notes(SQLite::Database& db, const Query& query, qint64 most);
    /// Rows `offset` to `offset + count` of `rows` (what `notes` found just before) newest first by
    /// their creation or update time, then by row id, as a one-word page orders them; nothing when a
    /// row's time is neither an integer nor a text of at most 16 digits, or the rows hold both kinds
    /// (the statement orders those).
    [[nodiscard]] std::optional<std::vector<qint64>> newestFirst(const std::vector<qint64>& rows,
                                                                 bool byUpdate, qint64 offset,
                                                                 qint64 count) const;
    /// How many rows hold a word, when the built index keeps bits for it (a character in more than a
    /// thirty-second of the rows, a pair in more than a sixth, a twelfth for three characters or
    /// more, a twenty-fourth for the most frequent whole words); nothing otherwise. A guide for a plan,
    /// not a count.
    [[nodiscard]] std::optional<qint64> rowsHolding(const QByteArray& word) const;
    /// Whether `count` may answer this query's words once built.
    [[nodiscard]] static bool holdsWords(const Query& query);
    /// Starts the build when none ran yet and waits for it (tools and tests).
    void waitUntilBuilt(SQLite::Database& db);
    /// The bytes the index holds (0 before it is built).
    [[nodiscard]] qint64 memoryBytes() const;

    struct State;

private:
    static constexpr qint64 kAnyRows = INT64_MAX;
    // Whether the built index follows the file and can answer the query (else a build may start).
    bool ready(SQLite::Database& db, const Query& query);
    Found findNotes(SQLite::Database& db, const Query& query, qint64 most,
                    const std::function<void(qint64)>& note, int& tooManyWord);
    void startBuild(SQLite::Database& db);
    bool adoptBuilt(SQLite::Database& db);
    bool refresh(SQLite::Database& db);

    QString _path;
    std::shared_ptr<State> _state;
    QFuture<std::shared_ptr<State>> _building;
    bool _buildStarted = false;
    bool _buildRunning = false;  // `_building` holds a build not adopted yet
    bool _indexFilled = false;   // the fill ended after a build may have read the file
    qint64 _dataVersion = -1;
    QSet<qint64> _dirty;
    // The notes the last `notes` found in full, until a row is written or the index is built again:
    // the total a page's count asks for next.
    std::optional<std::pair<Query, qint64>> _lastFound;
};

/// The first string after every string that starts with `text` (its last character raised by one),
/// or nothing when that character has no successor: the end of a range of the index's terms.
[[nodiscard]] std::optional<QString> searchTermPrefixEnd(const QString& text);

/// The in-memory index of search words over `store`'s open file (nullptr while it is closed).
[[nodiscard]] NoteSearchGrams* searchGramsOf(const DBManager& store);

/// The exact `NoteListActionHelper::countNoteList` of the current store when its in-memory index of
/// words answers it at once (no tag or date condition, no transaction open); nothing otherwise.
[[nodiscard]] std::optional<qint64> countNoteListInMemory(const NoteListFilter& filter);

}  // namespace vorlen::db
