#pragma once

// What the files of `ContentController` share about the notes they list: their time stamps,
// their identity and the store's rows read as notes.

#include <QList>
#include <QString>

#include <optional>

#include "db/note_list_action_helper.h"
#include "models/content_bean.h"

namespace vorlen::notes::listed {

/// A note's time stamp, 0 when it has none.
inline qint64 timeOf(const std::optional<qint64>& t) {
    return t.value_or(0);
}

/// The same note: the same unique id, else the same id.
inline bool sameIdentity(const ContentBean& a, const ContentBean& b) {
    const QString ka = a.unique_id && !a.unique_id->isEmpty() ? *a.unique_id : a.id.value_or(QString());
    const QString kb = b.unique_id && !b.unique_id->isEmpty() ? *b.unique_id : b.id.value_or(QString());
    return !ka.isEmpty() && ka == kb;
}

/// The notes of the store's list rows (rows that are no note are left out).
inline QList<ContentBean> toNotes(const QList<db::NoteListItem>& items) {
    QList<ContentBean> notes;
    notes.reserve(items.size());
    for (const auto& item : items) {
        if (auto note = db::NoteListActionHelper::toNote(item)) {
            notes.append(std::move(*note));
        }
    }
    return notes;
}

}  // namespace vorlen::notes::listed
