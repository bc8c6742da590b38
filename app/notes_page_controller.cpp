// The notes page's controller: its services, the online search, the list's batch mode and the
// composer's tags, found in the session or made and registered there.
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

#include "controls/media/media_image_source.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_data_utils.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_helper.h"
#include "notes/search/search_input_controller.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "sharing/get_video_voice_helper.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/app_shell.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_servers.h"
#include "transfer/note_upload_poster.h"
#include "transfer/oss_token_manager.h"

namespace vorlen {

notes::ContentController& attachPageController(NotesPageBuild& b) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    const std::function<bool()>& online = b.online;
    notes::ContentControllerDeps controllerDeps;
    controllerDeps.api = &services.apiClient();
    controllerDeps.folders = &holder->folders;
    controllerDeps.overlay = &holder->overlay;
    controllerDeps.tags = &TagSyncUtil::instance();
    controllerDeps.folderPull = &holder->folderPull;
    controllerDeps.socket = &services.syncSocket();
    controllerDeps.pushes = &session.syncData();
    controllerDeps.notify = &CentrifugeManager::instance();
    // The window's catch-up (attachCatchUp) pulls after each connection; the page only subscribes then.
    controllerDeps.pullOnConnect = false;
    controllerDeps.online = online;
    controllerDeps.pullDiscovery = extras.pullDiscovery;
    // Voice notes play through the window's one player, from addresses signed as the cards' pictures are.
    controllerDeps.audio = extras.editorMedia ? extras.editorMedia().audio : nullptr;
    controllerDeps.signUrl = [images = QPointer<controls::MediaImageSource>(extras.editorImages)](
                                 QString path) { return signStoragePath(images, std::move(path)); };
    attachSkins(*holder, services, controllerDeps);
    ObservableValue<ListType>* order = &holder->appStyles.homeListType();
    controllerDeps.updateTimeSorting = [order] { return AppStyles::sortsByEditTime(order->value()); };
    // The online search from the search box: the server's notes, page 1 falling back to the store.
    holder->searchHelper =
        std::make_unique<notes::SearchHelper>(notes::SearchHelperDeps{&services.apiClient()});
    controllerDeps.search = holder->searchHelper.get();
    controllerDeps.detailPages = &session.noteTasks().detailPages();
    // A search's total is counted on the store's reader, off the UI thread.
    controllerDeps.storeReader = &services.noteStoreReader();
    QPointer<NotesPageHolder> holderPtr(holder);
    controllerDeps.listController = [holderPtr]() -> notes::ContentListController* {
        return holderPtr ? holderPtr->listOperations.get() : nullptr;
    };
    // Tag filters and voice playback wait while the list ticks notes.
    controllerDeps.batchMode = [holderPtr = QPointer<NotesPageHolder>(holder)] {
        return holderPtr && holderPtr->listOperations && holderPtr->listOperations->batchMode();
    };
    // A change of the left panel's filter ends batch mode; a chosen tag goes into the composer.
    controllerDeps.cancelBatchSelect = [holderPtr] {
        if (holderPtr && holderPtr->batch) {
            holderPtr->batch->cancelBatchSelect();
        }
    };
    controllerDeps.setTagIntoInput = [holderPtr](const QString& name) {
        if (holderPtr && holderPtr->composer) {
            holderPtr->composer->setTagIntoInput(name);
        }
    };
    controllerDeps.clearTagOnlyInput = [holderPtr] {
        if (holderPtr && holderPtr->composer && holderPtr->composer->isOnlyTag()) {
            holderPtr->composer->clearInput();
        }
    };
    // The throttled profile refresh of other features (the questionnaire) fetches through here.
    UserInfoRequestManager::instance().setFetch(
        [api = &services.apiClient()] { return notes::ContentDataUtils::getUserInfo(*api); });
    const bool existed = session.controllers().find<notes::ContentController>() != nullptr;
    holder->madeController = !existed;
    notes::ContentController& controller =
        notes::findOrCreateContentController(session.controllers(), std::move(controllerDeps));
    QPointer<notes::ContentController> controllerPtr(&controller);
    session.setNotesPageReload([controllerPtr] {
        if (!controllerPtr) {
            return false;
        }
        controllerPtr->refreshPage();
        return true;
    });
    b.controller = &controller;
    b.existed = existed;
    b.order = order;
    return controller;
}

}  // namespace vorlen
