#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include "db/typed/note_dao.h"

namespace vorlen::db {

class VLDatabase;

/// The lists of one pulled page as the pull code hands them over.
struct NoteBatch {
    QList<QJsonObject> insetList;   // note rows inserted as new rows
    QList<QJsonObject> upsertList;  // note rows replacing the row with the same auto_id
    QStringList tagRelationDelList;
    QStringList fileRelationDelList;
    QStringList quoteRelationDelList;
    QList<QJsonObject> tagRelationList;
    QList<QJsonObject> fileRelationList;
    QList<QJsonObject> quoteRelationList;

    [[nodiscard]] bool isEmpty() const {
        return insetList.isEmpty() && upsertList.isEmpty() && tagRelationDelList.isEmpty() &&
               fileRelationDelList.isEmpty() && quoteRelationDelList.isEmpty() && tagRelationList.isEmpty() &&
               fileRelationList.isEmpty() && quoteRelationList.isEmpty();
    }
};

/// What the last batch did, for callers that report and for tests.
struct NoteBatchStats {
    int deleteStatements = 0;
    int quotesDeleted = 0;
    QStringList skippedMalformed;     // unique ids of notes whose rows did not convert
    QStringList skippedPendingLocal;  // unique ids kept because a local change waits to be sent
    qint64 elapsedMs = 0;
};

/// Writes a pulled page of notes with their tags, attachments and quotes in one transaction.
/// Rows are converted before the transaction: a note with a malformed row (its own or one of
/// its relation rows) is skipped and logged, the rest is stored. A note of the signed-in user
/// that has a pending local change is never overwritten by a pull, nor are its relation rows.
class NoteHelper final {
public:
    /// The helper over the current typed store (see `VLDatabase::instance`).
    static NoteHelper& instance();
    /// A helper over `database` (which must outlive it).
    explicit NoteHelper(VLDatabase& database);

    static constexpr int kChunk = 500;

    /// True when the batch was committed; false when every list was empty or it failed.
    bool batchDisposeNote(const NoteBatch& batch);
    [[nodiscard]] const NoteBatchStats& lastStats() const { return _stats; }

    /// Applies a full tag pull: deletes the current user's tags named in `deleteNames`, then
    /// writes each tag map (insert-or-replace by name and user), all in one transaction. False
    /// when there was nothing to do or it failed (nothing then changed).
    bool batchDisposeTag(const QList<QJsonObject>& tagMaps, const QStringList& deleteNames);
    /// Sets the skin (JSON text, or none to clear it) of the current user's notes by unique id;
    /// the number of entries given, 0 for none; nothing when it failed (nothing then changed).
    [[nodiscard]] std::optional<int> updateNoteSkin(const QMap<QString, std::optional<QString>>& skins);
    /// The batch sizes of the last skin update.
    [[nodiscard]] const QList<int>& lastSkinBatches() const { return _skinBatches; }
    [[nodiscard]] NoteDao& dao() { return _noteDao; }

private:
    QSet<QString> pendingLocal(const QSet<QString>& uniqueIds);
    /// Rows to insert, as they stand inside the write transaction: one whose note has a row now
    /// updates that row (by its auto id) unless the stored copy is newer (`stale`); a note listed
    /// twice keeps its newer copy.
    struct Placed {
        QList<QJsonObject> inserts;
        QList<QJsonObject> upserts;
        QSet<QString> stale;
    };
    Placed placeInserts(const QList<QJsonObject>& inserts);
    struct Deletions {
        QStringList tags;
        QStringList files;
        QStringList quotes;
    };
    DbResult writeBatch(const QList<Companion>& inserts, const QList<Companion>& upserts,
                        const QList<Companion>& tags, const QList<Companion>& files,
                        const QList<Companion>& quotes, const Deletions& deletions, bool logQuoteDeletes);

    VLDatabase& _db;
    NoteDao _noteDao;
    NoteBatchStats _stats;
    QList<int> _skinBatches;
};

}  // namespace vorlen::db
