#pragma once

// What the attach steps of the notes page share: the holder of everything one shown page owns
// besides its widgets, the build's common inputs, and the steps themselves (each in its own
// app/notes_page_*.cpp file; `buildNotesPage` in app/notes_page_wiring.cpp calls them in order).

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/note_page_services.h"
#include "app/notes_page_actions.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_tasks.h"
#include "app/notes_page_wiring.h"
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

/// What the sync handlers reload of the notes page: pushed folder deletions and note moves
/// reload the list; the folder tree is answered before these by `FolderTreeViewHooks`.
class NotesPageViewHooks final : public SyncViewHooks {
public:
    explicit NotesPageViewHooks(notes::ContentController* page) : _page(page) {}
    void refreshNotesFirstPage() override {
        if (_page) {
            _page->refreshPage();
        }
    }
    void refreshNotesPage() override {
        if (_page) {
            _page->refreshPage();
        }
    }
    void reloadAppData() override {
        if (_page) {
            _page->onUpdateAppData();
        }
    }
    [[nodiscard]] bool notesPageOpen() const override { return _page; }

private:
    QPointer<notes::ContentController> _page;
};

/// The note list's dropped files become the composer's file notes.
class ComposerFileNotes final : public notes::FileNotePort {
public:
    explicit ComposerFileNotes(notes::ContentBottomController& composer) : _composer(&composer) {}
    void handleFileSelect(const QString& path) override {
        if (_composer) {
            (void)_composer->handleFileSelect(path);
        }
    }

private:
    QPointer<notes::ContentBottomController> _composer;
};

/// Everything one shown notes page owns besides its widgets; deleted with the page.
class NotesPageHolder final : public QObject {
public:
    NotesPageHolder(AppSession& session, AppServices& services, std::function<bool()> online)
        : session(&session),
          keyValues(services.keyValueStore()),
          // The window's one pair of display preferences, which its session loaded at start.
          appService(*session.controllers().find<AppService>()),
          appStyles(*session.controllers().find<AppStyles>()),
          folderPull(services.apiClient(), services.folderStore(), std::move(online)),
          drafts(services.noteStore()) {}
    ~NotesPageHolder() override {
        // The quotes dialogs show this page's documents and media blocks: they go first.
        documents.environment().mentionLookup = nullptr;
        for (const QPointer<QDialog>& dialog : quoteDialogs) {
            delete dialog.data();
        }
        if (composer) {
            composer->onClose();
        }
        UserInfoRequestManager::instance().setFetch({});  // it fetched through this page's client
        if (session && linkParse) {
            session->setSyncParseHandler({});
        }
        if (session && viewHooks && session->viewHooks() == viewHooks.get()) {
            session->setViewHooks(nullptr);
        }
        if (session) {
            // The folder controllers ask the page's controller and use this page's senders.
            session->controllers().removeNamed(kFolderControllerNames);
            if (madeCounts) {
                session->controllers().removeType<left_panel::ContentLeftController>();
            }
        }
        // The controller uses what this page owns: it goes with the page that made it.
        if (session && madeController) {
            session->controllers().removeType<notes::ContentController>();
        }
    }

    QPointer<AppSession> session;
    bool madeController = false;
    bool madeCounts = false;

    SectionFolderTree folders;
    notes::ui::PageLoadingOverlay overlay;
    notes::KeyValueStoreAccess keyValues;
    AppService& appService;
    AppStyles& appStyles;
    editor::CachedNoteDocuments documents;
    notes::ui::PlaceholderMediaBlocks placeholderMedia;
    std::unique_ptr<notes::ContentPreviewNotes> previewNotes;
    std::unique_ptr<controls::SetNoteSkinServices> skins;
    std::unique_ptr<controls::SkinPictureCache> skinPictures;
    std::unique_ptr<notes::ui::CardMediaBlocks> media;
    FolderInitializer folderPull;
    controls::NoteDraftStore drafts;
    // Before the panels that register in it.
    notes::PastedPictureTargets pastes;
    left_panel::PanelWidths widths;
    std::unique_ptr<left_panel::LeftPanelState> panelState;
    QPointer<left_panel::ContentLeftController> counts;
    std::unique_ptr<notes::SearchHelper> searchHelper;
    std::unique_ptr<FolderSendSync> folderSend;
    std::unique_ptr<FolderSyncOperate> folderOperate;
    std::unique_ptr<NotesPageViewHooks> pageHooks;
    std::unique_ptr<FolderTreeViewHooks> viewHooks;
    std::unique_ptr<TagSendSync> tagSend;
    std::unique_ptr<tags::TagEditController> tagEdit;
    std::unique_ptr<tags::TagBatchController> tagBatch;
    std::unique_ptr<tags::TagRowOperations> tagRows;
    std::unique_ptr<notes::ContentSearchPage> searchPage;
    std::unique_ptr<notes::SearchHistory> searchHistory;
    std::unique_ptr<notes::SearchInputController> search;
    std::unique_ptr<notes::ListSubMenuController> subMenu;
    std::unique_ptr<notes::NoteHeatmapModel> heatmap;
    std::unique_ptr<PcmFileMp3Encoder> encoder;
    std::unique_ptr<notes::ContentBottomController> composer;
    std::unique_ptr<AssistantHosts> assistants;  // goes before the composer it saves through
    std::unique_ptr<ComposerFileNotes> fileNotes;
    std::unique_ptr<ConnectionSync> catchUp;
    std::unique_ptr<NotesPageExports> exports;
    std::unique_ptr<NotesPageDialogs> dialogs;
    std::unique_ptr<NotesPageFolderMoves> folderMoves;
    std::unique_ptr<notes::AppendRecordEntries> appendEntries;
    std::unique_ptr<notes::AppendActionPorts> appendPorts;
    std::unique_ptr<AsrUtil> asr;  // goes before the list operations that wait on it
    std::unique_ptr<notes::ContentListController> listOperations;
    std::unique_ptr<notes::BatchOperations> batch;
    std::unique_ptr<notes::InlineEditHost> inlineEdit;
    std::unique_ptr<detail::ui::NoteDetailHelper> detail;
    std::unique_ptr<notes::cards::CardOperations> cardOperations;
    std::unique_ptr<notes::QuoteHelper> quotes;
    std::unique_ptr<notes::cards::QuoteMentionLookup> mentions;
    QList<QPointer<QDialog>> quoteDialogs;
    std::unique_ptr<notes::cards::NoteWithThemeLogic> themes;
    std::unique_ptr<sharing::GetVideoVoiceHelper> linkParse;
    std::unique_ptr<sharing::ShareActionPorts> sharePorts;
    std::unique_ptr<sharing::LinkCollectionDialogs> linkDialogs;
    NotesPageParts parts;
    /// Set while an action of another page's list runs: its dialogs stand over that page.
    QPointer<QWidget> portArea;
    [[nodiscard]] QWidget* area() const { return portArea ? portArea.data() : parts.page; }
};

/// What every attach step of one notes page reads: the window's session and services, the
/// page's extras and holder. `attachPageController` sets the controller, whether it was there
/// already and the list order; `createNotesPageWidget` the cards' operations.
struct NotesPageBuild {
    AppShell& shell;
    AppSession& session;
    AppServices& services;
    const NotesPageExtras& extras;
    NotesPageHolder& holder;
    std::function<bool()> online;
    /// The cards' "主题": the note's theme dialog of the window's discovery page, where it is installed.
    QPointer<DiscoveryServices> noteThemes;
    notes::ContentController* controller = nullptr;
    bool existed = false;
    ObservableValue<ListType>* order = nullptr;
    notes::cards::CardOperations* cardOperations = nullptr;
};

// ---- the steps, in the order `buildNotesPage` runs them ----

/// The page's controller over the window's services (app/notes_page_controller.cpp).
notes::ContentController& attachPageController(NotesPageBuild& b);
/// The window's note skins for the cards (app/notes_page_skins.cpp).
void attachSkins(NotesPageHolder& holder, AppServices& services, notes::ContentControllerDeps& deps);
/// The composer's controller, the assistants and the upload poster (app/notes_page_composer.cpp).
void attachComposerController(NotesPageBuild& b);
/// The cards' menu actions, the batch selection (app/notes_page_list_operations.cpp).
void attachListOperations(NotesPageBuild& b, notes::ui::NotesPageDeps& deps);
/// The note detail and what opens it, the cards' operations and append records
/// (app/notes_page_detail_openers.cpp).
void attachDetailOpeners(NotesPageBuild& b, notes::ui::NotesPageDeps& deps);
/// What the cards draw and take (app/notes_page_list_cards.cpp).
void attachListCards(NotesPageBuild& b, notes::ui::NotesPageDeps& deps);
/// Link collection over the page (app/notes_page_sharing.cpp).
void attachLinkParse(NotesPageHolder& holder, AppSession& session, notes::ContentController& controller,
                     notes::ui::NoteListViewDeps& list, std::function<bool()> online);
/// What the share dialogs use of the window (app/notes_page_sharing.cpp).
sharing::ShareServices shareServices(NotesPageHolder& holder, AppServices& services,
                                     controls::MediaImageSource* images);
/// The more-menu's quoted-by row; the returned cards' dependencies are set once the page is made
/// (app/notes_page_quotes.cpp).
std::shared_ptr<std::optional<notes::ui::NoteListViewDeps>> attachQuotedByRow(NotesPageBuild& b,
                                                                              notes::ui::NotesPageDeps& deps);
/// A mention in a card and the quotes dialog (app/notes_page_quotes.cpp).
notes::ui::NoteListViewDeps wireQuotes(NotesPageHolder& holder, AppServices& services,
                                       notes::ui::ContentPage& page, notes::ui::NoteListViewDeps listDeps);
/// The inline edit panel over a card (app/notes_page_list_operations.cpp).
void wireInlineEdit(NotesPageHolder& holder, notes::ContentController& controller,
                    notes::ui::ContentPage& page, std::function<bool()> online,
                    std::function<bool()> orderedByUpdateTime, const NotesPageExtras& extras);
/// The catch-ups of the page (app/notes_page_catch_up.cpp).
void attachCatchUp(NotesPageBuild& b, notes::ui::ContentPage* page);
/// The composer's view under the list (app/notes_page_composer.cpp).
notes::ContentBottom* attachComposerView(NotesPageBuild& b, notes::ui::ContentPage* page);
/// What the window's web pages reach of the page (app/notes_page_web_hooks.cpp).
void attachWebHooks(NotesPageHolder& holder, AppServices& services, notes::ui::ContentPage& page,
                    notes::ContentBottom& composer, controls::MediaImageSource* images);
/// The left panel (app/notes_page_left_panel.cpp).
void attachLeftPanel(NotesPageBuild& b, notes::ui::ContentPage* page);
/// The list sub-menu with the heatmap under the top bar (app/notes_page_left_panel.cpp).
void attachSubMenu(NotesPageHolder& holder, notes::ui::ContentPage& page,
                   notes::ContentController& controller, AppServices& services);

}  // namespace vorlen
