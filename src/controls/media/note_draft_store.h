#pragma once

#include "foundation/result.h"

#include <QJsonArray>
#include <QString>

#include <optional>

namespace vorlen::db {
class DBManager;
}

namespace vorlen::controls {

/// An unsaved draft of an edit, one row of "noteDrafts", keyed by the note's unique id.
struct NoteDraftModel {
    std::optional<qint64> autoId;
    QString noteId;
    /// The draft's content items (each with its "insert").
    QJsonArray content;
    QJsonArray medias;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    /// No items, or every item's insert as text without line breaks and spaces is empty.
    [[nodiscard]] bool isEmpty() const;
};

/// The drafts of the note store, read by the draft tag and written by the inline edit and the
/// long-note window. Every value is bound; a change raises the store's "dbDataChange".
class NoteDraftStore final {
public:
    explicit NoteDraftStore(db::DBManager& store) : _store(store) {}

    /// The note's draft; none when there is none or on any error (logged).
    [[nodiscard]] std::optional<NoteDraftModel> getByNoteId(const QString& noteId) const;
    Result<void> insert(const NoteDraftModel& draft);
    /// Replaces the content and medias of the note's draft.
    Result<void> update(const NoteDraftModel& draft);
    Result<void> deleteByNoteId(const QString& noteId);

private:
    db::DBManager& _store;
};

}  // namespace vorlen::controls
