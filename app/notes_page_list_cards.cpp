// The notes page's cards: the note tasks' rows, the themes' icons, the media blocks, the order, the
// drafts and skins, the offered entries, the note drag to a folder, dropped files, the folder chip
// and paging.
#include "app/notes_page_holder.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_actions.h"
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

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "controls/media/media_image_source.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "discovery/book_detail_logic.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/notes_page_ports.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_input_controller.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/content_page.h"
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

namespace vorlen {

namespace {

/// The cards' theme icons: which theme holds each note, redrawn as themes change; a tap opens
/// the theme's page through `extras.openTheme`.
void attachThemes(NotesPageHolder& holder, notes::ui::NoteListViewDeps& list, const NotesPageExtras& extras) {
    if (!extras.themes) {
        return;
    }
    holder.themes = std::make_unique<notes::cards::NoteWithThemeLogic>(*extras.themes, extras.openTheme);
    holder.themes->onInit();
    list.themes = holder.themes.get();
}

}  // namespace

void attachListCards(NotesPageBuild& b, notes::ui::NotesPageDeps& deps) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    QPointer<NotesPageHolder> holderPtr(holder);
    const std::function<bool()>& online = b.online;
    notes::ContentController& controller = *b.controller;
    QPointer<notes::ContentController> controllerPtr(b.controller);
    ObservableValue<ListType>* order = b.order;
    const QPointer<DiscoveryServices>& noteThemes = b.noteThemes;
    attachNoteTasks(session, controller, holder->listOperations.get(), deps.list);
    deps.list.clock = &services.clock();
    deps.list.documents = &holder->documents;
    attachThemes(*holder, deps.list, extras);
    attachLinkParse(*holder, session, controller, deps.list, online);
    if (extras.mediaBlocks) {
        holder->previewNotes = std::make_unique<notes::ContentPreviewNotes>(&controller);
        CardMediaPageHosts pageHosts;
        pageHosts.previewNotes = holder->previewNotes.get();
        pageHosts.playVoice = [controllerPtr](const ContentBean& note, qint64) {
            if (controllerPtr) {
                (void)controllerPtr->playVoice(note);
            }
        };
        pageHosts.refreshNote = [controllerPtr](const ContentBean& note) {
            if (controllerPtr) {
                controllerPtr->updateContentListItem(note);
            }
        };
        holder->media = extras.mediaBlocks(pageHosts);
    }
    deps.list.media = holder->media ? holder->media.get() : &holder->placeholderMedia;
    deps.list.listOrder = [order] { return order->value(); };
    deps.list.drafts = &holder->drafts;
    deps.list.skins = holder->skins.get();
    deps.list.skinPictures = holder->skinPictures.get();
    // Entries whose owner is still to come are not offered (see `notesPageActions`).
    // "主题" only where the themes are installed.
    deps.list.offers = [themes = bool(noteThemes)](const QString& value) {
        return notesPageOffers(value) && (themes || value != QLatin1String("theme"));
    };
    // A note dragged by its card's header goes to the folder section of the left panel, once
    // the panel holds one.
    const auto folderSection = [holderPtr = QPointer<NotesPageHolder>(holder)]() -> FolderSectionView* {
        auto* panel = holderPtr && holderPtr->parts.page
                          ? qobject_cast<left_panel::LeftPanelView*>(holderPtr->parts.page->leftPanel())
                          : nullptr;
        return panel ? qobject_cast<FolderSectionView*>(panel->folderSection()) : nullptr;
    };
    deps.list.noteDragMove = [folderSection](const QString& uid, QPoint globalPos) {
        if (FolderSectionView* section = folderSection()) {
            section->noteDragMove(uid, section->mapFromGlobal(globalPos));
        }
    };
    deps.list.noteDragRelease = [folderSection] {
        if (FolderSectionView* section = folderSection()) {
            section->noteDragRelease();
        }
    };
    // Files dropped on the list become file notes (pictures picture notes), each sent at once.
    holder->fileNotes = std::make_unique<ComposerFileNotes>(*holder->composer);
    deps.list.dropFiles = [holderPtr, controllerPtr](const QStringList& paths) {
        if (!holderPtr) {
            return;
        }
        notes::DropDeps drop;
        drop.page = [controllerPtr]() -> notes::ContentController* { return controllerPtr.data(); };
        drop.fileNotes = holderPtr->fileNotes.get();
        notes::DropFileHelper::contentListDragDone(paths, false, drop);
    };
    notes::FolderTree* folderTree = &holder->folders;
    deps.list.folderPath = [folderTree](qint64 id) { return folderTree->fullFolderPath(id); };
    // The folder chip: the folder's name, and a tap filters the list by it (or shows all notes
    // again when it is the filter already).
    SectionFolderTree* chipTree = &holder->folders;
    deps.list.folderName = [chipTree](qint64 id) {
        return chipTree->tree() ? chipTree->tree()->getFolderNameById(id) : QString();
    };
    deps.list.selectFolder = [chipTree](qint64 id) {
        auto* section = chipTree->tree() ? chipTree->tree()->findChild<FolderSectionController*>() : nullptr;
        if (section) {
            section->selectFolder(QString::number(id));
        }
    };
    // "加载中..." on the empty list while the first page of an online search is on its way.
    deps.list.onlineSearching = [controllerPtr] {
        return controllerPtr && controllerPtr->isOnlineSearching();
    };
    // Scrolling near the older notes lists the next page (the server's while searching online).
    deps.list.loadMore = [controllerPtr] {
        return controllerPtr && controllerPtr->onLoadMore() == notes::ContentController::LoadResult::success;
    };
    deps.list.client = &services.apiClient();
    deps.list.store = &services.noteStore();
    deps.list.userId = UserInfoManager::instance().getUserId();
}

}  // namespace vorlen
