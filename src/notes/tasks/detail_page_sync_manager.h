#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "models/content_bean.h"

namespace vorlen {
class EventBus;
}

namespace vorlen::notes {

/// An open detail page that lists notes (a theme's or a book's); its feature implements it.
class DetailNoteListPage {
public:
    virtual ~DetailNoteListPage() = default;
    /// The page's notes, in display order.
    [[nodiscard]] virtual QList<ContentBean>& listedNotes() = 0;
    virtual void rebuildPage() = 0;
    /// Rebuilds the item of the note with this unique id (or server id).
    virtual void rebuildNote(const QString& id) = 0;
};

/// The theme detail page: its theme's note unique ids ("blocks").
class ThemeDetailPage : public DetailNoteListPage {
public:
    [[nodiscard]] virtual QStringList themeNoteIds() const = 0;
};

/// The book detail page: its book's "book_id" (0 when absent).
class BookDetailPage : public DetailNoteListPage {
public:
    [[nodiscard]] virtual qint64 bookId() const = 0;
};

/// Where the open detail pages are found, each time they are needed.
struct DetailPageSyncDeps {
    std::function<ThemeDetailPage*()> themePage;
    std::function<BookDetailPage*()> bookPage;
    EventBus* bus = nullptr;  // the application's bus when unset
};

/// Carries a changed note into the open theme and book detail pages and announces it as
/// "relatePageUpdate" for every other view, so that they show the same state without reloading.
class DetailPageSyncManager final {
public:
    explicit DetailPageSyncManager(DetailPageSyncDeps deps = {}) : _deps(std::move(deps)) {}

    /// Applies the note to the open theme page (never adding one the theme does not hold), then
    /// announces it.
    void syncNoteToAllDetailPages(const ContentBean& note, bool removed = false);
    /// The book page's own handling of an announced note of its book: removed, inserted on top,
    /// or replaced unless it is being edited there.
    void applyNoteToBookDetail(BookDetailPage& page, const ContentBean& note, bool removed);
    /// Puts a note just created in a book on top of that book's open page, once.
    void notifyBookDetailNewNote(const ContentBean& note, std::optional<qint64> bookId);

    /// Where the open theme and book pages are found; their features install them when they come.
    void setPages(std::function<ThemeDetailPage*()> themePage, std::function<BookDetailPage*()> bookPage) {
        _deps.themePage = std::move(themePage);
        _deps.bookPage = std::move(bookPage);
    }

    /// Whether the note leaves the detail pages: recycle bin, archive or safety box.
    [[nodiscard]] static bool leavesPages(const ContentBean& note);

private:
    void applyToThemeDetail(const ContentBean& note, bool removed);

    DetailPageSyncDeps _deps;
};

}  // namespace vorlen::notes
