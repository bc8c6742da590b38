#pragma once

#include <QString>

#include "foundation/result.h"

namespace vorlen::notes {

/// The folder tree of the left panel as the notes page uses it.
class FolderTree {
public:
    virtual ~FolderTree() = default;
    /// The folder's full path without the leading prefix ("a/b").
    [[nodiscard]] virtual QString fullFolderPath(qint64 folderId) const = 0;
    [[nodiscard]] virtual bool hasSelection() const = 0;
    virtual Result<void> clearFolderSelection() = 0;
};

/// The page's loading overlay.
class PageOverlay {
public:
    virtual ~PageOverlay() = default;
    virtual void show(const QString& text) = 0;
    virtual void dismiss() = 0;
};

}  // namespace vorlen::notes
