#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "models/note_context_provider.h"

namespace vorlen::notes {

enum class NoteContextType { mainPage, bookDetail };

/// What the note context reads of the window's pages, asked afresh each time. A source answers
/// nothing when its page's controller is not registered or cannot be read.
struct NoteContextSources {
    /// The main page's current index (1: discovery).
    std::function<std::optional<int>()> mainPageIndex;
    /// Whether the discovery page shows its books.
    std::function<std::optional<bool>()> discoveryShowsBooks;
    /// Whether a book's detail page controller is registered.
    std::function<bool()> bookDetailOpen;
    /// The open book's "book_id".
    std::function<std::optional<qint64>()> openBookId;
    /// The folder selected in the left panel while its folder filter is on.
    std::function<std::optional<QString>()> selectedFolderId;
};

/// Whether note actions happen on the main notes page or inside a book's detail page: new notes
/// land in the selected folder or in the open book, and pinning is offered only outside books.
class NoteContextManager final : public NoteContextProvider {
public:
    explicit NoteContextManager(NoteContextSources sources = {}) : _sources(std::move(sources)) {}
    void setSources(NoteContextSources sources) { _sources = std::move(sources); }
    [[nodiscard]] const NoteContextSources& sources() const { return _sources; }

    /// `bookDetail` when the main page shows discovery, discovery shows books and a book page is
    /// open; a page whose controller is missing does not count against it.
    [[nodiscard]] NoteContextType getCurrentContext() const;
    [[nodiscard]] bool shouldApplyMainPageState() const {
        return getCurrentContext() == NoteContextType::mainPage;
    }
    [[nodiscard]] bool isInContext() const { return getCurrentContext() == NoteContextType::bookDetail; }

    [[nodiscard]] Context current() const override;
    [[nodiscard]] std::optional<QString> selectedFolderId() const override;
    [[nodiscard]] bool hasBookDetail() const override;
    [[nodiscard]] std::optional<qint64> openBookId() const override;

private:
    NoteContextSources _sources;
};

}  // namespace vorlen::notes
