// The notes page's left panel: the search box, the menu rows with their counts, the folder section
// (the session's folder controllers) and the tag section; the list sub-menu with its heatmap.
#include "app/notes_page_holder.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_tasks.h"
#include "app/web_view_wiring.h"

#include <QPointer>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/skin_picture_cache.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "detail/ui/note_detail_helper.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/dialog_counter.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/left_panel_state.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/notes_page_ports.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/search/content_search_page.h"
#include "notes/search/list_sub_menu_controller.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/search_helper.h"
#include "notes/search/search_history.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/search/ui/note_heatmap_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_row_operations.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
#include "sharing/get_video_voice_helper.h"
#include "sharing/ui/share_action_ports.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/app_shell.h"
#include "sync/centrifuge_manager.h"
#include "sync/connection_sync.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/handlers/tag_sync_util.h"
#include "transfer/note_upload_poster.h"
#include "transfer/oss_token_manager.h"
#include "voice/asr_util.h"
#include "voice/ui/voice_container_widget.h"

namespace vorlen {

namespace {

/// The session's page-controller registry as the folder controllers are handed to it.
class RegistrySink final : public PageControllerSink {
public:
    explicit RegistrySink(PageControllerRegistry& registry) : _registry(registry) {}
    // Ownership passes through to the registry; the holder's destructor later removes these
    // controllers again by kFolderControllerNames.
    void put(const QString& name, std::unique_ptr<QObject> controller) override {
        _registry.putNamed(name, std::move(controller));
    }

private:
    PageControllerRegistry& _registry;
};

/// The folder controllers in the session's registry over the page's controller, kept in step
/// with its folder filter; the section the left panel shows.
std::optional<left_panel::LeftPanelFolders> attachFolderSection(NotesPageHolder& holder, AppSession& session,
                                                                notes::ContentController& controller) {
    AppServices& services = session.services();
    // Both senders must exist before the dependencies below dereference them. The holder owns
    // them, and its destructor takes the folder controllers out of the registry before its members
    // are destroyed, so the senders outlast their users.
    holder.folderSend = std::make_unique<FolderSendSync>(services.syncSocket());
    holder.folderOperate = std::make_unique<FolderSyncOperate>(
        services.folderStore(),
        std::make_unique<db::AppDatabase>(services.dataFolder(), services.environment()));
    // The name space and user id are passed as functions, so they are read when asked for and not
    // fixed at the time the page is built.
    FolderVivarDeps deps{services.folderStore(),
                         *holder.folderSend,
                         *holder.folderOperate,
                         services.keyValueStore(),
                         services.clock(),
                         [] { return UserInfoManager::instance().getNameSpace(); },
                         [] { return UserInfoManager::instance().getUserId(); },
                         &controller.folderNotes()};
    // The rows show the notes each folder holds in the store, read again as notes change.
    deps.noteCounts = [] { return db::FolderHelper::getFolderRealFilesNumbers(); };
    // The sink is needed only to fill the registry; the controllers are looked up there again
    // right after, because registerFolderControllers is given them no other way back.
    RegistrySink sink(session.controllers());
    registerFolderControllers(sink, std::move(deps), eventBus(), services.toasts());
    // The first registered name is taken to be the tree, and the section and drag controllers are
    // found among its child objects. A missing entry or one of another type makes the cast yield
    // null, and the two lookups are then skipped.
    auto* tree =
        qobject_cast<FolderVivarController*>(session.controllers().findNamed(kFolderControllerNames[0]));
    auto* section = tree ? tree->findChild<FolderSectionController*>() : nullptr;
    auto* drag = tree ? tree->findChild<FolderDragDropController*>() : nullptr;
    // This also covers a missing tree, since both pointers are null then. Returning here leaves
    // the holder's folder tree, the session's view hooks and the signals below unset, and the left
    // panel is built without folders.
    if (!section || !drag) {
        return std::nullopt;
    }
    holder.folders.setTree(tree);
    // Pushed folder changes reload the tree, then the list.
    holder.pageHooks = std::make_unique<NotesPageViewHooks>(&controller);
    // The session gets a bare pointer to these hooks, so the holder keeps them alive. Its
    // destructor clears the session's pointer only if it still points at them, which leaves hooks
    // set by someone else in place.
    holder.viewHooks = std::make_unique<FolderTreeViewHooks>(tree, holder.pageHooks.get());
    session.setViewHooks(holder.viewHooks.get());
    // The section follows two separate signals: one for a change of the folder filter and one for
    // a change of the selected folder id.
    QObject::connect(&controller, &notes::ContentController::folderFilterChanged, section,
                     &FolderSectionController::onNotesFilterChanged);
    QObject::connect(&controller, &notes::ContentController::selectFolderIdChanged, section,
                     &FolderSectionController::onNotesFolderFilterIdChanged);
    // A folder renamed elsewhere renames the title of the page filtered by it.
    QObject::connect(tree, &FolderVivarController::changed, &controller, [c = &controller] {
        // The bare pointer holds because the controller is also the connection's context object:
        // Qt drops the connection when the controller is destroyed.
        c->updateHeaderTitle();
        c->hostUpdate();  // the cards' folder chips show the new names
    });
    return left_panel::LeftPanelFolders{*section, *drag, services.keyValueStore(), services.toasts()};
}

}  // namespace

/// The list sub-menu under the top bar (type tabs with the left panel's counts, the order) with
/// the heatmap inside it; the heatmap follows the page's filters while it is shown.
void attachSubMenu(NotesPageHolder& holder, notes::ui::ContentPage& page,
                   notes::ContentController& controller, AppServices& services) {
    // Relies on attachLeftPanel having run first, since that step sets `holder.counts` and
    // `holder.searchPage`. The search page is dereferenced further down without a test, while the
    // counts may be null.
    QPointer<notes::ContentController> controllerPtr(&controller);
    QPointer<left_panel::ContentLeftController> counts = holder.counts;
    AppStyles* styles = &holder.appStyles;
    notes::ListSubMenuDeps menuDeps;
    menuDeps.page = holder.searchPage.get();
    // The counts are fetched anew on each call. Once their controller is gone, the menu gets a
    // default-constructed model instead.
    menuDeps.counts = [counts] { return counts ? counts->noteCounts() : db::NoteCountModel{}; };
    // The order is read from and written to the same AppStyles object, the one of the window's
    // session, so the menu and other readers of homeListType see one value.
    menuDeps.listType = [styles] { return styles->homeListType().value(); };
    // The window's styles reload the registered notes page when the order changes sort key.
    menuDeps.setListType = [styles](ListType type) { styles->setHomeListType(type); };
    menuDeps.clock = &services.clock();
    holder.subMenu = std::make_unique<notes::ListSubMenuController>(std::move(menuDeps));
    notes::ListSubMenuController* menu = holder.subMenu.get();
    // This signal tells the menu that the counts changed; the numbers themselves come through the
    // `counts` function above.
    if (counts) {
        QObject::connect(counts, &left_panel::ContentLeftController::noteCountsChanged, menu,
                         &notes::ListSubMenuController::countsChanged);
    }

    notes::NoteHeatmapDeps heatDeps;
    // The heatmap, the sub-menu and the search box work on the same ContentSearchPage. The holder
    // declares it before all three of their controllers, so it is destroyed after them.
    heatDeps.page = holder.searchPage.get();
    heatDeps.store = &services.noteStore();
    heatDeps.userId = [] { return UserInfoManager::instance().getUserId(); };
    heatDeps.clock = &services.clock();
    holder.heatmap = std::make_unique<notes::NoteHeatmapModel>(std::move(heatDeps));

    auto* view = new notes::ListSubMenuView(*menu);
    view->setObjectName(QStringLiteral("listSubMenu"));
    auto* heatmap = new notes::NoteHeatmapView(*holder.heatmap);
    heatmap->setObjectName(QStringLiteral("noteHeatmap"));
    view->setHeatmapPanel(heatmap);
    QPointer<notes::NoteHeatmapView> heatmapPtr(heatmap);
    // The pointer needs no test here, because the heatmap is the context object and the slot
    // cannot run after it is destroyed. The menu is the sender, so it exists whenever the slot is
    // called directly by its signal.
    QObject::connect(menu, &notes::ListSubMenuController::heatmapShownChanged, heatmap,
                     [heatmapPtr, menu] { heatmapPtr->setShown(menu->heatmapShown()); });
    // This is a plain callback and not a Qt connection, so nothing removes it when the heatmap
    // widget is destroyed. The search page belongs to the holder and can outlive the widget, hence
    // the test.
    holder.searchPage->setAnnounceListener([heatmapPtr] {
        if (heatmapPtr) {
            heatmapPtr->calendarDayAnnounced();
        }
    });
    QObject::connect(&controller, &notes::ContentController::listFilterChanged, heatmap,
                     &notes::NoteHeatmapView::listFilterChanged);
    QObject::connect(&controller, &notes::ContentController::folderFilterChanged, heatmap,
                     &notes::NoteHeatmapView::folderChanged);
    // The heatmap is handed the tag name itself, read from the controller when the signal arrives.
    QObject::connect(&controller, &notes::ContentController::tagFilterChanged, heatmap,
                     [heatmapPtr, controllerPtr] {
                         if (controllerPtr) {
                             heatmapPtr->tagFilterChanged(controllerPtr->actionTagName());
                         }
                     });
    // Shown only under the list filters that have type tabs.
    const auto showFor = [view, controllerPtr] {
        // With the controller gone there is no filter to judge by, so the view keeps its present
        // visibility.
        if (!controllerPtr) {
            return;
        }
        const notes::ElementEvent e = controllerPtr->selectMenu();
        // Five filters show the row. Going from mainBtn to tagListBtn keeps it visible, while
        // going to a filter outside these five hides it together with the heatmap inside it.
        view->setVisible(e == notes::ElementEvent::mainBtn || e == notes::ElementEvent::needBtn ||
                         e == notes::ElementEvent::todoBtn || e == notes::ElementEvent::tagListBtn ||
                         e == notes::ElementEvent::folderBtn);
    };
    QObject::connect(&controller, &notes::ContentController::listFilterChanged, view, showFor);
    page.setSubMenu(view);
    // The signal reports only later changes, so the filter already in force is applied by hand.
    // This follows setSubMenu because Qt opens a widget without a parent as a window of its own
    // when it is made visible.
    showFor();
}

// Builds the panel from the inside out: state and counts, then folders and tags, then the panel
// that takes them, and last the search box. It needs `b.controller` to be set, which
// attachPageController does, and it leaves the counts and the search page in the holder for
// attachSubMenu.
void attachLeftPanel(NotesPageBuild& b, notes::ui::ContentPage* page) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    NotesPageHolder* holder = &b.holder;
    const std::function<bool()>& online = b.online;
    notes::ContentController& controller = *b.controller;
    QPointer<notes::ContentController> controllerPtr(b.controller);
    // The left panel: search box, menu rows with their counts, and the tag section.
    EventBus& bus = eventBus();
    const auto userId = [] { return UserInfoManager::instance().getUserId(); };
    // The state works with the holder's widths, which are declared before it and so are destroyed
    // after it.
    holder->panelState =
        std::make_unique<left_panel::LeftPanelState>(services.keyValueStore(), bus, holder->widths);
    left_panel::ContentLeftController* counts =
        session.controllers().find<left_panel::ContentLeftController>();
    // A counts controller already in the session is reused as it stands and not started again.
    // `madeCounts` then stays false, and the holder's destructor leaves that controller in the
    // registry.
    if (!counts) {
        left_panel::ContentLeftDeps countDeps{controller, bus, services.clock(), userId};
        // The counts under a search text run on the store's reader, off the UI thread.
        countDeps.reader = &services.noteStoreReader();
        // The registry takes ownership, and `counts` is only a pointer to what it holds.
        counts = &session.controllers().put(
            std::make_unique<left_panel::ContentLeftController>(std::move(countDeps)));
        holder->madeCounts = true;
        counts->start();
    }
    // Kept as a QPointer because the registry owns the controller; the holder's copy turns null if
    // it is removed there.
    holder->counts = counts;
    // Has to come before the panel is made, since the panel takes the result in its constructor.
    // An empty value means the folder controllers were not found.
    std::optional<left_panel::LeftPanelFolders> folders = attachFolderSection(*holder, session, controller);
    holder->tagSend = std::make_unique<TagSendSync>(services.syncSocket());
    // One set of dependencies serves all three tag controllers, so they send through the same
    // TagSendSync and ask the same functions for the user and the connection. `tagSend` must be
    // made first because it is dereferenced here.
    const tags::TagOpsDeps tagOps{*holder->tagSend, controller, services.toasts(), userId, online};
    holder->tagEdit = std::make_unique<tags::TagEditController>(tagOps);
    holder->tagBatch = std::make_unique<tags::TagBatchController>(tagOps);
    holder->tagRows = std::make_unique<tags::TagRowOperations>(tagOps);
    auto* tagSection = new tags::TagSectionView(
        {controller, *holder->tagEdit, *holder->tagBatch, *holder->tagRows, services.toasts()});
    tagSection->setObjectName(QStringLiteral("tagSection"));
    // `folders` is moved into the panel and must not be used after this line.
    auto* panel = new left_panel::LeftPanelView(*holder->panelState, *counts, controller, std::move(folders),
                                                tagSection);
    panel->setObjectName(QStringLiteral("leftPanel"));
    holder->searchPage = std::make_unique<notes::ContentSearchPage>(controller);
    holder->searchHistory =
        std::make_unique<notes::SearchHistory>(notes::SearchHistoryDeps{&services.clock(), userId});
    // The stored history is loaded before the search controller is given it.
    holder->searchHistory->load();
    notes::SearchInputDeps searchDeps;
    // These are bare pointers into the holder. It declares the search page and the history before
    // the search controller, so the controller is destroyed first.
    searchDeps.page = holder->searchPage.get();
    searchDeps.history = holder->searchHistory.get();
    searchDeps.clock = &services.clock();
    holder->search = std::make_unique<notes::SearchInputController>(searchDeps);
    notes::SearchInputView::Options searchOptions;
    // The number of open dialogs is looked up at each call, so the search box sees the current
    // count and not the one from when the page was built.
    searchOptions.openDialogs = [] { return DialogCounter::instance().dialogCount(); };
    searchOptions.listFilter = [controllerPtr] {
        // Falls back to mainBtn once the controller is gone, so the search box still gets a valid
        // filter.
        return controllerPtr ? controllerPtr->selectMenu() : notes::ElementEvent::mainBtn;
    };
    // The search box is set on the finished panel, because its controller depends on the search
    // page and history made after the panel.
    panel->setSearchWidget(new notes::SearchInputView(*holder->search, searchOptions));
    page->setLeftPanel(panel);
}

}  // namespace vorlen
