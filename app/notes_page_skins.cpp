// The notes page's note skins: the stored list, the server's after each catch-up, and the copy of
// the existing notes' skins after the first load.
#include "app/notes_page_holder.h"

#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/web_view_wiring.h"

#include <QPointer>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/note_skin_service.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/search/content_search_page.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/search_helper.h"
#include "notes/search/search_history.h"
#include "notes/tasks/note_tasks.h"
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
#include "voice/asr_util.h"

namespace vorlen {

namespace {

/// The copy of the existing notes' skins: its note writer lives in this frame as long as it runs
/// (the page may go meanwhile; the window's stores stay).
QCoro::Task<> backfillSkins(qint64 alignTimeBefore, controls::SkinBackfillDeps deps,
                            std::shared_ptr<db::NoteHelper> notes) {
    deps.notes = notes.get();
    QCoro::Task<> copying = controls::NoteSkinService::getExistingNoteSkinList(alignTimeBefore, deps);
    co_await std::move(copying);
}

}  // namespace

/// The window's note skins for the page's cards: the stored list at once, the server's after
/// each connection's catch-up, and the copy of existing notes' skins after the first load.
void attachSkins(NotesPageHolder& holder, AppServices& services, notes::ContentControllerDeps& deps) {
    holder.skins = std::make_unique<controls::SetNoteSkinServices>(
        services.keyValueStore(), Environment::instance().serverHost(), &services.apiClient());
    holder.skins->getLocalCache();
    holder.skinPictures = std::make_unique<controls::SkinPictureCache>(&services.apiClient());
    deps.backfillSkins = [&services, holderPtr = QPointer<NotesPageHolder>(&holder)](qint64 alignTimeBefore) {
        controls::SkinBackfillDeps backfill;
        backfill.store = &services.keyValueStore();
        backfill.client = &services.apiClient();
        backfill.userId = [] { return UserInfoManager::instance().getUserId(); };
        backfill.refreshHostPage = [holderPtr] {
            if (holderPtr && holderPtr->parts.controller) {
                holderPtr->parts.controller->refreshPage();
            }
        };
        (void)backfillSkins(alignTimeBefore, std::move(backfill),
                            std::make_shared<db::NoteHelper>(services.typedStore()));
    };
}

}  // namespace vorlen
