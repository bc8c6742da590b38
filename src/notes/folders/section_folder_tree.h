#pragma once

#include <QPointer>

#include "notes/folders/folder_vivar_controller.h"
#include "notes/notes_page_ports.h"

namespace vorlen {

/// The left panel's folder tree as the notes page uses it: full paths without the prefix and
/// the tree's selection. Before a tree is attached (or after it went) no folder is selected.
class SectionFolderTree final : public notes::FolderTree {
public:
    void setTree(FolderVivarController* tree) { _tree = tree; }
    [[nodiscard]] FolderVivarController* tree() const { return _tree; }

    [[nodiscard]] QString fullFolderPath(qint64 folderId) const override {
        return _tree ? _tree->getFullFolderPath(folderId, false) : QString();
    }
    [[nodiscard]] bool hasSelection() const override {
        return _tree && _tree->selectedFolderId().has_value();
    }
    Result<void> clearFolderSelection() override {
        if (!_tree) {
            return Result<void>::failure(-1, QStringLiteral("没有文件夹控制器"));
        }
        _tree->clearFolderSelection();
        return {};
    }

private:
    QPointer<FolderVivarController> _tree;
};

}  // namespace vorlen
