#pragma once

#include <QPointer>

#include "notes/folders/folder_vivar_controller.h"
#include "sync/handlers/sync_view_hooks.h"

namespace vorlen {

/// The sync handlers' view hooks with the folder tree answering `reloadFolderTree`; every other
/// hook goes on to `next` (the notes page's), when given.
class FolderTreeViewHooks final : public SyncViewHooks {
public:
    explicit FolderTreeViewHooks(FolderVivarController* tree, SyncViewHooks* next = nullptr)
        : _tree(tree), _next(next) {}

    void reloadFolderTree() override {
        if (_tree) {
            [](QPointer<FolderVivarController> tree) -> QCoro::Task<> {
                if (tree) {
                    co_await tree->loadFolders();
                }
            }(_tree);
        }
    }
    void refreshNotesFirstPage() override {
        if (_next) {
            _next->refreshNotesFirstPage();
        }
    }
    void refreshNotesPage() override {
        if (_next) {
            _next->refreshNotesPage();
        }
    }
    void reloadAppData() override {
        if (_next) {
            _next->reloadAppData();
        }
    }
    [[nodiscard]] bool notesPageOpen() const override { return _next && _next->notesPageOpen(); }

private:
    QPointer<FolderVivarController> _tree;
    SyncViewHooks* _next;
};

}  // namespace vorlen
