// The notes page's quotes: the quotes dialog of a note, a mention's lookup in the cards and the
// more-menu's quoted-by row.
#include "app/notes_page_holder.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_tasks.h"
#include "app/web_view_wiring.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/note_skin_service.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/show_base_page.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_data_utils.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/quote_helper.h"
#include "notes/search/content_search_page.h"
#include "notes/search/list_sub_menu_controller.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/search_helper.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
#include "notes/ui/quote_detail_dialog.h"
#include "sharing/get_video_voice_helper.h"
#include "sharing/ui/get_video_and_voice.h"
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

namespace vorlen {

namespace {

/// The quotes dialog of `note` over the page's window, framed and modal; its cards are drawn with
/// the page's documents and media (read-only entries: the cards' actions belong to the page list).
void openQuoteDialog(NotesPageHolder& holder, QWidget* window, const notes::ui::NoteListViewDeps& listDeps,
                     const ContentBean& note, notes::cards::QuoteType firstTab) {
    auto* controller = new notes::cards::QuoteDetailController(*holder.quotes, note, firstTab, eventBus());
    auto* view = new notes::ui::QuoteDetailDialog(*controller, listDeps);
    view->setObjectName(QStringLiteral("quoteDetail"));
    view->setMinimumWidth(420);
    auto* frame = new controls::ShowBasePage(window, view, true, false);
    // After the frame's card, so that the view goes before the controller it reads.
    controller->setParent(frame);
    QObject::connect(view, &notes::ui::QuoteDetailDialog::closeRequested, frame, &QDialog::reject);
    holder.quoteDialogs.removeAll(QPointer<QDialog>());
    holder.quoteDialogs.append(frame);
    controller->start();
    frame->open();
}

}  // namespace

/// A mention in a card: its note's rows from the store, the quotes dialog on the mentioned note's
/// quotes, and the usage point of looking at a reference.
/// Returns the cards' dependencies the quotes dialog lists with.
notes::ui::NoteListViewDeps wireQuotes(NotesPageHolder& holder, AppServices& services,
                                       notes::ui::ContentPage& page, notes::ui::NoteListViewDeps listDeps) {
    holder.quotes =
        std::make_unique<notes::QuoteHelper>(services.noteStore(), UserInfoManager::instance().getUserId());
    listDeps.controller = nullptr;
    listDeps.operations = nullptr;
    listDeps.listOperations = nullptr;
    listDeps.batch = nullptr;
    listDeps.dropFiles = {};
    // The dialog lists its notes in the store's order from the top, whatever the home list's order.
    listDeps.listOrder = {};
    listDeps.onlineSearching = {};
    listDeps.noteDragMove = {};
    listDeps.noteDragRelease = {};
    QPointer<NotesPageHolder> holderPtr(&holder);
    QPointer<notes::ui::ContentPage> pagePtr(&page);
    DioManager* client = &services.apiClient();
    holder.mentions = std::make_unique<notes::cards::QuoteMentionLookup>(
        *holder.quotes,
        [holderPtr, pagePtr, listDeps](const ContentBean& note) {
            if (holderPtr && pagePtr) {
                openQuoteDialog(*holderPtr, pagePtr->window(), listDeps, note,
                                notes::cards::QuoteType::quote);
            }
        },
        [client] { SendPointManager::sendPointActionType(PointActionType::lookReference, client); });
    holder.documents.environment().mentionLookup = holder.mentions.get();
    return listDeps;
}

std::shared_ptr<std::optional<notes::ui::NoteListViewDeps>> attachQuotedByRow(
    NotesPageBuild& b, notes::ui::NotesPageDeps& deps) {
    QPointer<NotesPageHolder> holderPtr(&b.holder);
    // The more-menu's quoted-by row: the count from the store, the quotes dialog on its tap.
    auto quoteDialogList = std::make_shared<std::optional<notes::ui::NoteListViewDeps>>();
    deps.list.byQuoteCount = [holderPtr](const QString& uid) -> qint64 {
        return holderPtr && holderPtr->quotes ? holderPtr->quotes->queryByQuoteNum(uid) : 0;
    };
    deps.list.openByQuote = [holderPtr, quoteDialogList](const ContentBean& note) {
        if (holderPtr && holderPtr->quotes && holderPtr->parts.page && *quoteDialogList) {
            openQuoteDialog(*holderPtr, holderPtr->parts.page->window(), **quoteDialogList, note,
                            notes::cards::QuoteType::byQuote);
        }
    };
    return quoteDialogList;
}

}  // namespace vorlen
