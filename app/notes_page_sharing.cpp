// The notes page's sharing and link extraction: what the share dialogs use of the window, and the
// link collection's re-extract, cancel and pushed results.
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
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/search/content_search_page.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/note_list_view.h"
#include "sharing/get_video_voice_helper.h"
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
#include "transfer/note_upload_poster.h"
#include "transfer/oss_token_manager.h"
#include "voice/asr_util.h"

namespace vorlen {

/// What the share dialogs use of the window (`windowShareServices`) with the page's note skins
/// and their pictures.
sharing::ShareServices shareServices(NotesPageHolder& holder, AppServices& services,
                                     controls::MediaImageSource* images) {
    sharing::ShareServices share = windowShareServices(services, images);
    // A plain pointer read now: attachSkins must have filled the holder before, or the share card
    // gets null, and the holder must outlive its use.
    share.card.skinPictures = holder.skinPictures.get();
    QPointer<NotesPageHolder> holderPtr(&holder);
    // Looked up at each call, unlike the pictures above, so a holder that has gone or has no skins
    // yet gives an empty list.
    share.page.skins = [holderPtr] {
        return holderPtr && holderPtr->skins ? holderPtr->skins->getShareTemplateSkinList()
                                             : QList<NoteSkinList>();
    };
    return share;
}

namespace {

/// A pushed parse result through the page's link collection; none once the page has gone.
QCoro::Task<std::optional<ContentBean>> applyParseResult(QPointer<sharing::GetVideoVoiceHelper> helper,
                                                         QJsonObject payload, qint64 pushTime) {
    // The session can call this after the page's helper is destroyed; the empty optional then
    // tells that nothing was applied.
    if (!helper) {
        co_return std::nullopt;
    }
    // The coroutine keeps its arguments by value, so the payload outlives the caller and can be
    // moved on here.
    auto applying = helper->syncParse(std::move(payload), pushTime);
    co_return co_await std::move(applying);
}

}  // namespace

/// Link collection over the page: the cards' re-extract and cancel, and the pushed results.
void attachLinkParse(NotesPageHolder& holder, AppSession& session, notes::ContentController& controller,
                     notes::ui::NoteListViewDeps& list, std::function<bool()> online) {
    sharing::LinkParseDeps deps;
    deps.online = std::move(online);
    // Client and socket are plain pointers into the session's services, so the session has to
    // outlive the helper.
    deps.client = &session.services().apiClient();
    deps.socket = &session.services().syncSocket();
    QPointer<notes::ContentController> page(&controller);
    deps.page = [page]() -> notes::ContentController* { return page.data(); };
    QPointer<NotesPageHolder> holderPtr(&holder);
    // Read from the holder at each call, so list operations made or replaced after this function
    // are still found; null while there are none.
    deps.list = [holderPtr]() -> notes::ContentListController* {
        return holderPtr ? holderPtr->listOperations.get() : nullptr;
    };
    // Asked at each use, so the helper follows the current user rather than the one at the time of
    // wiring.
    deps.userId = [] { return UserInfoManager::instance().getUserId(); };
    deps.detailPages = &session.noteTasks().detailPages();
    // The dependencies are moved in, so each must be set above. A second call destroys the earlier
    // helper here, and the list pointer and the handler below then go to the new one.
    holder.linkParse = std::make_unique<sharing::GetVideoVoiceHelper>(std::move(deps));
    // Written into the caller's struct without ownership: a copy of the list dependencies taken
    // before this call lacks it.
    list.linkParse = holder.linkParse.get();
    // The handler stays with the session, which can outlive the page, so it holds a guarded
    // pointer; applyParseResult turns a null one into an empty result.
    QPointer<sharing::GetVideoVoiceHelper> helper(holder.linkParse.get());
    session.setSyncParseHandler([helper](QJsonObject payload, qint64 pushTime) {
        return applyParseResult(helper, std::move(payload), pushTime);
    });
}

}  // namespace vorlen
