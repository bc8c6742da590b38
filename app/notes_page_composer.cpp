// The notes page's composer: its controller (the cards re-send failed notes through it, the
// assistants save through it), its view under the list and Ctrl+V's pictures.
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

#include <QDir>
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
#include "editor/ui/my_quill_editor.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/cards/list_card_operations.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/composer_pickers.h"
#include "notes/composer/composer_post_hooks.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/search/content_search_page.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
#include "sharing/get_video_voice_helper.h"
#include "sharing/ui/get_video_and_voice.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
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
#include "voice/pcm_file_mp3_encoder.h"

namespace vorlen {

namespace {

/// Ctrl+V in the notes area: pictures on the clipboard become files of the user's image folder;
/// each goes to the composer's picked media when its input had the focus at the press, else to the
/// open inline edit panel of the note being edited. A refusal (past the panel's paste limit) is
/// silent.
void listenForPastedPictures(notes::ui::ContentPage& page, notes::ContentBottom& view,
                             notes::ContentBottomController& composer, std::function<QString()> editingNote,
                             const notes::PastedPictureTargets& pastes,
                             controls::ClipboardFileSource* files) {
    controls::ClipboardImagePaster::Deps deps = pastedPictureDeps(files);
    QPointer<notes::ContentBottom> viewPtr(&view);
    QPointer<notes::ContentBottomController> composerPtr(&composer);
    // The view and the composer are guarded by QPointer, but the paste targets are captured by
    // reference, so they must live as long as this listener can still report a picture.
    new controls::CustomKeyboardListener(
        &page, std::move(deps),
        [viewPtr, composerPtr, editingNote = std::move(editingNote), &pastes](const QString& path,
                                                                              QWidget* focusAtPress) {
            // An empty path means there is no file to hand on, so neither target is asked.
            if (path.isEmpty()) {
                return;
            }
            // Qt does not count a widget as its own ancestor, so the editor itself and its inner
            // widgets need separate tests. The focus is the one recorded at the press: a focus
            // that moves while the picture is being copied does not change where it goes.
            if (viewPtr && composerPtr && focusAtPress && viewPtr->editorView() &&
                (focusAtPress == viewPtr->editorView() ||
                 viewPtr->editorView()->isAncestorOf(focusAtPress))) {
                // Returning after this keeps the picture out of an inline edit panel that is open
                // at the same time.
                composerPtr->mediaController().addMediaFiles(QStringList{path});
                return;
            }
            // The open panel, asked as the copy ends: a reload of the list meanwhile keeps it open.
            const QString editing = editingNote();
            // An empty id means no note is being edited. With the composer not focused either, the
            // picture then goes nowhere.
            if (!editing.isEmpty()) {
                pastes.deliver(editing, path);
            }
        });
}

}  // namespace

// Fills the holder from the inside out: encoder, link dialogs, composer, then the assistants and
// the upload poster that point at the composer. The page's controller must already be in the
// build, since it is dereferenced here, and this must run before attachComposerView, which
// dereferences the composer made here.
void attachComposerController(NotesPageBuild& b) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    QPointer<NotesPageHolder> holderPtr(holder);
    const std::function<bool()>& online = b.online;
    notes::ContentController& controller = *b.controller;
    // The composer's controller: the cards re-send failed notes through it.
    holder->encoder = std::make_unique<PcmFileMp3Encoder>(QDir::tempPath());
    // The encoder and the key values are lent by the holder, which keeps ownership; the encoder is
    // made first because its plain pointer goes into these dependencies.
    notes::ContentBottomDeps composerDeps =
        pageComposerDeps(&controller, holder->keyValues, online, holder->encoder.get(), services, extras);
    composerDeps.answerMiniWindow = extras.answerMiniWindow;
    attachComposerTasks(session, composerDeps);
    // The bar's link button: the link collection dialog over the page, with its link helper.
    holder->linkDialogs = std::make_unique<sharing::LinkCollectionDialogs>(
        [holderPtr]() -> sharing::GetVideoVoiceHelper* {
            // Read when the dialog asks, not when it is built, so a link helper put into the
            // holder later is still found; until then the answer is null.
            return holderPtr ? holderPtr->linkParse.get() : nullptr;
        },
        &services.apiClient(),
        [holderPtr]() -> QWidget* { return holderPtr ? holderPtr->parts.page : nullptr; },
        [holderPtr](std::function<void(const db::FolderItem&)> picked) {
            // Without the folder moves the callback is simply not called, so the dialog must not
            // count on an answer.
            if (holderPtr && holderPtr->folderMoves) {
                holderPtr->folderMoves->pickFolder(std::move(picked));
            }
        });
    // Must be set before the next statement, which moves the dependencies away; a field set after
    // that would not reach the composer.
    composerDeps.linkDialog = holder->linkDialogs.get();
    holder->composer = std::make_unique<notes::ContentBottomController>(std::move(composerDeps));
    // The window's assistants save their answers through this composer.
    holder->assistants = std::make_unique<AssistantHosts>(session, holder->composer.get());
    holder->composer->onInit();
    // A tapped tile of the picked media opens the preview window or the video page.
    holder->composer->setMediaHosts(extras.editorMedia);
    // The poster is set for the whole class, not kept in the holder. Its hooks carry plain
    // pointers to this composer and to the session's summary and parse tasks, so those must exist
    // for as long as uploads can finish through it.
    NoteUploadPoster::setInstance(
        std::make_shared<DefaultNoteUploadPoster>(std::make_shared<notes::ComposerPostHooks>(
            holder->composer.get(), &session.noteTasks().autoSummaries(), &session.noteTasks().parses())));
}

// Builds the composer bar from the controller that attachComposerController made and places it on
// the page, alone or inside the batch bar. The list operations and the batch must already be in
// the holder if the batch bar is wanted, as the choice is made once, here. The returned pointer is
// the composer bar itself in both cases, not the batch bar around it.
notes::ContentBottom* attachComposerView(NotesPageBuild& b, notes::ui::ContentPage* page) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    notes::ContentController& controller = *b.controller;
    QPointer<notes::ContentController> controllerPtr(b.controller);
    // The composer's view under the list.
    notes::ContentBottomViewDeps viewDeps;
    // Wrapped only when the extras supply an opener, so the bar receives an empty function
    // otherwise and can tell the two apart. A wrapper made regardless would look callable and
    // throw std::bad_function_call when used.
    if (extras.openLongNote) {
        viewDeps.openLongNote = [open = extras.openLongNote](bool isSafetyBox) {
            // The bar passes only the safety box flag; the opener's first argument is left without
            // a value on this path.
            open(std::nullopt, isSafetyBox);
        };
    }
    viewDeps.openRecording = extras.openRecording;
    viewDeps.watchRecording = extras.watchRecording;
    viewDeps.dictation = extras.dictation;
    viewDeps.store = &holder->keyValues;
    // The addresses of the holder's own settings are passed, not their present values, so the
    // holder's app service has to outlive the view.
    viewDeps.sendKey = &holder->appService.keyBoardSendDataType();
    viewDeps.lineKey = &holder->appService.keyBoardLineType();
    QPointer<notes::ui::ContentPage> pagePtr(page);
    viewDeps.screenHeight = [pagePtr]() -> std::optional<int> {
        if (!pagePtr || !pagePtr->window()) {
            return std::nullopt;
        }
        // Measured at each call, so a resized window gives its new height; once the page is gone
        // there is no value, which differs from a height of zero.
        return pagePtr->window()->height();
    };
    viewDeps.userTags = [controllerPtr] {
        return controllerPtr ? controllerPtr->pageTagList() : QList<TagList>{};
    };
    viewDeps.userId = [] { return UserInfoManager::instance().getUserId(); };
    // The dialogs are optional: without them the function stays unset, and the view has no long
    // note dialog to ask about.
    if (holder->dialogs) {
        viewDeps.longNoteDialogOpen = holder->dialogs->longNoteDialog().isOpenFunction();
    }
    viewDeps.pickMedia = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    viewDeps.pickFile = [] { return notes::composer_pickers::pickOneFile(); };
    // Files dropped on the bar are taken only while its main page shows.
    viewDeps.mainPageIndex = [sessionPtr = QPointer<AppSession>(&session)] {
        // The controller is searched for at each call, so one registered after the bar was built
        // is found too. With no session or no such controller the answer is 0, the same as for a
        // page whose index is 0.
        MainPageController* pages =
            sessionPtr ? sessionPtr->controllers().find<MainPageController>() : nullptr;
        return pages ? pages->currentIndex() : 0;
    };
    viewDeps.bookDetailOpen = [sessionPtr = QPointer<AppSession>(&session)] {
        // The registration itself is the answer: it turns true once a book detail logic is in the
        // session's controllers and false when it leaves them or the session is gone.
        return sessionPtr && sessionPtr->controllers().contains<discovery::BookDetailLogic>();
    };
    // The view's dependencies are moved in here, so every field has to be filled above this line.
    auto* composer = new notes::ContentBottom(holder->composer.get(), std::move(viewDeps), {});
    composer->setObjectName(QStringLiteral("composer"));
    followCalendarDay(controller, *composer);
    listenForPastedPictures(
        *page, *composer, *holder->composer,
        [h = QPointer<NotesPageHolder>(holder)] {
            // Asked at paste time, so an inline edit host created later works as well; a missing
            // holder or host gives an empty id, which the listener treats as no open panel.
            return h && h->inlineEdit ? h->inlineEdit->editingId() : QString();
        },
        holder->pastes, extras.clipboardFiles);
    // Both are dereferenced in the batch bar's constructor, so one alone is not enough; with
    // either missing the page gets the plain composer and no batch bar.
    if (holder->listOperations && holder->batch) {
        // The batch bar takes the composer's place while notes are ticked.
        auto* slot = new notes::BatchOperateWidget(composer, *holder->listOperations, *holder->batch,
                                                   &services.apiClient());
        slot->setObjectName(QStringLiteral("batchOperate"));
        // The button follows the page's action table: it stays hidden while "batchMove" waits for
        // its owner, and also if the table does not know that value.
        slot->moveButton()->setVisible(notesPageOffers(QStringLiteral("batchMove")));
        page->setComposer(slot);
    } else {
        page->setComposer(composer);
    }
    return composer;
}

}  // namespace vorlen
