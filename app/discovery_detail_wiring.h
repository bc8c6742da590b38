#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "app/notes_page_wiring.h"
#include "models/book_cover.h"
#include "models/theme_cover.h"

class QWidget;

namespace vorlen {
class AppShell;

namespace controls {
class RouteNavigator;
}

namespace notes {
class SearchHelper;
}

namespace sharing {
class LinkCollectionDialogs;
}

namespace discovery {
class BookService;
class ThemeManager;
}  // namespace discovery

/// The page tags under which a detail page's list and composer controllers are registered.
inline const QString kBookDetailTag = QStringLiteral("bookDetail");
inline const QString kThemeDetailTag = QStringLiteral("themeRecordDetail");

/// The book and theme detail pages of the discovery page: each a note-list host shown with the
/// notes page's painted list, cards, composer and inline edit panel, its controllers in the
/// session's registry (the book's `BookDetailLogic` while its page lives, the theme's
/// `ThemeDetailLogic` until the next theme page; list and composer under the page's tag). It
/// also gives the window's detail-page sync both pages.
class DiscoveryDetailPages final : public QObject {
    Q_OBJECT

public:
    DiscoveryDetailPages(AppShell& shell, discovery::BookService& books, discovery::ThemeManager& themes,
                         NotesPageExtras extras);
    ~DiscoveryDetailPages() override;

    /// The route "bookDetail": the book's page, back pops `books`.
    QWidget* buildBookDetail(const BookCover& book, controls::RouteNavigator& books);
    /// The route "themeDetail": the theme's page, back pops `themes`.
    QWidget* buildThemeDetail(const ThemeCover& theme, controls::RouteNavigator& themes);
    /// Whether the detail page of the theme with this unique id is open.
    [[nodiscard]] bool themePageOpen(const QString& uniqueId) const;
    /// Opens the theme editor for a theme over the window of the page given; its result
    /// (the saved or deleted theme, or nothing) goes to the callback.
    using ThemeEditorOpener = std::function<void(QWidget* page, const ThemeCover& theme,
                                                 std::function<void(const std::optional<ThemeCover>&)>)>;
    /// "编辑主题" on theme pages; the button is not offered without it.
    void setThemeEditor(ThemeEditorOpener open) { _editTheme = std::move(open); }

private:
    AppShell& _shell;
    discovery::BookService& _books;
    discovery::ThemeManager& _themes;
    NotesPageExtras _extras;
    std::unique_ptr<notes::SearchHelper> _search;
    ThemeEditorOpener _editTheme;
    /// The composers' link collection, over the shown book or theme page.
    QPointer<QWidget> _bookPage;
    QPointer<QWidget> _themePage;
    std::unique_ptr<sharing::LinkCollectionDialogs> _bookLinks;
    std::unique_ptr<sharing::LinkCollectionDialogs> _themeLinks;
};

}  // namespace vorlen
