#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "db/typed/book_helper.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_helper.h"
#include "discovery/ui/cover_images.h"
#include "discovery/ui/discovery_page.h"
#include "models/content_bean.h"
#include "models/theme_cover.h"

class QWidget;

namespace vorlen {
class AppShell;
class TagSendSync;
struct NotesPageExtras;

namespace controls {
class MediaImageSource;
class RouteNavigator;
}  // namespace controls

namespace discovery {
class BookService;
class ThemeManager;
}  // namespace discovery

/// What the discovery page takes from the composition root; every field may stay empty.
struct DiscoveryPageExtras {
    /// The storage's pictures of the covers; only local covers show without it.
    controls::MediaImageSource* images = nullptr;
};

/// The books and themes of one window: the theme store (the notification client's theme
/// handler, the notes page's theme source), the shelf's service, and the shown discovery page.
/// It lives as long as the shell.
class DiscoveryDetailPages;

class DiscoveryServices final : public QObject {
    Q_OBJECT

public:
    DiscoveryServices(AppShell& shell, DiscoveryPageExtras extras);
    ~DiscoveryServices() override;

    [[nodiscard]] discovery::ThemeManager& themes() const { return *_themes; }
    [[nodiscard]] discovery::BookService& books() const { return *_books; }
    [[nodiscard]] discovery::ui::DiscoveryPage* page() const { return _page.data(); }

    /// The notes pull's last step: the themes pulled and re-sent, the shelf read into the table.
    void pullAfterNotes();
    /// A card's theme icon: the discovery page on the theme list, then (a frame later) the
    /// theme's detail page unless it is the one open.
    void openTheme(const ThemeCover& theme);
    /// Builds the discovery page (the main page's discovery tab).
    QWidget* buildPage(QWidget* parent);
    /// The safety box's navigator for the page's first feature (a placeholder without it).
    void setSafetyBox(std::function<QWidget*(QWidget*)> build) { _safetyBox = std::move(build); }
    /// The book and theme detail routes, shown with what the notes page is shown with.
    void setDetailPages(const NotesPageExtras& notes);
    /// The cards' "主题": the note's theme dialog over the window of `area`.
    void openNoteThemes(QWidget* area, const ContentBean& note);
    [[nodiscard]] DiscoveryDetailPages* detailPages() const;
    /// "添加主题" (no theme) and "编辑主题": the theme editor over the window of `area`;
    /// `onResult` receives the saved or deleted theme, or nothing when it was left.
    QWidget* openThemeEditor(QWidget* area, std::optional<ThemeCover> theme,
                             std::function<void(const std::optional<ThemeCover>&)> onResult = {});

private:
    QWidget* buildBookList(QWidget* parent, controls::RouteNavigator& books);
    QWidget* buildThemeList(QWidget* parent, controls::RouteNavigator& themes);

    AppShell& _shell;
    DiscoveryPageExtras _extras;
    db::ThemeHelper _themeRows;
    db::ThemeBlockRelationHelper _themeLinks;
    db::BookHelper _bookRows;
    std::unique_ptr<discovery::ThemeManager> _themes;
    std::unique_ptr<discovery::BookService> _books;
    std::unique_ptr<TagSendSync> _tagSend;
    QPointer<discovery::ui::CoverImages> _covers;
    QPointer<discovery::ui::DiscoveryPage> _page;
    std::function<QWidget*(QWidget*)> _safetyBox;
    QPointer<DiscoveryDetailPages> _details;
};

/// Installs the discovery page as the shell's discovery tab and gives the notes page its theme
/// source, its theme icon's tap and its pull's last step. The result belongs to the shell.
DiscoveryServices& installDiscoveryPage(AppShell& shell, NotesPageExtras& notes,
                                        DiscoveryPageExtras extras = {});

}  // namespace vorlen
