#pragma once

#include <QJsonObject>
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
