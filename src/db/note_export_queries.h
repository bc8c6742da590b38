#pragma once

#include <QList>

#include "models/content_bean.h"

namespace vorlen::db {

/// The notes the export of all notes takes: the signed-in user's ordinary notes (not in the
/// recycle bin, not archived, not in the safety box) of the written kinds (text, image, long
/// note, text and image, text and video), newest first.
class NoteExportQueries final {
public:
    NoteExportQueries() = delete;

    /// Empty when the store cannot be read.
    [[nodiscard]] static QList<ContentBean> findExportableNotes();
};

}  // namespace vorlen::db
