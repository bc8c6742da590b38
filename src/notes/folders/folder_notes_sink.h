#pragma once

#include <QStringList>

namespace vorlen {

namespace db {
struct FolderItem;
}

/// What the folder controllers ask of the notes page: its folder filter, its current filter and
/// its reloads. The notes page implements it; until it is wired nothing is asked.
class FolderNotesSink {
public:
    virtual ~FolderNotesSink() = default;
    /// The folder the note list is filtered by; 0 when none.
    [[nodiscard]] virtual qint64 folderFilterId() const = 0;
    /// Whether the current filter is the folder filter.
    [[nodiscard]] virtual bool shouldFilterByFolder() const = 0;
    /// Switches to the folder filter and lists the folder's top-level notes.
    virtual void filterByFolder(const db::FolderItem& item) = 0;
    /// No folder filter: back to the top-level filter of all notes.
    virtual void showAllNotes() = 0;
    /// Rebuilds the title (the filtered folder's path).
    virtual void updateHeaderTitle() = 0;
    /// Reloads the current page.
    virtual void onRefresh() = 0;
    /// Reads these notes again from the note store.
    virtual void updateItemsFromDB(const QStringList& uniqueIds) = 0;
};

}  // namespace vorlen
