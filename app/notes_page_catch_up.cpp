// The notes page's catch-up: after a declined upgrade, and the one round after each sync
// connection (sends in flight, the pull, the re-send).
#include "app/notes_page_holder.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_tasks.h"
#include "app/web_view_wiring.h"

#include <QPointer>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/user_info_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/media/note_draft_store.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "db/folder/app_database.h"
#include "db/offline/offline_data.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/search/content_search_page.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/search_helper.h"
#include "notes/search/search_history.h"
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
#include "sync/connection_sync.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/tag_send_sync.h"
#include "voice/asr_util.h"
#include "voice/ui/voice_container_widget.h"

namespace vorlen {

namespace {

constexpr int kPullWaitMs = ConnectionSync::kMaxSendWaitMs;
constexpr int kPullPollMs = ConnectionSync::kSendPollMs;

/// The catch-up's note pull. A pull that began before this connection (the first load) misses
/// what was pushed meanwhile, and the page skips a pull while one runs: wait for it, then pull.
/// A function of its own, not a capturing coroutine lambda: the catch-up's steps may go while it
/// waits, and a lambda's captures would go with them.
QCoro::Task<> pullAfterRunningPull(QPointer<notes::ContentController> controller) {
    for (int waited = 0; controller && controller->isPulling() && waited < kPullWaitMs;
         waited += kPullPollMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPullPollMs));
    }
    if (controller) {
        co_await controller->pullAppData();  // the catch-up re-sends the offline notes itself
    }
}

}  // namespace

void attachCatchUp(NotesPageBuild& b, notes::ui::ContentPage* page) {
    AppShell& shell = b.shell;
    AppSession& session = b.session;
    AppServices& services = b.services;
    NotesPageHolder* holder = &b.holder;
    QPointer<notes::ContentController> controllerPtr(b.controller);
    if (VersionChecker* versions = shell.versions()) {
        // After a declined upgrade: what changed since the last sync, and the tags.
        versions->setNotesPageCatchUp([controllerPtr] {
            if (controllerPtr) {
                controllerPtr->catchUp();
            }
        });
        QObject::connect(versions, &VersionChecker::newVersionChanged, page,
                         [pagePtr = QPointer<notes::ui::ContentPage>(page)] {
                             if (pagePtr) {
                                 pagePtr->refreshVersionBadge();
                             }
                         });
    }

    // The one catch-up after each connection: sends in flight first, the pull, then the re-send.
    ConnectionSyncSteps steps;
    steps.pullNotes = [controllerPtr] { return pullAfterRunningPull(controllerPtr); };
    steps.dropUnansweredPull = [api = &services.apiClient()] { api->dropUnansweredPulls(); };
    steps.resendOffline = [] { return db::OfflineData::uploadNewData(); };
    steps.pullStored = [controllerPtr] { return !controllerPtr || controllerPtr->lastPullStored(); };
    steps.sendsInFlight = [] { return !db::OfflineData::inFlight().isEmpty(); };
    steps.waitingNotes = [] {
        QSet<QString> ids = db::OfflineData::inFlight();
        for (const ContentBean& note : db::OfflineData::findNoteData()) {
            if (note.unique_id) {
                ids.insert(*note.unique_id);
            }
        }
        return ids;
    };
    holder->catchUp = std::make_unique<ConnectionSync>(services.syncSocket(), std::move(steps));
    // After each connection's pull and re-send: the server's skin list.
    QObject::connect(holder->catchUp.get(), &ConnectionSync::caughtUp, holder->skins.get(),
                     &controls::SetNoteSkinServices::init);
    // A push kept off a note whose edit may be in flight: catch up once more after its answer.
    session.setPendingKeptListener(
        [catchUp = QPointer<ConnectionSync>(holder->catchUp.get())](const QString&) {
            if (catchUp) {
                catchUp->requestRound();
            }
        });
}

}  // namespace vorlen
