/*
 * Carries a changed note into the lists of the open theme and book pages, editing each page's own
 * list and then asking it to rebuild one item or the whole page. syncNoteToAllDetailPages changes
 * the theme page directly and announces the note on the bus; a book page is changed through
 * applyNoteToBookDetail or notifyBookDetailNewNote.
 */
#include "notes/tasks/detail_page_sync_manager.h"

#include "foundation/event_bus.h"
#include "foundation/event_names.h"

namespace vorlen::notes {

namespace {

// The unique id wins over the server id. A note with neither gives an empty string, which callers
// reject before searching a list.
QString idOf(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

std::optional<qsizetype> indexIn(const QList<ContentBean>& list, const QString& id) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (idOf(list[i]) == id) {
            return i;
        }
    }
    return std::nullopt;
}

// Clears the edit flag, since a listed copy that carries it is shielded from later changes in
// replaceListed.
ContentBean settled(ContentBean note) {
    note.isEdit = false;
    return note;
}

// A note edited in place on the page keeps its copy; a change from elsewhere replaces it.
void replaceListed(DetailNoteListPage& page, qsizetype index, const ContentBean& note, const QString& id) {
    ContentBean& listed = page.listedNotes()[index];
    // A note flagged as edited is never copied into the list; its item is only redrawn when the
    // page already holds an equal copy.
    if (note.isEdit.value_or(false)) {
        if (listed == note) {
            page.rebuildNote(id);
        }
        return;
    }
    if (listed.isEdit.value_or(false)) {
        return;
    }
    listed = settled(note);
    page.rebuildNote(id);
}

}  // namespace

bool DetailPageSyncManager::leavesPages(const ContentBean& note) {
    // A missing status reads as 1, which keeps the note on the pages.
    return note.status.value_or(1) == 2 || note.status.value_or(1) == -1 ||
           note.archiveStatus == NoteArchiveStatus::ARCHIVE || note.isVault.value_or(0) == 1;
}

void DetailPageSyncManager::syncNoteToAllDetailPages(const ContentBean& note, bool removed) {
    applyToThemeDetail(note, removed);
    emitEvent(bus::relatePageUpdate, note.toJson(), _deps.bus ? *_deps.bus : eventBus());
}

void DetailPageSyncManager::applyToThemeDetail(const ContentBean& note, bool removed) {
    ThemeDetailPage* page = _deps.themePage ? _deps.themePage() : nullptr;
    const QString id = idOf(note);
    if (!page || id.isEmpty() || !page->themeNoteIds().contains(id)) {
        return;
    }
    const std::optional<qsizetype> index = indexIn(page->listedNotes(), id);
    if (removed || leavesPages(note)) {
        if (index) {
            page->listedNotes().removeAt(*index);
            page->rebuildPage();
        }
        return;
    }
    if (index) {
        replaceListed(*page, *index, note, id);
    }
}

void DetailPageSyncManager::applyNoteToBookDetail(BookDetailPage& page, const ContentBean& note,
                                                  bool removed) {
    // Zero stands for no book. Without the first test, a page and a note that both lack a book
    // would match.
    if (page.bookId() == 0 || page.bookId() != note.bookId.value_or(0)) {
        return;
    }
    const QString id = idOf(note);
    if (id.isEmpty()) {
        return;
    }
    const std::optional<qsizetype> index = indexIn(page.listedNotes(), id);
    if (removed || leavesPages(note)) {
        if (index) {
            page.listedNotes().removeAt(*index);
            page.rebuildPage();
        }
        return;
    }
    if (!index) {
        page.listedNotes().prepend(settled(note));
        page.rebuildPage();
        return;
    }
    replaceListed(page, *index, note, id);
}

void DetailPageSyncManager::notifyBookDetailNewNote(const ContentBean& note, std::optional<qint64> bookId) {
    if (!bookId) {
        return;
    }
    BookDetailPage* page = _deps.bookPage ? _deps.bookPage() : nullptr;
    const QString id = idOf(note);
    // The search of the list makes a repeated call harmless: a note already there is not added
    // twice.
    if (!page || page->bookId() != *bookId || id.isEmpty() || indexIn(page->listedNotes(), id)) {
        return;
    }
    page->listedNotes().prepend(settled(note));
    page->rebuildPage();
}

}  // namespace vorlen::notes
