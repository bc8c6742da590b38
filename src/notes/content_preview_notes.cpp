#include "notes/content_preview_notes.h"

#include "notes/content_controller.h"

namespace vorlen::notes {

bool ContentPreviewNotes::showsAllNotesUnfiltered() const {
    // A page that has gone narrows nothing: the grid then takes every image note.
    if (!_page) {
        return true;
    }
    return _page->selectMenu() == ElementEvent::mainBtn && !_page->selectSubMenu() && !_page->isSearching() &&
           !_page->shouldFilterByFolder() && _page->actionTagName().isEmpty();
}

QList<ContentBean> ContentPreviewNotes::visibleNotes() const {
    return _page ? _page->contentList() : QList<ContentBean>();
}

}  // namespace vorlen::notes
