#pragma once

#include <QPointer>

#include "controls/media/preview_gallery.h"

namespace vorlen::notes {

class ContentController;

/// Where the notes page stands, for the preview gallery of its cards' picture grids: unfiltered
/// on the all-notes entry without sub-type, search, folder or tag; else the notes it lists.
class ContentPreviewNotes final : public controls::PreviewNotesSource {
public:
    explicit ContentPreviewNotes(ContentController* page) : _page(page) {}

    [[nodiscard]] bool showsAllNotesUnfiltered() const override;
    /// The page keeps no second list: its shown notes.
    [[nodiscard]] QList<ContentBean> visibleNotes() const override;

private:
    QPointer<ContentController> _page;
};

}  // namespace vorlen::notes
