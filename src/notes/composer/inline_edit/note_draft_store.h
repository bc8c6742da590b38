#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

#include "foundation/result.h"
#include "models/media.h"

namespace vorlen::notes {

/// The unsaved edit of one note ("noteDrafts"): the editor's operations and the panel's media.
struct NoteDraftModel {
    QString noteId;
    QJsonArray content;
    MediaList medias;
    qint64 createdAt = 0;  // ms since the epoch
    qint64 updatedAt = 0;
};

/// The note-draft rows of the local store.
class NoteDraftStore final {
public:
    [[nodiscard]] static std::optional<NoteDraftModel> getByNoteId(const QString& noteId);
    /// Writes the draft of `noteId`, keeping the creation time of an earlier one.
    static Result<void> save(const QString& noteId, const QJsonArray& content, const MediaList& medias);
    static Result<void> deleteByNoteId(const QString& noteId);
};

}  // namespace vorlen::notes
