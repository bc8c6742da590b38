#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "db/db_change.h"
#include "db/row_map.h"
#include "models/content_bean.h"

namespace vorlen::db {

/// Recycle bin, archive and batch status queries on the signed-in user's note rows.
class RecycleBinQueries final {
public:
    static constexpr qint64 kRecycleWindowSeconds = 30LL * 24 * 3600;
    static constexpr int kMaxRows = 9999;

    /// The two columns a batch status change may set.
    enum class StatusColumn { Status, IsArchive };
    /// The tables the recycle purge may delete from.
    enum class PurgeTable { NoteList, NoteFile, BlockTag };

    /// Current time minus the recycle window, whole seconds.
    [[nodiscard]] static qint64 recycleCutoff();

    /// Top-level notes matching the conditions changed since the cutoff, newest first.
    [[nodiscard]] static QList<ContentBean> queryRecycleBinData(const RowMap& conditions);
    /// The same against an explicit cutoff (the server's clock), whole seconds.
    [[nodiscard]] static QList<ContentBean> queryRecycleBinData(const RowMap& conditions,
                                                                qint64 cutoffSeconds);
    /// Top-level notes matching the conditions, newest first.
    [[nodiscard]] static QList<ContentBean> queryArchiveBinData(const RowMap& conditions);
    /// How many notes `queryRecycleBinData` gives for these conditions and cutoff, counted in the
    /// store (no note read); 0 on failure.
    [[nodiscard]] static int countRecycleBinData(const RowMap& conditions, qint64 cutoffSeconds);
    /// How many notes `queryArchiveBinData` gives for these conditions, counted in the store.
    [[nodiscard]] static int countArchiveBinData(const RowMap& conditions);
    /// Unique ids of exactly the bin notes the bin would show as expired: the user's top-level
    /// notes (empty or NULL parent) of status 2 last updated before the cutoff, and every
    /// append record under them; nothing on failure.
    [[nodiscard]] static std::optional<QStringList> selectRecycleBinData(qint64 cutoffSeconds);
    static DbResult deleteRecycleBinDataByIds(PurgeTable table, const QStringList& uniqueIds);
    /// Deletes the user's rows of those unique ids from the note, attachment and tag tables, in
    /// that order, in one transaction.
    static DbResult purgeRecycleBinData(const QStringList& uniqueIds);
    static DbResult deleteNoteListByIds(const QStringList& uniqueIds);

    struct BatchOutcome {
        bool ok = true;
        int statements = 0;
    };
    /// Sets the column on the user's notes with those ids, 500 ids a statement, one transaction.
    /// Moving to the recycle bin or archiving also unpins and unbooks the notes. `serverTime` is
    /// the server's time of the change (a push's): the rows take it where it is later than
    /// theirs. Without it (an answer, which gives none) the rows keep their update time, which
    /// pushes and pulls are compared with: this device's clock never stands for the server's.
    static BatchOutcome updateStatusBatch(const QStringList& ids, StatusColumn column, qint64 value,
                                          std::optional<qint64> serverTime = std::nullopt);

    [[nodiscard]] static std::optional<ContentBean> findNoteById(const QString& uniqueId);
    [[nodiscard]] static qint64 getNoteTopNumber();
    /// Deletes the user's note rows matching the conditions.
    static DbResult deleteByUniqueId(const RowMap& conditions);

    /// Builds notes from rows and attaches their append records.
    [[nodiscard]] static QList<ContentBean> toNotes(const Rows& rows);
    [[nodiscard]] static std::optional<ContentBean> toNote(const RowMap& row);

private:
    static QList<ContentBean> topLevel(const RowMap& conditions, std::optional<qint64> cutoff,
                                       const QString& logTag);
    static int topLevelCount(const RowMap& conditions, std::optional<qint64> cutoff);
};

}  // namespace vorlen::db
