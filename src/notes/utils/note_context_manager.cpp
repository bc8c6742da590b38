/*
 * Decides whether the user is in a book's detail page or on the main page by asking the window's
 * sources in turn, keeping no answer between calls. Sources are optional callbacks, so each is
 * tested before the call: an empty std::function would throw.
 */
#include "notes/utils/note_context_manager.h"

namespace vorlen::notes {

namespace {
constexpr int kDiscoveryPage = 1;
}

NoteContextType NoteContextManager::getCurrentContext() const {
    if (_sources.mainPageIndex) {
        // Index 0 settles on the main page at once; index 1 or no answer goes on to the next
        // check.
        if (const std::optional<int> index = _sources.mainPageIndex(); index && *index != kDiscoveryPage) {
            return NoteContextType::mainPage;
        }
    }
    if (_sources.discoveryShowsBooks) {
        if (const std::optional<bool> books = _sources.discoveryShowsBooks(); books && !*books) {
            return NoteContextType::mainPage;
        }
    }
    return hasBookDetail() ? NoteContextType::bookDetail : NoteContextType::mainPage;
}

NoteContextProvider::Context NoteContextManager::current() const {
    return getCurrentContext() == NoteContextType::bookDetail ? Context::bookDetail : Context::mainNotes;
}

std::optional<QString> NoteContextManager::selectedFolderId() const {
    return _sources.selectedFolderId ? _sources.selectedFolderId() : std::nullopt;
}

bool NoteContextManager::hasBookDetail() const {
    return _sources.bookDetailOpen && _sources.bookDetailOpen();
}

std::optional<qint64> NoteContextManager::openBookId() const {
    return _sources.openBookId ? _sources.openBookId() : std::nullopt;
}

}  // namespace vorlen::notes
