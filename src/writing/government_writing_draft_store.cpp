/*
 * Keeps the unsaved operations of a note as its row in the note drafts table, written over by each
 * later save and dropped by remove.
 */
#include "writing/government_writing_draft_store.h"

#include <QDateTime>

#include "controls/media/note_draft_store.h"

namespace vorlen::writing {

LocalGovernmentWritingDraftStore::LocalGovernmentWritingDraftStore(controls::NoteDraftStore& drafts,
                                                                   std::function<qint64()> nowMs)
    : _drafts(drafts), _nowMs(std::move(nowMs)) {}

Result<void> LocalGovernmentWritingDraftStore::save(const QString& noteUniqueId,
                                                    const QJsonArray& operations) {
    // Calling an empty std::function would throw, so the system clock steps in. A new draft takes
    // both of its times from this one reading and so starts with them equal.
    const qint64 now = _nowMs ? _nowMs() : QDateTime::currentMSecsSinceEpoch();
    const std::optional<controls::NoteDraftModel> existing = _drafts.getByNoteId(noteUniqueId);
    if (existing) {
        return _drafts.update(existing->copyWith(operations, existing->medias, now));
    }
    controls::NoteDraftModel draft;
    draft.noteId = noteUniqueId;
    draft.content = operations;
    draft.createdAt = now;
    draft.updatedAt = now;
    return _drafts.insert(draft);
}

Result<void> LocalGovernmentWritingDraftStore::remove(const QString& noteUniqueId) {
    return _drafts.deleteByNoteId(noteUniqueId);
}

}  // namespace vorlen::writing
