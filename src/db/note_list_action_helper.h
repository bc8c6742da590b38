#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

#include "db/note_count_model.h"
#include "db/row_map.h"
#include "models/content_bean.h"

namespace SQLite {
class Database;
}

namespace vorlen::db {

/// The filters of the note list.
struct NoteListFilter {
    QStringList blockTypes;
    qint64 startTime = 0;
    qint64 endTime = 0;
    qint64 folderId = 0;
    bool isCollect = false;
    bool isNoFolder = false;
    bool isNoTag = false;
    bool isSafetyBox = false;
    bool isTodo = false;
    bool isUpDateSorting = false;
    bool is_archive = false;  // true hides archived notes
    int page = 1;
    std::optional<int> pageSize;
    QString searchText;
    std::optional<QString> tagName;
    std::optional<QStringList> tagNames;
};

/// A note row of the list with its append records (newest first).
struct NoteListItem {
    RowMap row;
    Rows appendRecords;
};

struct NoteListSql {
    QString sql;
    QVariantList values;
};

/// The note list queries of the signed-in user over TABLE_NOTE_LIST: filtered pages, counts
/// per type, append records and look-ups by unique id. Search words are matched literally
/// (LIKE with escapes) in the note's text, its attachment names and its append records.
class NoteListActionHelper final {
public:
    /// The words of a search text that count; the rest are ignored. Each word adds terms to the
    /// statements, and SQLite refuses a compound of more than 500 terms (an empty list, once).
    static constexpr int kMaxSearchWords = 32;

    static NoteListActionHelper& instance();

    /// While it lives, this thread's statements of the helper run on `connection` (a reader's,
    /// on its worker thread) in place of the store's.
    class ReadingOn final {
    public:
        explicit ReadingOn(SQLite::Database& connection);
        ~ReadingOn();
        ReadingOn(const ReadingOn&) = delete;
        ReadingOn& operator=(const ReadingOn&) = delete;

    private:
        SQLite::Database* _before = nullptr;
    };

    [[nodiscard]] QList<NoteListItem> queryNoteList(const NoteListFilter& filter);
    /// The number of distinct notes that match; with `atMost`, counting stops there (enough to
    /// know whether another page exists, and cheap however many notes a short text finds).
    [[nodiscard]] qint64 countNoteList(const NoteListFilter& filter,
                                       std::optional<qint64> atMost = std::nullopt);
    /// The statement of `countNoteList`, to run where the store's connection is not (a reader).
    [[nodiscard]] NoteListSql countNoteListSql(const NoteListFilter& filter);
    /// Counts for the left panel; nothing when a row does not parse as whole numbers.
    [[nodiscard]] std::optional<NoteCountModel> countNoteAllType(const NoteListFilter& filter,
                                                                 const QString& userId);
    [[nodiscard]] qint64 getWithIframeVideoCount(NoteListFilter filter, const QString& userId,
                                                 const QStringList& blockTypes = {"video", "textAndVideo"});
    [[nodiscard]] QHash<QString, Rows> queryAppendRecords(const QStringList& parentIds);

    struct ByIdsOptions {
        bool isArchive = false;
        bool isCompleteDel = false;
        bool isRecycle = true;
        std::optional<bool> isUpdateSort;
        bool withAppend = false;
    };
    [[nodiscard]] QList<NoteListItem> queryNoteListByIds(const QStringList& ids, const ByIdsOptions& options);
    [[nodiscard]] QList<NoteListItem> queryNoteListByIds(const QStringList& ids) {
        return queryNoteListByIds(ids, ByIdsOptions{});
    }
    /// The signed-in user's oldest row with that unique id.
    [[nodiscard]] std::optional<NoteListItem> findNoteByUniqueId(const QString& uniqueId,
                                                                 bool withAppend = true);

    /// The note of a list item with its append records; nothing when its row does not read.
    [[nodiscard]] static std::optional<ContentBean> toNote(const NoteListItem& item);

    enum class Mode { List, Count, CountAllType };
    [[nodiscard]] static NoteListSql makeUpNoteListSql(const NoteListFilter& filter, Mode mode,
                                                       const QString& userId);
    /// Block-type name to its code; unknown names give 1.
    [[nodiscard]] static int blockTypeCode(const QString& name);

private:
    struct SearchPlan;
    NoteListActionHelper() = default;
    /// `forCount`: an exact count, which reads its candidates rather than every row up to a larger
    /// share of the store than a page does (a page walks the time order and stops when it is full).
    [[nodiscard]] static SearchPlan planSearch(const QString& searchText, bool forCount = false);
    [[nodiscard]] static std::optional<SearchPlan> planInMemory(const NoteListFilter& filter,
                                                                const QString& userId,
                                                                const QStringList& words);
    /// `perNoteWords`: a count tests each note's append records on its own, as the list does (for a
    /// count that stops after a few notes), not all append records once for the whole statement.
    [[nodiscard]] static NoteListSql buildSql(const NoteListFilter& filter, Mode mode, const QString& userId,
                                              const SearchPlan& plan, bool inlinePatterns, int linkHalf = 0,
                                              bool perNoteWords = false);
    [[nodiscard]] static Rows rankedPage(const NoteListFilter& filter, const QStringList& words,
                                         const QString& userId);
    QList<NoteListItem> attachAppends(const Rows& rows);
    /// The left panel's counts without filters from the kept counters; none when the store has
    /// no filled counters (then the rows are counted).
    [[nodiscard]] static std::optional<NoteCountModel> countersOf(const QString& userId);
};

}  // namespace vorlen::db
