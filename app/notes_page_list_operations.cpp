// The notes page's list operations: the cards' menu actions through the exports, the dialogs, the
// folder moves, the append records and the share dialog, the voice transcription, the batch
// selection, and the inline edit panel.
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
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "discovery/book_detail_logic.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/data_paths.h"
#include "foundation/dialog_counter.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/list_card_operations.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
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
#include "notes/left_panel/panel_widths.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/operations/pushed_batches.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_history.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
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
#include "voice/voice_body_rules.h"

namespace vorlen {

namespace {

/// A voice note's recording as text; a free function, so the wait outlives no lambda.
QCoro::Task<std::optional<QString>> transcribeRecording(QPointer<AsrUtil> asr, QString fileId, QString path,
                                                        std::optional<qint64> seconds) {
    if (!asr) {
        co_return std::nullopt;
    }
    auto asking = asr->start(std::move(fileId), std::move(path), AsrType::shortVoice, seconds);
    const std::optional<QString> text = co_await asking;
    co_return text;
}

/// The dialogs the list's operations open over the page (the long-note edit dialog, the image
/// preview with text extraction).
std::unique_ptr<NotesPageDialogs> makeNotesPageDialogs(notes::ContentController& controller,
                                                       NotesPageHolder& holder, AppServices& services,
                                                       std::function<bool()> online,
                                                       std::function<editor::MediaHosts()> editorMedia,
                                                       notes::VideoFrameExtractor* frames,
                                                       std::function<AudioStateDispatch*()> playback) {
    NotesPageDialogs::Deps deps;
    // A voice note's play bar plays through the page, as its card does.
    QPointer<notes::ContentController> page(&controller);
    deps.voicePlayer = [page, playback](const ContentBean& note, QWidget* parent) -> QWidget* {
        auto play = [page](const ContentBean& n, qint64) {
            if (page) {
                (void)page->playVoice(n);
            }
        };
        return new voice::ui::BuildVoicePlayWidget(note, std::move(play), voice_body::lengthOf(note),
                                                   playback ? playback() : nullptr, {}, parent);
    };
    deps.editorMedia = std::move(editorMedia);
    deps.edit.frames = frames;
    deps.client = &services.apiClient();
    deps.clock = &services.clock();
    deps.edit.mainVM = &controller;
    deps.edit.online = std::move(online);
    ObservableValue<ListType>* order = &holder.appStyles.homeListType();
    deps.edit.orderedByUpdateTime = [order] { return AppStyles::sortsByEditTime(order->value()); };
    left_panel::PanelWidths* widths = &holder.widths;
    deps.paneWidth = [widths] { return widths->contentRightTopWidth.value(); };
    deps.pastes = &holder.pastes;
    QPointer<AppSession> session = holder.session;
    deps.folders = [session]() -> FolderVivarController* {
        return session ? qobject_cast<FolderVivarController*>(
                             session->controllers().findNamed(kFolderControllerNames[0]))
                       : nullptr;
    };
    deps.recount = [counts = QPointer<NotesPageHolder>(&holder)] {
        if (counts && counts->counts) {
            counts->counts->initDBLen();
        }
    };
    deps.drafts = &holder.drafts;
    if (NotesPageExports* exports = holder.exports.get()) {
        deps.exportPdf = [exports](ContentBean note) { return exports->exportPdf(std::move(note)); };
        deps.exportWord = [exports](ContentBean note) { return exports->exportWord(std::move(note)); };
    }
    return std::make_unique<NotesPageDialogs>(std::move(deps));
}

/// The move-to-folder dialog of the cards and the batch bar, over the page's window, through the
/// left panel's folder section; other card actions go on to `next`.
std::unique_ptr<NotesPageFolderMoves> makeFolderMoves(NotesPageHolder& holder, AppServices& services,
                                                      notes::NoteActionPorts* next) {
    NotesPageFolderMoves::Deps deps;
    SectionFolderTree* folders = &holder.folders;
    deps.section = [folders]() -> FolderSectionController* {
        return folders->tree() ? folders->tree()->findChild<FolderSectionController*>() : nullptr;
    };
    deps.store = &services.keyValueStore();
    deps.toasts = services.toasts();
    deps.over = [h = &holder]() -> QWidget* { return h->area(); };
    deps.recount = [h = QPointer<NotesPageHolder>(&holder)] {
        if (h && h->counts) {
            h->counts->initDBLen();
        }
    };
    return std::make_unique<NotesPageFolderMoves>(std::move(deps), next);
}

/// The cards' "append" and "appendFile": the append-record dialog over the page's window and the
/// file append, with the page's controller, tags and send key.
notes::NoteActionPorts* wireAppendRecords(NotesPageHolder& holder, notes::ContentController& controller,
                                          std::function<bool()> online, std::function<QWidget*()> host,
                                          notes::NoteActionPorts* next, const NotesPageExtras& extras) {
    notes::AppendRecordDialogDeps deps;
    if (holder.session) {
        deps.append.detailPages = &holder.session->noteTasks().detailPages();
        // A record written under a note of the open book's page shows there too.
        QPointer<AppSession> sessionPtr = holder.session;
        deps.append.syncToBookDetail = [sessionPtr](const ContentBean& parent) {
            auto* book = sessionPtr ? sessionPtr->controllers().find<discovery::BookDetailLogic>() : nullptr;
            if (book) {
                sessionPtr->noteTasks().detailPages().applyNoteToBookDetail(*book, parent, false);
            }
        };
    }
    ObservableValue<editor::KeyboardSetType>* sendKey = &holder.appService.keyBoardSendDataType();
    deps.sendKey = [sendKey] { return sendKey->value(); };
    holder.appendEntries =
        makeAppendRecordEntries(std::move(deps), &controller, std::move(online), holder.keyValues, extras);
    holder.appendPorts =
        std::make_unique<notes::AppendActionPorts>(holder.appendEntries.get(), std::move(host), next);
    return holder.appendPorts.get();
}

}  // namespace

void attachListOperations(NotesPageBuild& b, notes::ui::NotesPageDeps& deps) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    const std::function<bool()>& online = b.online;
    notes::ContentController& controller = *b.controller;
    QPointer<notes::ContentController> controllerPtr(b.controller);
    ObservableValue<ListType>* order = b.order;
    const QPointer<DiscoveryServices>& noteThemes = b.noteThemes;
    // The cards' menu actions run through the list's operations over this window's services.
    // A right-clicked picture that is neither on disk nor cached, and a saved attachment, come
    // from the storage at the address the cards' pictures are signed with.
    notes::ContentListDeps listDeps = pageListDeps(&controller, services, online, extras);
    listDeps.updateTimeSorting = [order] { return AppStyles::sortsByEditTime(order->value()); };
    // "append"/"appendFile" open the append records; the rest goes on to the page's dialogs.
    NotesPageExports::Deps exportDeps;
    exportDeps.services = &services;
    exportDeps.mediaFolder = [] { return DataPaths::mediaRoot(UserInfoManager::instance().getUserId()); };
    exportDeps.sign = [images = QPointer<controls::MediaImageSource>(extras.editorImages)](QString path) {
        return signStoragePath(images, std::move(path));
    };
    holder->exports = std::make_unique<NotesPageExports>(std::move(exportDeps));
    holder->dialogs = makeNotesPageDialogs(controller, *holder, services, online, extras.editorMedia,
                                           extras.videoFrames, extras.playback);
    holder->dialogs->setLongNoteOpener(extras.openLongNote);
    if (noteThemes) {
        holder->dialogs->setThemeDialog([noteThemes](QWidget* area, const ContentBean& note) {
            if (noteThemes) {
                noteThemes->openNoteThemes(area, note);
            }
        });
    }
    holder->folderMoves = makeFolderMoves(*holder, services, holder->dialogs.get());
    notes::NoteActionPorts* appendPorts = wireAppendRecords(
        *holder, controller, online, [holder] { return holder->area(); }, holder->folderMoves.get(), extras);
    // "share" opens the share picture dialog; the rest goes on to the append records.
    holder->sharePorts = std::make_unique<sharing::ShareActionPorts>(
        shareServices(*holder, services, extras.editorImages),
        [holder]() -> QWidget* { return holder->area(); }, appendPorts);
    listDeps.actions = holder->sharePorts.get();
    listDeps.imagePreview = holder->dialogs.get();
    // "语音转文字": the recording's text from the server over this window's sync socket.
    holder->asr = std::make_unique<AsrUtil>(services.syncSocket(), services.clock());
    listDeps.transcribe = [asr = QPointer<AsrUtil>(holder->asr.get())](QString fileId, QString path,
                                                                       std::optional<qint64> seconds) {
        return transcribeRecording(asr, std::move(fileId), std::move(path), seconds);
    };
    holder->listOperations = std::make_unique<notes::ContentListController>(std::move(listDeps));
    holder->dialogs->setList(holder->listOperations.get());
    // The batch selection of the list and its requests on this window's sync socket; the
    // server's pushed batch changes reach the shown list through it too.
    notes::BatchDeps batchDeps;
    batchDeps.list = holder->listOperations.get();
    batchDeps.page = [controllerPtr]() -> notes::ContentController* { return controllerPtr.data(); };
    batchDeps.socket = &services.syncSocket();
    batchDeps.online = online;
    batchDeps.folderPicker = holder->folderMoves.get();
    holder->batch = std::make_unique<notes::BatchOperations>(std::move(batchDeps));
    holder->listOperations->setBatchOperations(holder->batch.get());
    session.setPushedBatchHandler(notes::pushedBatchHandler(*holder->batch));
    deps.list.listOperations = holder->listOperations.get();
    deps.list.batch = holder->batch.get();
}

/// The inline edit panel over the card the list's operations opened for editing.
void wireInlineEdit(NotesPageHolder& holder, notes::ContentController& controller,
                    notes::ui::ContentPage& page, std::function<bool()> online,
                    std::function<bool()> orderedByUpdateTime, const NotesPageExtras& extras) {
    if (!holder.listOperations) {
        return;
    }
    notes::EditContentDeps deps;
    deps.mainVM = &controller;
    deps.online = std::move(online);
    deps.orderedByUpdateTime = std::move(orderedByUpdateTime);
    deps.frames = extras.videoFrames;
    holder.inlineEdit = makeInlineEditHost(*holder.listOperations, *page.list(), std::move(deps),
                                           pageEditArgs(holder.keyValues, extras), extras, holder.pastes);
}

}  // namespace vorlen
