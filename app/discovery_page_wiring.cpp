/*
 * Wires the discovery page into the window: one services object holds the theme manager, book
 * service, cover images and tag sender that the shelf, theme list, detail pages and editor share.
 * Installing it registers the page factory, fills the discovery hooks in the notes extras and then
 * creates the detail pages from those extras, in that order. When the page is built, its routes
 * call back into the services to build lists and details, with the page controllers placed in the
 * session's registry. The callbacks given to the notes side and to navigation hold guarded
 * pointers, because widgets and services can go away before a click or timer arrives.
 */
#include "app/discovery_page_wiring.h"

#include <QMainWindow>
#include <QTimer>

#include "account/user_info_manager.h"
#include "app/discovery_detail_wiring.h"
#include "app/notes_page_wiring.h"
#include "controls/ui/route_navigator.h"
#include "discovery/book_list_logic.h"
#include "discovery/book_service.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/theme_list_logic.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_images.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/theme_add_or_edit_page.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery/ui/theme_select_bottom_sheet.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "notes/content_controller.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/ui/app_shell.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/tag_send_sync.h"
#include "transfer/image_up_oss_util.h"

namespace vorlen {

namespace {

// Passed as a function to the managers, so the connection is asked about at the moment of use
// instead of being fixed when the services are built.
bool online() {
    return ConnectivityManager::getInstance().isConnected();
}

QString userId() {
    return UserInfoManager::instance().getUserId();
}

// Reports a click in the left column; a feature other than books or theme records sends nothing.
void sendFeaturePoint(discovery::DiscoveryFeature feature) {
    if (feature == discovery::DiscoveryFeature::books) {
        SendPointManager::sendPointActionType(PointActionType::discoveryClickLeftBook);
    } else if (feature == discovery::DiscoveryFeature::themeRecord) {
        SendPointManager::sendPointActionType(PointActionType::discoveryClickLeftThemeRecord);
    }
}

}  // namespace

// The row stores are member initialisers because the body hands their addresses to the theme
// manager, so they must stay in place for as long as it uses them. The shell is the QObject parent
// and deletes this object.
DiscoveryServices::DiscoveryServices(AppShell& shell, DiscoveryPageExtras extras)
    : QObject(&shell),
      _shell(shell),
      _extras(extras),
      _themeRows(shell.session().services().typedStore()),
      _themeLinks(shell.session().services().typedStore()),
      _bookRows(shell.session().services().typedStore()) {
    AppServices& services = shell.session().services();
    discovery::ThemeManager::installServerClock();
    discovery::ThemeManagerDeps deps;
    deps.themes = &_themeRows;
    deps.links = &_themeLinks;
    deps.store = &services.keyValueStore();
    deps.api = &services.apiClient();
    deps.online = online;
    deps.userId = userId;
    deps.uploadCover = [](QString path) { return ImageUpOssUtil::instance().uploadCover(path); };
    // The capture refers to the session's services object, not to the local name, so it stays
    // usable after the constructor returns. Without a toast notifier the text is dropped.
    deps.toast = [&services](const QString& text) {
        if (ToastNotifier* toasts = services.toasts()) {
            toasts->showToast(text, 2000, ToastPosition::Center);
        }
    };
    _themes = std::make_unique<discovery::ThemeManager>(std::move(deps));
    _books = std::make_unique<discovery::BookService>(services.typedStore(), &services.apiClient());
    _covers = new discovery::ui::CoverImages(extras.images, this);
    _tagSend = std::make_unique<TagSendSync>(services.syncSocket());
    // Before the notification client starts: its own stand-in answers only subtypes without one.
    _themes->listenToNotices(CentrifugeManager::instance());
}

// Defined here because deleting what the unique pointers hold needs the complete types, which this
// file includes.
DiscoveryServices::~DiscoveryServices() = default;

// The hook behind `pullDiscovery`. The theme manager is initialised even when offline, while the
// books are fetched only with a connection.
void DiscoveryServices::pullAfterNotes() {
    _themes->initialize();
    if (online()) {
        _books->fetchAllBooksAndCache();
    }
}

// Shows a theme from elsewhere in the window in three steps: switch to the discovery tab, select
// the theme feature, then push the detail page from the event loop. A controller that is not
// registered just skips its step.
void DiscoveryServices::openTheme(const ThemeCover& theme) {
    if (auto* pages = _shell.session().controllers().find<MainPageController>()) {
        pages->jumpToPage(static_cast<int>(MainPageTab::discovery));
    }
    if (auto* controller = _shell.session().controllers().find<discovery::DiscoveryPageController>()) {
        controller->selectFeature(discovery::DiscoveryFeature::themeRecord);
    }
    // Read after the tab switch, so a page built during that switch is already in `_page`. Both
    // pointers are guarded since either object may be deleted before the timer fires.
    QPointer<discovery::ui::DiscoveryPage> page = _page;
    QPointer<DiscoveryDetailPages> details = _details;
    // A zero delay lets the current handler finish first, and with this object as context the call
    // is dropped if the services are deleted meanwhile.
    QTimer::singleShot(0, this, [page, details, theme] {
        // The conditional binds looser than `&&`: with detail pages their answer decides,
        // otherwise the page's open theme id is compared. A theme already open gives true and is
        // not pushed a second time; with neither object the result is false, and the page check
        // below still prevents a push.
        const bool open =
            details ? details->themePageOpen(theme.uniqueId) : page && page->openThemeId() == theme.uniqueId;
        if (page && !open) {
            page->pushThemeDetail(theme);
        }
    });
}

DiscoveryDetailPages* DiscoveryServices::detailPages() const {
    return _details;
}

// Offers the themes for a note in a dialog over the window of `area`; a null area gives the dialog
// no window.
void DiscoveryServices::openNoteThemes(QWidget* area, const ContentBean& note) {
    discovery::ThemeWithNoteDialogDeps deps;
    deps.manager = _themes.get();
    AppServices* services = &_shell.session().services();
    deps.toast = [services](const QString& text) {
        if (ToastNotifier* toasts = services->toasts()) {
            toasts->showToast(text, 2000, ToastPosition::Center);
        }
    };
    discovery::ui::ThemeSelectBottomSheet::showThemeWithBlockDialog(area ? area->window() : nullptr, note,
                                                                    std::move(deps));
}

// Opens the editor for both cases: a theme given means editing it, `nullopt` means adding a new
// one. The outcome reaches the caller through `onResult`.
QWidget* DiscoveryServices::openThemeEditor(QWidget* area, std::optional<ThemeCover> theme,
                                            std::function<void(const std::optional<ThemeCover>&)> onResult) {
    AppServices* services = &_shell.session().services();
    PageControllerRegistry* registry = &_shell.session().controllers();
    discovery::ThemeEditorDeps deps;
    deps.manager = _themes.get();
    deps.store = &services->keyValueStore();
    deps.api = &services->apiClient();
    deps.userId = userId;
    TagSendSync* send = _tagSend.get();
    deps.sendTag = [send](const TagList& tag, TagSendSync::Reply reply) { send->addTagSend(tag, reply); };
    // The notes controller is looked up when the tags change, not when the editor opens, so one
    // registered in between is found and a missing one is skipped.
    deps.refreshNoteTags = [registry] {
        if (auto* notes = registry->find<notes::ContentController>()) {
            notes->rechPageTag();
        }
    };
    deps.toast = [services](const QString& text) {
        if (ToastNotifier* toasts = services->toasts()) {
            toasts->showToast(text, 2000, ToastPosition::Center);
        }
    };
    deps.warningToast = [services](const QString& text) {
        if (ToastNotifier* toasts = services->toasts()) {
            toasts->showTopToast(text, ToastUtil::kWarningIcon);
        }
    };
    // Only editing is reported here; the add button sends its own point before it calls this. The
    // check has to come before `theme` is moved into the dialog below.
    if (theme) {
        SendPointManager::sendPointActionType(PointActionType::discoveryThemeRecordEditSeriesPageShow);
    }
    // Falls back from the area's window to the discovery page's window, and to null when there is
    // no page either.
    QWidget* window = area ? area->window() : (_page ? _page->window() : nullptr);
    return discovery::ui::ThemeAddOrEditPage::showThemeDialog(window, std::move(deps), _covers,
                                                              std::move(onResult), std::move(theme));
}

// Creates the detail pages, which keep references to the book service and theme manager and their
// own copy of the extras. Fields set in `notes` after this call do not reach them.
void DiscoveryServices::setDetailPages(const NotesPageExtras& notes) {
    _details = new DiscoveryDetailPages(_shell, *_books, *_themes, notes);
    QPointer<DiscoveryServices> self(this);
    // If the services are gone when the button is pressed, no editor opens and the result callback
    // is not called.
    _details->setThemeEditor([self](QWidget* page, const ThemeCover& theme,
                                    std::function<void(const std::optional<ThemeCover>&)> onResult) {
        if (self) {
            self->openThemeEditor(page, theme, std::move(onResult));
        }
    });
}

// Builds the shelf for its route, registering a new logic each time and tying that logic's life to
// the page.
QWidget* DiscoveryServices::buildBookList(QWidget* parent, controls::RouteNavigator& books) {
    PageControllerRegistry& registry = _shell.session().controllers();
    discovery::BookListLogicDeps deps;
    deps.service = _books.get();
    deps.books = &_bookRows;
    deps.store = &_shell.session().services().keyValueStore();
    deps.online = online;
    deps.userId = userId;
    discovery::BookListLogic& logic =
        registry.put(std::make_unique<discovery::BookListLogic>(std::move(deps)));
    discovery::ui::BookListPageDeps pageDeps;
    pageDeps.logic = &logic;
    pageDeps.images = _covers;
    pageDeps.discovery = registry.find<discovery::DiscoveryPageController>();
    pageDeps.connectivity = &ConnectivityManager::getInstance();
    QPointer<controls::RouteNavigator> navigator(&books);
    pageDeps.openBook = [navigator](const BookCover& book) {
        if (navigator) {
            navigator->push(discovery::ui::kBookDetailRoute, QVariant::fromValue(book));
        }
    };
    auto* page = new discovery::ui::BookListPage(std::move(pageDeps), parent);
    // Started once the page has been constructed around the logic.
    logic.onInit();
    // The shelf's controller lives while its page does.
    QPointer<discovery::BookListLogic> owned(&logic);
    AppShell* shell = &_shell;
    // Removal goes by type, so the guard matters: if the registry has already deleted this page's
    // logic, `owned` is null and a successor of the same type is left alone.
    QObject::connect(page, &QObject::destroyed, shell, [shell, owned] {
        if (owned) {
            shell->session().controllers().removeType<discovery::BookListLogic>();
        }
    });
    return page;
}

// Unlike the shelf, the theme list reuses a logic already in the registry and does not remove it
// with the page, so a rebuilt page continues with the same one.
QWidget* DiscoveryServices::buildThemeList(QWidget* parent, controls::RouteNavigator& themes) {
    PageControllerRegistry& registry = _shell.session().controllers();
    discovery::ThemeListLogic* logic = registry.find<discovery::ThemeListLogic>();
    if (!logic) {
        discovery::ThemeListLogicDeps deps;
        deps.manager = _themes.get();
        deps.connectivity = &ConnectivityManager::getInstance();
        deps.clock = &_shell.session().services().clock();
        deps.pageShown = [] {
            SendPointManager::sendPointActionType(PointActionType::discoveryThemeSeriesPageShow);
        };
        logic = &registry.put(std::make_unique<discovery::ThemeListLogic>(std::move(deps)));
        // Inside the branch so that a reused logic is not initialised again.
        logic->onInit();
    }
    discovery::ui::ThemeListPageDeps pageDeps;
    pageDeps.logic = logic;
    pageDeps.images = _covers;
    pageDeps.discovery = registry.find<discovery::DiscoveryPageController>();
    pageDeps.connectivity = &ConnectivityManager::getInstance();
    QPointer<controls::RouteNavigator> navigator(&themes);
    pageDeps.openTheme = [navigator](const ThemeCover& theme) {
        if (navigator) {
            navigator->push(discovery::ui::kThemeDetailRoute, QVariant::fromValue(theme));
        }
    };
    QPointer<DiscoveryServices> self(this);
    // The navigator serves only to find the window for the editor. If it is gone it arrives as
    // null, and the editor uses the discovery page's window.
    pageDeps.addTheme = [self, navigator] {
        if (self) {
            SendPointManager::sendPointActionType(PointActionType::discoveryThemeRecordAddTopicClick);
            self->openThemeEditor(navigator, std::nullopt);
        }
    };
    return new discovery::ui::ThemeListPage(std::move(pageDeps), parent);
}

// Builds the whole page: registers its controller, hands over the route factories and remembers
// the page for `openTheme` and the editor's window.
QWidget* DiscoveryServices::buildPage(QWidget* parent) {
    PageControllerRegistry& registry = _shell.session().controllers();
    discovery::DiscoveryPageDeps controllerDeps;
    AppShell* shell = &_shell;
    // Without a home window the size is the invalid default `QSize()`, and the resize below does
    // nothing.
    controllerDeps.windowSize = [shell] {
        return shell->homeWindow() ? shell->homeWindow()->size() : QSize();
    };
    controllerDeps.resizeWindow = [shell](const QSize& size) {
        if (shell->homeWindow()) {
            shell->homeWindow()->resize(size);
        }
    };
    controllerDeps.clickPoint = sendFeaturePoint;
    auto& controller =
        registry.put(std::make_unique<discovery::DiscoveryPageController>(std::move(controllerDeps)));
    discovery::ui::DiscoveryPageDeps deps;
    deps.controller = &controller;
    deps.safetyBox = _safetyBox;
    deps.bookList = [this](controls::RouteNavigator& books) { return buildBookList(nullptr, books); };
    deps.themeList = [this](controls::RouteNavigator& themes) { return buildThemeList(nullptr, themes); };
    // Decided once, when the page is built: `setDetailPages` must have run by then, or this page
    // has no detail factories.
    if (_details) {
        QPointer<DiscoveryDetailPages> details = _details;
        deps.bookDetail = [details](const BookCover& book, controls::RouteNavigator& books) -> QWidget* {
            return details ? details->buildBookDetail(book, books) : nullptr;
        };
        deps.themeDetail = [details](const ThemeCover& theme, controls::RouteNavigator& themes) -> QWidget* {
            return details ? details->buildThemeDetail(theme, themes) : nullptr;
        };
    }
    auto* page = new discovery::ui::DiscoveryPage(std::move(deps), parent);
    _page = page;
    QPointer<discovery::DiscoveryPageController> owned(&controller);
    // The controller goes with its page, under the same guard as the shelf's logic.
    QObject::connect(page, &QObject::destroyed, shell, [shell, owned] {
        if (owned) {
            shell->session().controllers().removeType<discovery::DiscoveryPageController>();
        }
    });
    return page;
}

// Creates the services as a child of the shell, so the returned reference is good for as long as
// the shell keeps them. `notes` is changed in place.
DiscoveryServices& installDiscoveryPage(AppShell& shell, NotesPageExtras& notes, DiscoveryPageExtras extras) {
    auto* services = new DiscoveryServices(shell, extras);
    shell.setMainPageFactory(MainPageTab::discovery,
                             [services](QWidget* parent) { return services->buildPage(parent); });
    notes.themes = &services->themes();
    QPointer<DiscoveryServices> guard(services);
    notes.openTheme = [guard](const ThemeCover& theme) {
        if (guard) {
            guard->openTheme(theme);
        }
    };
    notes.pullDiscovery = [guard] {
        if (guard) {
            guard->pullAfterNotes();
        }
    };
    // Last on purpose: the detail pages copy the extras, so the theme manager and both hooks have
    // to be filled in first.
    services->setDetailPages(notes);
    return *services;
}

}  // namespace vorlen
