// The notes page's sharing and link extraction: what the share dialogs use of the window, and the
// link collection's re-extract, cancel and pushed results.
#include "app/notes_page_holder.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_actions.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_tasks.h"
#include "app/web_view_wiring.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "assistant/ui/ai_assistant_page.h"
#include "controls/media/media_image_source.h"
#include "controls/media/note_draft_store.h"
#include "controls/note_skin_service.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/show_base_page.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/offline/offline_data.h"
#include "db/typed/note_helper.h"
#include "detail/ui/note_detail_helper.h"
#include "discovery/book_detail_logic.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/data_paths.h"
#include "foundation/dialog_counter.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "notes/cards/list_card_operations.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/composer_pickers.h"
#include "notes/composer/composer_post_hooks.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_data_utils.h"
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
#include "notes/left_panel/panel_widths.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/notes_page_ports.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/operations/pushed_batches.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/quote_helper.h"
#include "notes/search/content_search_page.h"
#include "notes/search/list_sub_menu_controller.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/search_helper.h"
#include "notes/search/search_history.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/date_range_calendar_view.h"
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
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
#include "notes/ui/quote_detail_dialog.h"
#include "platform/host_channel.h"
#include "sharing/get_video_voice_helper.h"
#include "sharing/ui/get_video_and_voice.h"
#include "sharing/ui/share_action_ports.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/multi_window_manager.h"
#include "shell/start_up_timeline.h"
#include "shell/ui/app_shell.h"
#include "sync/centrifuge_manager.h"
#include "sync/connection_sync.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_servers.h"
#include "transfer/note_upload_poster.h"
#include "transfer/oss_token_manager.h"
#include "voice/asr_util.h"
#include "voice/pcm_file_mp3_encoder.h"
#include "voice/ui/voice_container_widget.h"
#include "voice/voice_body_rules.h"

namespace vorlen {

/// What the share dialogs use of the window (`windowShareServices`) with the page's note skins
/// and their pictures.
sharing::ShareServices shareServices(NotesPageHolder& holder, AppServices& services,
                                     controls::MediaImageSource* images) {
    sharing::ShareServices share = windowShareServices(services, images);
    share.card.skinPictures = holder.skinPictures.get();
    QPointer<NotesPageHolder> holderPtr(&holder);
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
    if (!helper) {
        co_return std::nullopt;
    }
    auto applying = helper->syncParse(std::move(payload), pushTime);
    co_return co_await std::move(applying);
}

}  // namespace

/// Link collection over the page: the cards' re-extract and cancel, and the pushed results.
void attachLinkParse(NotesPageHolder& holder, AppSession& session, notes::ContentController& controller,
                     notes::ui::NoteListViewDeps& list, std::function<bool()> online) {
    sharing::LinkParseDeps deps;
    deps.online = std::move(online);
    deps.client = &session.services().apiClient();
    deps.socket = &session.services().syncSocket();
    QPointer<notes::ContentController> page(&controller);
    deps.page = [page]() -> notes::ContentController* { return page.data(); };
    QPointer<NotesPageHolder> holderPtr(&holder);
    deps.list = [holderPtr]() -> notes::ContentListController* {
        return holderPtr ? holderPtr->listOperations.get() : nullptr;
    };
    deps.userId = [] { return UserInfoManager::instance().getUserId(); };
    deps.detailPages = &session.noteTasks().detailPages();
    holder.linkParse = std::make_unique<sharing::GetVideoVoiceHelper>(std::move(deps));
    list.linkParse = holder.linkParse.get();
    QPointer<sharing::GetVideoVoiceHelper> helper(holder.linkParse.get());
    session.setSyncParseHandler([helper](QJsonObject payload, qint64 pushTime) {
        return applyParseResult(helper, std::move(payload), pushTime);
    });
}

}  // namespace vorlen
