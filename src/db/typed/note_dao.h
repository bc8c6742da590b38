#pragma once

#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <optional>

#include "db/typed/note_tables.h"
#include "db/typed/typed_table.h"

namespace vorlen::db {

class VLDatabase;

/// Row writes of the note tables on the typed layer. Each operation answers nothing on an
/// error and puts the message in `error`.
class NoteDao final {
public:
    explicit NoteDao(VLDatabase& db) : _db(db) {}

    std::optional<qint64> insertBlock(const Companion& c, QString* error);
    /// Insert, replacing a row with the same auto_id.
    std::optional<qint64> upsertBlock(const Companion& c, QString* error);
    std::optional<qint64> insetNoteQuote(const Companion& c, QString* error);
    std::optional<qint64> insetNoteFile(const Companion& c, QString* error);
    std::optional<qint64> insetBlockTags(const Companion& c, QString* error);
    std::optional<int> disposeBlockQuote(const QStringList& ids, QString* error);
    std::optional<int> disposeBlockFile(const QStringList& ids, QString* error);
    std::optional<int> disposeBlockTags(const QString& userId, const QStringList& ids, QString* error);

    /// Insert-or-replace of a tag row (one per name and user); the row id written.
    std::optional<qint64> upsertTag(const Companion& c, QString* error);
    /// Deletes the user's tags with those names, 500 names per statement (run it inside a
    /// transaction so the chunks stay together); rows deleted.
    std::optional<int> batchDelTag(const QString& userId, const QStringList& names, QString* error);
    /// One UPDATE of "skin" per entry (NULL for none), scoped to the user, in batches of 500 in
    /// one transaction; the batch sizes when it committed.
    std::optional<QList<int>> batchUpdateNoteSkins(const QString& userId,
                                                   const QMap<QString, std::optional<QString>>& skins,
                                                   QString* error);
    [[nodiscard]] static const TableSpec& tagLists() { return NoteTables::tagLists(); }

    /// A tag map keyed by TABLE_TAG_LIST's columns to its change set: "id" only when it holds
    /// a whole number; the text and number columns always (null when missing); "status" only
    /// when set, as text; "sort" 0 when missing. Nothing, with the reason, for a value of the
    /// wrong kind.
    [[nodiscard]] static std::optional<Companion> toTagCompanion(const QJsonObject& tag, QString* error);

    /// Row maps (the note's row form and its relation rows) to change sets; nothing with
    /// the reason when a value has the wrong kind or a required key is missing.
    [[nodiscard]] static std::optional<Companion> toNoteListCompanion(const QJsonObject& row, QString* error);
    [[nodiscard]] static std::optional<Companion> toNoteQuoteRelation(const QJsonObject& row, QString* error);
    [[nodiscard]] static std::optional<Companion> toNoteFileRelation(const QJsonObject& row, QString* error);
    [[nodiscard]] static std::optional<Companion> toBlockTagRelation(const QJsonObject& row, QString* error);

private:
    VLDatabase& _db;
};

}  // namespace vorlen::db
