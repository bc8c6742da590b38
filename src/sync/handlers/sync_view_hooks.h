#pragma once

namespace vorlen {

/// What the sync handlers ask of the open pages: the left navigation's folder tree and the
/// notes page. The pages implement it when they exist; until then nothing is reloaded.
class SyncViewHooks {
public:
    virtual ~SyncViewHooks() = default;
    /// Reload the folder tree from the folder file.
    virtual void reloadFolderTree() {}
    /// Back to the notes page's first page and reload it.
    virtual void refreshNotesFirstPage() {}
    /// Reload the notes page's current page with its filters.
    virtual void refreshNotesPage() {}
    /// Full reload of the notes page (notes, folders and tags pulled again).
    virtual void reloadAppData() {}
    /// Whether the notes page's controller exists.
    [[nodiscard]] virtual bool notesPageOpen() const { return false; }
};

}  // namespace vorlen
