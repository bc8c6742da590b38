#include "app/notes_page_wiring.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_actions.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_scroll.h"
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

/// Ctrl+V's pictures: files of the user's image folder, a refusal shown as a warning.
controls::ClipboardImagePaster::Deps pastedPictureDeps(controls::ClipboardFileSource* files) {
    controls::ClipboardImagePaster::Deps deps;
    deps.files = files;
    deps.newImagePath = [](const QString& extension) {
        const QString folder =
            DataPaths::mediaRoot(UserInfoManager::instance().getUserId()) + QStringLiteral("/image");
        QDir().mkpath(folder);
        return controls::ClipboardImagePaster::timestampedPath(folder, extension);
    };
    deps.clipboardImage = [] { return controls::ClipboardImagePaster::systemClipboardImage(); };
    deps.refused = [](const QString& message) { ToastUtil::showWaringToast(message); };
    return deps;
}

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

/// The session's page-controller registry as the folder controllers are handed to it.
class RegistrySink final : public PageControllerSink {
public:
    explicit RegistrySink(PageControllerRegistry& registry) : _registry(registry) {}
    void put(const QString& name, std::unique_ptr<QObject> controller) override {
        _registry.putNamed(name, std::move(controller));
    }

private:
    PageControllerRegistry& _registry;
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

/// Keeps the list's colours on the system's scheme: the dark set while the system is dark. The
/// application hears the palette change (the styled widgets do not).
class ListSchemeFollower final : public QObject {
public:
    explicit ListSchemeFollower(notes::ui::NoteListView* list) : QObject(list), _list(list) {
        apply();
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
            apply();
        }
        return false;
    }

private:
    void apply() {
        const ColorScheme scheme = Theme::systemScheme();
        _list->setThemeColors(scheme == ColorScheme::dark
                                  ? std::optional<ThemeColors>(Theme::forScheme(scheme).colors)
                                  : std::nullopt);
    }
    notes::ui::NoteListView* _list;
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

/// The list sub-menu under the top bar (type tabs with the left panel's counts, the order) with
/// the heatmap inside it; the heatmap follows the page's filters while it is shown.
void attachSubMenu(NotesPageHolder& holder, notes::ui::ContentPage& page,
                   notes::ContentController& controller, AppServices& services) {
    QPointer<notes::ContentController> controllerPtr(&controller);
    QPointer<left_panel::ContentLeftController> counts = holder.counts;
    AppStyles* styles = &holder.appStyles;
    notes::ListSubMenuDeps menuDeps;
    menuDeps.page = holder.searchPage.get();
    menuDeps.counts = [counts] { return counts ? counts->noteCounts() : db::NoteCountModel{}; };
    menuDeps.listType = [styles] { return styles->homeListType().value(); };
    // The window's styles reload the registered notes page when the order changes sort key.
    menuDeps.setListType = [styles](ListType type) { styles->setHomeListType(type); };
    menuDeps.clock = &services.clock();
    holder.subMenu = std::make_unique<notes::ListSubMenuController>(std::move(menuDeps));
    notes::ListSubMenuController* menu = holder.subMenu.get();
    if (counts) {
        QObject::connect(counts, &left_panel::ContentLeftController::noteCountsChanged, menu,
                         &notes::ListSubMenuController::countsChanged);
    }

    notes::NoteHeatmapDeps heatDeps;
    heatDeps.page = holder.searchPage.get();
    heatDeps.store = &services.noteStore();
    heatDeps.userId = [] { return UserInfoManager::instance().getUserId(); };
    heatDeps.clock = &services.clock();
    holder.heatmap = std::make_unique<notes::NoteHeatmapModel>(std::move(heatDeps));

    auto* view = new notes::ListSubMenuView(*menu);
    view->setObjectName(QStringLiteral("listSubMenu"));
    auto* heatmap = new notes::NoteHeatmapView(*holder.heatmap);
    heatmap->setObjectName(QStringLiteral("noteHeatmap"));
    view->setHeatmapPanel(heatmap);
    QPointer<notes::NoteHeatmapView> heatmapPtr(heatmap);
    QObject::connect(menu, &notes::ListSubMenuController::heatmapShownChanged, heatmap,
                     [heatmapPtr, menu] { heatmapPtr->setShown(menu->heatmapShown()); });
    holder.searchPage->setAnnounceListener([heatmapPtr] {
        if (heatmapPtr) {
            heatmapPtr->calendarDayAnnounced();
        }
    });
    QObject::connect(&controller, &notes::ContentController::listFilterChanged, heatmap,
                     &notes::NoteHeatmapView::listFilterChanged);
    QObject::connect(&controller, &notes::ContentController::folderFilterChanged, heatmap,
                     &notes::NoteHeatmapView::folderChanged);
    QObject::connect(&controller, &notes::ContentController::tagFilterChanged, heatmap,
                     [heatmapPtr, controllerPtr] {
                         if (controllerPtr) {
                             heatmapPtr->tagFilterChanged(controllerPtr->actionTagName());
                         }
                     });
    // Shown only under the list filters that have type tabs.
    const auto showFor = [view, controllerPtr] {
        if (!controllerPtr) {
            return;
        }
        const notes::ElementEvent e = controllerPtr->selectMenu();
        view->setVisible(e == notes::ElementEvent::mainBtn || e == notes::ElementEvent::needBtn ||
                         e == notes::ElementEvent::todoBtn || e == notes::ElementEvent::tagListBtn ||
                         e == notes::ElementEvent::folderBtn);
    };
    QObject::connect(&controller, &notes::ContentController::listFilterChanged, view, showFor);
    page.setSubMenu(view);
    showFor();
}

/// The folder controllers in the session's registry over the page's controller, kept in step
/// with its folder filter; the section the left panel shows.
std::optional<left_panel::LeftPanelFolders> attachFolderSection(NotesPageHolder& holder, AppSession& session,
                                                                notes::ContentController& controller) {
    AppServices& services = session.services();
    holder.folderSend = std::make_unique<FolderSendSync>(services.syncSocket());
    holder.folderOperate = std::make_unique<FolderSyncOperate>(
        services.folderStore(),
        std::make_unique<db::AppDatabase>(services.dataFolder(), services.environment()));
    FolderVivarDeps deps{services.folderStore(),
                         *holder.folderSend,
                         *holder.folderOperate,
                         services.keyValueStore(),
                         services.clock(),
                         [] { return UserInfoManager::instance().getNameSpace(); },
                         [] { return UserInfoManager::instance().getUserId(); },
                         &controller.folderNotes()};
    // The rows show the notes each folder holds in the store, read again as notes change.
    deps.noteCounts = [] { return db::FolderHelper::getFolderRealFilesNumbers(); };
    RegistrySink sink(session.controllers());
    registerFolderControllers(sink, std::move(deps), eventBus(), services.toasts());
    auto* tree =
        qobject_cast<FolderVivarController*>(session.controllers().findNamed(kFolderControllerNames[0]));
    auto* section = tree ? tree->findChild<FolderSectionController*>() : nullptr;
    auto* drag = tree ? tree->findChild<FolderDragDropController*>() : nullptr;
    if (!section || !drag) {
        return std::nullopt;
    }
    holder.folders.setTree(tree);
    // Pushed folder changes reload the tree, then the list.
    holder.pageHooks = std::make_unique<NotesPageViewHooks>(&controller);
    holder.viewHooks = std::make_unique<FolderTreeViewHooks>(tree, holder.pageHooks.get());
    session.setViewHooks(holder.viewHooks.get());
    QObject::connect(&controller, &notes::ContentController::folderFilterChanged, section,
                     &FolderSectionController::onNotesFilterChanged);
    QObject::connect(&controller, &notes::ContentController::selectFolderIdChanged, section,
                     &FolderSectionController::onNotesFolderFilterIdChanged);
    // A folder renamed elsewhere renames the title of the page filtered by it.
    QObject::connect(tree, &FolderVivarController::changed, &controller, [c = &controller] {
        c->updateHeaderTitle();
        c->hostUpdate();  // the cards' folder chips show the new names
    });
    return left_panel::LeftPanelFolders{*section, *drag, services.keyValueStore(), services.toasts()};
}

}  // namespace

QCoro::Task<std::optional<QString>> signStoragePath(QPointer<controls::MediaImageSource> images,
                                                    QString path) {
    if (images) {
        controls::MediaImageRequest request;
        request.media.path = path;
        auto signing = images->signAddress(request);
        co_return co_await signing;
    }
    auto signing = OssTokenManager::instance().getOssUrl(path);
    co_return co_await signing;
}

namespace {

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
    deps.append.mainVM = &controller;
    deps.append.online = online;
    deps.append.frames = extras.videoFrames;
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
    deps.edit.mainVM = &controller;
    deps.edit.online = online;
    deps.edit.frames = extras.videoFrames;
    deps.pickMedia = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    deps.dictation = extras.dictation;
    deps.media = extras.editorMedia;
    deps.images = extras.editorImages;
    ObservableValue<editor::KeyboardSetType>* sendKey = &holder.appService.keyBoardSendDataType();
    deps.sendKey = [sendKey] { return sendKey->value(); };
    deps.tagInput.store = &holder.keyValues;
    deps.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    auto pickFile = []() -> QCoro::Task<QString> {
        const std::optional<QString> picked = co_await FileSelectHelper::onTapPickFile();
        co_return picked.value_or(QString());
    };
    holder.appendEntries = std::make_unique<notes::AppendRecordEntries>(std::move(deps), pickFile);
    holder.appendPorts =
        std::make_unique<notes::AppendActionPorts>(holder.appendEntries.get(), std::move(host), next);
    return holder.appendPorts.get();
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
    notes::EditContentArgs args;
    args.pickPictures = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    args.images = extras.editorImages;
    args.dictation = extras.dictation;
    args.tagInput.store = &holder.keyValues;
    args.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    QPointer<notes::ui::NoteListView> list(page.list());
    holder.inlineEdit = std::make_unique<notes::InlineEditHost>(
        holder.listOperations.get(), list->viewport(),
        [list](int index) { return list ? list->cardRect(index) : QRect(); }, std::move(deps),
        std::move(args));
    // The preview window and the player are asked for as a panel opens.
    holder.inlineEdit->setMediaHosts(extras.editorMedia);
    holder.inlineEdit->setPasteTargets(&holder.pastes);
}

/// A viewpoint summary stored as a new text note through the page's composer (stored, listed,
/// then posted); true once it is stored. The composer stays with the page, so the post goes on
/// after the detail has closed.
QCoro::Task<bool> storeAsNewNote(QPointer<notes::ContentBottomController> composer, ContentList operations) {
    if (!composer) {
        co_return false;
    }
    const QJsonArray json = contentListToJson(operations);
    auto storing = composer->recordTextNote(json);
    const std::optional<ContentBean> stored = co_await storing;
    co_return stored.has_value();
}

/// The detail's edit views save into the page's list as its inline edit does; a long note opens
/// the page's long-note edit dialog over the detail; "存为新笔记" goes through the page's composer.
void wireDetailEditing(NotesPageHolder& holder, notes::ContentController& controller,
                       std::function<bool()> online, std::function<bool()> orderedByUpdateTime,
                       const NotesPageExtras& extras) {
    if (!holder.detail) {
        return;
    }
    detail::ui::NoteDetailEditDeps edit;
    edit.edit.mainVM = &controller;
    edit.edit.online = std::move(online);
    edit.edit.orderedByUpdateTime = std::move(orderedByUpdateTime);
    edit.edit.frames = extras.videoFrames;
    edit.args.pickPictures = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    edit.args.images = extras.editorImages;
    edit.args.dictation = extras.dictation;
    edit.args.tagInput.store = &holder.keyValues;
    edit.args.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    edit.media = extras.editorMedia;
    edit.paste = pastedPictureDeps(extras.clipboardFiles);
    QPointer<NotesPageDialogs> dialogs(holder.dialogs.get());
    holder.detail->setEditing(std::move(edit), [dialogs](QWidget* over, const ContentBean& note,
                                                         std::function<void(const ContentBean&)> saved) {
        if (dialogs) {
            dialogs->openLongNoteEditor(over, note, std::move(saved));
        }
    });
    QPointer<notes::ContentBottomController> composer(holder.composer.get());
    holder.detail->setSaveNote(
        [composer](ContentList operations) { return storeAsNewNote(composer, std::move(operations)); });
}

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

/// A pushed parse result through the page's link collection; none once the page has gone.
QCoro::Task<std::optional<ContentBean>> applyParseResult(QPointer<sharing::GetVideoVoiceHelper> helper,
                                                         QJsonObject payload, qint64 pushTime) {
    if (!helper) {
        co_return std::nullopt;
    }
    auto applying = helper->syncParse(std::move(payload), pushTime);
    co_return co_await std::move(applying);
}

/// What the share dialogs use of the window: its store, client and configuration, the user's name,
/// the page's note skins and their pictures, and the storage's pictures of the notes.
sharing::ShareServices shareServices(NotesPageHolder& holder, AppServices& services,
                                     controls::MediaImageSource* images) {
    sharing::ShareServices share;
    share.card.blocks.images = images;
    share.card.blocks.downloads = &services.downloads();
    share.card.blocks.uploads = &services.uploads();
    share.card.skinPictures = holder.skinPictures.get();
    share.card.avatarClient = &services.apiClient();
    share.link.store = &services.keyValueStore();
    share.link.client = &services.apiClient();
    share.link.config = &AppConfigManager::instance();
    share.link.userName = [] { return UserInfoManager::instance().getUserName(); };
    share.page.store = &services.keyValueStore();
    share.page.client = &services.apiClient();
    QPointer<NotesPageHolder> holderPtr(&holder);
    share.page.skins = [holderPtr] {
        return holderPtr && holderPtr->skins ? holderPtr->skins->getShareTemplateSkinList()
                                             : QList<NoteSkinList>();
    };
    return share;
}

/// A save of the note's picture or first attachment started by a web page; nothing once the
/// page's list has gone.
QCoro::Task<> saveAttachment(QPointer<notes::ContentListController> list, ContentBean note, QString fileId,
                             QByteArray bytes) {
    if (!list) {
        co_return;
    }
    auto saving = list->downloadFile(std::move(note), std::move(fileId), std::move(bytes));
    co_await saving;
}

/// What the window's web pages reach of the page: the composer's focus, the list's attachment
/// save, the share dialogs and the note detail.
void attachWebHooks(NotesPageHolder& holder, AppServices& services, notes::ui::ContentPage& page,
                    notes::ContentBottom& composer, controls::MediaImageSource* images) {
    auto* hooks = new NotesPageWebHooks(&page);
    hooks->setObjectName(QStringLiteral("notesPageWebHooks"));
    hooks->unfocusComposer = [view = QPointer<notes::ContentBottom>(&composer)] {
        QWidget* editor = view ? view->editorView() : nullptr;
        if (!editor) {
            return false;
        }
        QWidget* focused = QApplication::focusWidget();
        if (focused && (focused == editor || editor->isAncestorOf(focused))) {
            focused->clearFocus();
        }
        return true;
    };
    hooks->saveLocally = [list = QPointer<notes::ContentListController>(holder.listOperations.get())](
                             const ContentBean& note, const QString& fileId, const QByteArray& bytes) {
        saveAttachment(list, note, fileId, bytes);
    };
    hooks->share = [share = shareServices(holder, services, images)] { return share; };
    hooks->showDetail = [holderPtr = QPointer<NotesPageHolder>(&holder)](const ContentBean& note) {
        return holderPtr && holderPtr->detail && holderPtr->parts.page &&
               holderPtr->detail->showDetailDialog(holderPtr->parts.page, note) != nullptr;
    };
}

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
    deps.scrollToNewest = [holderPtr] {
        scrollNotesListToNewest(holderPtr && holderPtr->parts.page ? holderPtr->parts.page->list() : nullptr);
    };
    holder.linkParse = std::make_unique<sharing::GetVideoVoiceHelper>(std::move(deps));
    list.linkParse = holder.linkParse.get();
    QPointer<sharing::GetVideoVoiceHelper> helper(holder.linkParse.get());
    session.setSyncParseHandler([helper](QJsonObject payload, qint64 pushTime) {
        return applyParseResult(helper, std::move(payload), pushTime);
    });
}

/// A template note's delete from the detail's pane: the record actions' delete; a refused one
/// shows its parent in the list as before.
QCoro::Task<bool> deleteTemplateRecord(QPointer<notes::AppendRecordActions> actions,
                                       QPointer<notes::ContentController> list, ContentBean parent,
                                       ContentBean record) {
    if (!actions) {
        co_return false;
    }
    ContentBean changed = parent;
    auto deleting = actions->deleteRecord(changed, record);
    const bool deleted = co_await deleting;
    if (!deleted && list) {
        list->hostUpdateContentListItem(parent);
    }
    co_return deleted;
}

}  // namespace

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
    new controls::CustomKeyboardListener(
        &page, std::move(deps),
        [viewPtr, composerPtr, editingNote = std::move(editingNote), &pastes](const QString& path,
                                                                              QWidget* focusAtPress) {
            if (path.isEmpty()) {
                return;
            }
            if (viewPtr && composerPtr && focusAtPress && viewPtr->editorView() &&
                (focusAtPress == viewPtr->editorView() ||
                 viewPtr->editorView()->isAncestorOf(focusAtPress))) {
                composerPtr->mediaController().addMediaFiles(QStringList{path});
                return;
            }
            // The open panel, asked as the copy ends: a reload of the list meanwhile keeps it open.
            const QString editing = editingNote();
            if (!editing.isEmpty()) {
                pastes.deliver(editing, path);
            }
        });
}

}  // namespace

QCoro::Task<std::optional<QVariant>> HostClipboardFiles::readFileFromClipboard() {
    co_return _host.sendNativeData(QStringLiteral("readFileFromClipboard"));
}

namespace {

/// The copy of the existing notes' skins: its note writer lives in this frame as long as it runs
/// (the page may go meanwhile; the window's stores stay).
QCoro::Task<> backfillSkins(qint64 alignTimeBefore, controls::SkinBackfillDeps deps,
                            std::shared_ptr<db::NoteHelper> notes) {
    deps.notes = notes.get();
    QCoro::Task<> copying = controls::NoteSkinService::getExistingNoteSkinList(alignTimeBefore, deps);
    co_await std::move(copying);
}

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

}  // namespace

QWidget* buildNotesPage(AppShell& shell, QWidget* parent, const NotesPageExtras& extras) {
    AppSession& session = shell.session();
    AppServices& services = session.services();
    const auto online = [] { return ConnectivityManager::getInstance().isConnected(); };
    auto* holder = new NotesPageHolder(session, services, online);
    // The cards' "主题": the note's theme dialog of the window's discovery page, where it is installed.
    QPointer<DiscoveryServices> noteThemes(shell.findChild<DiscoveryServices*>());

    notes::ContentControllerDeps controllerDeps;
    controllerDeps.api = &services.apiClient();
    controllerDeps.folders = &holder->folders;
    controllerDeps.overlay = &holder->overlay;
    controllerDeps.tags = &TagSyncUtil::instance();
    controllerDeps.folderPull = &holder->folderPull;
    controllerDeps.socket = &services.syncSocket();
    controllerDeps.pushes = &session.syncData();
    controllerDeps.notify = &CentrifugeManager::instance();
    // The window's catch-up below pulls after each connection; the page only subscribes then.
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

    // The composer's controller: the cards re-send failed notes through it.
    holder->encoder = std::make_unique<PcmFileMp3Encoder>(QDir::tempPath());
    notes::ContentBottomDeps composerDeps;
    composerDeps.mainVM = &controller;
    composerDeps.store = &holder->keyValues;
    composerDeps.online = online;
    composerDeps.pcmEncoder = holder->encoder.get();
    composerDeps.uploads = &services.uploads();
    composerDeps.frames = extras.videoFrames;
    composerDeps.previewWindowId = extras.previewWindowId;
    composerDeps.fetchImage = extras.fetchImage;
    composerDeps.answerMiniWindow = extras.answerMiniWindow;
    attachComposerTasks(session, composerDeps);
    // The bar's link button: the link collection dialog over the page, with its link helper.
    holder->linkDialogs = std::make_unique<sharing::LinkCollectionDialogs>(
        [holderPtr]() -> sharing::GetVideoVoiceHelper* {
            return holderPtr ? holderPtr->linkParse.get() : nullptr;
        },
        &services.apiClient(),
        [holderPtr]() -> QWidget* { return holderPtr ? holderPtr->parts.page : nullptr; },
        [holderPtr](std::function<void(const db::FolderItem&)> picked) {
            if (holderPtr && holderPtr->folderMoves) {
                holderPtr->folderMoves->pickFolder(std::move(picked));
            }
        });
    composerDeps.linkDialog = holder->linkDialogs.get();
    holder->composer = std::make_unique<notes::ContentBottomController>(std::move(composerDeps));
    // The window's assistants save their answers through this composer.
    holder->assistants = std::make_unique<AssistantHosts>(session, holder->composer.get());
    holder->composer->onInit();
    // A tapped tile of the picked media opens the preview window or the video page.
    holder->composer->setMediaHosts(extras.editorMedia);
    NoteUploadPoster::setInstance(
        std::make_shared<DefaultNoteUploadPoster>(std::make_shared<notes::ComposerPostHooks>(
            holder->composer.get(), &session.noteTasks().autoSummaries(), &session.noteTasks().parses())));

    notes::ui::NotesPageDeps deps;
    deps.controller = &controller;
    deps.startController = !existed;
    deps.syncSocket = &services.syncSocket();
    deps.notify = &CentrifugeManager::instance();
    deps.deviceId = [] { return SocketServers::getDeviceId(); };
    deps.signOut = [&session] { session.signOut().exitLogin(); };
    QPointer<AppShell> shellPtr(&shell);
    deps.checkVersion = [shellPtr](const APPVersionSocketModel& notice) {
        if (shellPtr && shellPtr->versions()) {
            shellPtr->versions()->onlyCheckVersion(notice);
        }
    };
    // The badge's tap: the user's own check (the update dialog, or "当前已是最新版本").
    deps.askSysVersion = [shellPtr] {
        if (shellPtr && shellPtr->versions()) {
            (void)shellPtr->versions()->getSysVersion();
        }
    };
    deps.runningVersion = QStringLiteral(VORLEN_VERSION);
    deps.newestVersion = [shellPtr] {
        return shellPtr && shellPtr->versions() ? shellPtr->versions()->newVersion() : QString();
    };
    deps.online = online;
    deps.list.controller = &controller;
    if (extras.cardOperations) {
        deps.list.operations = extras.cardOperations(controller);
    } else {
        // The cards' menu actions run through the list's operations over this window's services.
        notes::ContentListDeps listDeps;
        listDeps.host = &controller;
        listDeps.api = &services.apiClient();
        listDeps.uploads = &services.uploads();
        listDeps.clock = &services.clock();
        listDeps.online = online;
        listDeps.safetyBox = extras.safetyBox;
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
            *holder, controller, online, [holder] { return holder->area(); }, holder->folderMoves.get(),
            extras);
        // "share" opens the share picture dialog; the rest goes on to the append records.
        holder->sharePorts = std::make_unique<sharing::ShareActionPorts>(
            shareServices(*holder, services, extras.editorImages),
            [holder]() -> QWidget* { return holder->area(); }, appendPorts);
        listDeps.actions = holder->sharePorts.get();
        listDeps.imagePreview = holder->dialogs.get();
        // A right-clicked picture that is neither on disk nor cached, and a saved attachment,
        // come from the storage at the address the cards' pictures are signed with.
        listDeps.signUrl = [images = QPointer<controls::MediaImageSource>(extras.editorImages)](
                               QString path) { return signStoragePath(images, std::move(path)); };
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
        // A card's tap, "相关笔记" and "AI 头脑风暴" open the note's detail over the page's window.
        holder->detail =
            makeNoteDetailHelper(session, extras.editorMedia, holder->exports.get(), extras.editorImages);
        wireDetailEditing(
            *holder, controller, online, [order] { return AppStyles::sortsByEditTime(order->value()); },
            extras);
        // The right pane's chat: the assistant about the open note; its controllers end with it.
        holder->detail->setChatPage([hosts = QPointer<AssistantHosts>(holder->assistants.get())](
                                        const ContentBean& note, bool brainstorm,
                                        QWidget* parent) -> QWidget* {
            if (!hosts) {
                return nullptr;
            }
            const auto scene = brainstorm ? assistant::ChatPageFromEnum::noteActionBrainstorm
                                          : assistant::ChatPageFromEnum::detail;
            return new assistant::ui::AiAssistantPage(
                *hosts, assistant::AiAssistantTypeModel::summary(note, scene), [] { return false; }, parent);
        });
        // The append tab's input box: the window's append-record editor, used in place.
        holder->detail->setAppendEditor([holderPtr](const ContentBean& note, std::function<void()> onSent,
                                                    std::function<void(bool)> onImagesChanged,
                                                    QWidget* parent) -> QWidget* {
            return holderPtr && holderPtr->appendEntries
                       ? holderPtr->appendEntries->makeInlineEditor(note, std::move(onSent),
                                                                    std::move(onImagesChanged), parent)
                       : nullptr;
        });
        const auto openDetail = [holderPtr](const ContentBean& note, std::optional<int> rightTab) {
            if (holderPtr && holderPtr->detail && holderPtr->parts.page) {
                detail::ui::NoteDetailHelper::Args args;
                args.initialRightTabIndex = rightTab;
                // Tab 3 is the chat, opened by the note menu's brainstorm entry.
                args.brainstorm = rightTab == 3;
                if (rightTab) {
                    holderPtr->detail->showDetailDialog(holderPtr->parts.page, note, std::move(args));
                } else {
                    holderPtr->detail->onClickCard(holderPtr->parts.page, note);
                }
            }
        };
        holder->dialogs->setDetailOpener(openDetail);
        // "AI 阅读" opens the note's AI read page over the window.
        holder->dialogs->setAiReadOpener([holderPtr](const ContentBean& note) {
            if (holderPtr && holderPtr->parts.page) {
                if (WindowWebViews* webViews = WindowWebViews::of(holderPtr->parts.page)) {
                    webViews->showAiRead(note);
                }
            }
        });
        // A finished file transcription's status control opens the note's detail too.
        session.noteTasks().setOpenDetail([holderPtr](const ContentBean& note) {
            if (holderPtr && holderPtr->detail && holderPtr->parts.page) {
                holderPtr->detail->showDetailDialog(holderPtr->parts.page, note);
            }
        });
        holder->cardOperations = notes::cards::makeCardOperations(
            *holder->listOperations, holder->composer.get(),
            [openDetail](const ContentBean& note) { openDetail(note, std::nullopt); },
            // A tapped append record opens its parent for that record.
            [holderPtr](const ContentBean& parent, const ContentBean& record) {
                if (holderPtr && holderPtr->detail && holderPtr->parts.page) {
                    holderPtr->detail->onClickCard(holderPtr->parts.page, parent, false, record);
                }
            });
        deps.list.operations = holder->cardOperations.get();
        // The append records under the cards: edited in the append dialog, deleted on the sync socket.
        notes::AppendRecordActionDeps recordDeps;
        recordDeps.mainVM = &controller;
        recordDeps.socket = &services.syncSocket();
        recordDeps.online = online;
        deps.list.appendRecords.actions = new notes::AppendRecordActions(std::move(recordDeps), holder);
        // The detail's template notes are append records too: deleted through the same actions.
        if (holder->detail) {
            holder->detail->setTemplateDelete(
                online, [actions = QPointer<notes::AppendRecordActions>(deps.list.appendRecords.actions),
                         controllerPtr](ContentBean parent, ContentBean record) {
                    return deleteTemplateRecord(actions, controllerPtr, std::move(parent), std::move(record));
                });
        }
        deps.list.appendRecords.online = online;
        deps.list.appendRecords.edit = [holder](const ContentBean& parent, const ContentBean& record) {
            if (holder->appendEntries) {
                (void)holder->appendEntries->showAppendRecordDialog(holder->parts.page, parent, record);
            }
        };
        notes::cards::CardOperations* recordOperations = holder->cardOperations.get();
        deps.list.appendRecords.share = [recordOperations](const ContentBean& record) {
            recordOperations->contentOperation(record, QStringLiteral("share"), -1);
        };
        deps.list.appendRecords.reUpload = [recordOperations](const ContentBean& record) {
            recordOperations->fileReUpload(record);
        };
    }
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
    left_panel::PanelWidths* widths = &holder->widths;
    deps.leftPanelWidth = [widths] { return widths->leftPanelWidth.value(); };
    deps.leftPanelExpanded = [store = &services.keyValueStore()] {
        return store->get(left_panel::LeftPanelState::kExpandKey, true).toBool(true);
    };
    deps.leftPanelDragging = [widths] { return widths->isLeftPanelDragging.value(); };
    deps.publishPaneWidth = [widths](double w) { widths->contentRightTopWidth.setValue(w); };
    if (extras.afterFirstPaint) {
        deps.startLater =
            [after = QPointer<AfterFirstPaint>(extras.afterFirstPaint)](std::function<void()> start) {
                if (after) {
                    after->later(QStringLiteral("notes page sockets and pull"), std::move(start));
                } else {
                    start();
                }
            };
    }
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
    notes::cards::CardOperations* cardOperations = deps.list.operations;
    notes::ui::NoteListViewDeps quoteListDeps = deps.list;
    if (holder->detail) {
        // A note without summary shows its card in the detail view, drawn as the list draws it.
        holder->detail->setPageList(deps.list);
    }
    auto* page = new notes::ui::ContentPage(std::move(deps), parent);
    page->setObjectName(QStringLiteral("notesPage"));
    if (extras.afterFirstPaint) {
        // The window's kept web page, asked for once the page has shown; the engine itself
        // loads with the first web page.
        extras.afterFirstPaint->later(
            QStringLiteral("web view preload"), [pagePtr = QPointer<QWidget>(page)] {
                if (WindowWebViews* webViews = pagePtr ? WindowWebViews::of(pagePtr) : nullptr) {
                    webViews->preload();
                }
            });
    }
    wireNoteTasks(session, *page);
    attachAssistantPanel(session, *holder->assistants, *page, holder->widths, holder->searchHelper.get(),
                         quoteListDeps, extras);
    *quoteDialogList = wireQuotes(*holder, services, *page, std::move(quoteListDeps));
    if (holder->dialogs) {
        holder->dialogs->setArea(page);
    }
    if (holder->exports) {
        holder->exports->setArea(page);
    }
    holder->overlay.setHost(page);
    // Only the shown notes page takes files dropped on its list.
    if (auto* pages = session.controllers().find<MainPageController>()) {
        page->setShownMainPage(pages->currentIndex());
        QObject::connect(pages, &MainPageController::currentIndexChanged, page,
                         &notes::ui::ContentPage::setShownMainPage);
    }
    new ListSchemeFollower(page->list());
    wireInlineEdit(
        *holder, controller, *page, online, [order] { return AppStyles::sortsByEditTime(order->value()); },
        extras);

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

    // The composer's view under the list.
    notes::ContentBottomViewDeps viewDeps;
    if (extras.openLongNote) {
        viewDeps.openLongNote = [open = extras.openLongNote](bool isSafetyBox) {
            open(std::nullopt, isSafetyBox);
        };
    }
    viewDeps.openRecording = extras.openRecording;
    viewDeps.watchRecording = extras.watchRecording;
    viewDeps.dictation = extras.dictation;
    viewDeps.store = &holder->keyValues;
    viewDeps.sendKey = &holder->appService.keyBoardSendDataType();
    viewDeps.lineKey = &holder->appService.keyBoardLineType();
    QPointer<notes::ui::ContentPage> pagePtr(page);
    viewDeps.screenHeight = [pagePtr]() -> std::optional<int> {
        if (!pagePtr || !pagePtr->window()) {
            return std::nullopt;
        }
        return pagePtr->window()->height();
    };
    viewDeps.userTags = [controllerPtr] {
        return controllerPtr ? controllerPtr->pageTagList() : QList<TagList>{};
    };
    viewDeps.userId = [] { return UserInfoManager::instance().getUserId(); };
    if (holder->dialogs) {
        viewDeps.longNoteDialogOpen = holder->dialogs->longNoteDialog().isOpenFunction();
    }
    viewDeps.pickMedia = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    viewDeps.pickFile = [] { return notes::composer_pickers::pickOneFile(); };
    // Files dropped on the bar are taken only while its main page shows.
    viewDeps.mainPageIndex = [sessionPtr = QPointer<AppSession>(&session)] {
        MainPageController* pages =
            sessionPtr ? sessionPtr->controllers().find<MainPageController>() : nullptr;
        return pages ? pages->currentIndex() : 0;
    };
    viewDeps.bookDetailOpen = [sessionPtr = QPointer<AppSession>(&session)] {
        return sessionPtr && sessionPtr->controllers().contains<discovery::BookDetailLogic>();
    };
    auto* composer = new notes::ContentBottom(holder->composer.get(), std::move(viewDeps), {});
    composer->setObjectName(QStringLiteral("composer"));
    followCalendarDay(controller, *composer);
    listenForPastedPictures(
        *page, *composer, *holder->composer,
        [h = QPointer<NotesPageHolder>(holder)] {
            return h && h->inlineEdit ? h->inlineEdit->editingId() : QString();
        },
        holder->pastes, extras.clipboardFiles);
    if (holder->listOperations && holder->batch) {
        // The batch bar takes the composer's place while notes are ticked.
        auto* slot = new notes::BatchOperateWidget(composer, *holder->listOperations, *holder->batch,
                                                   &services.apiClient());
        slot->setObjectName(QStringLiteral("batchOperate"));
        slot->moveButton()->setVisible(notesPageOffers(QStringLiteral("batchMove")));
        page->setComposer(slot);
    } else {
        page->setComposer(composer);
    }
    attachWebHooks(*holder, services, *page, *composer, extras.editorImages);

    // The left panel: search box, menu rows with their counts, and the tag section.
    EventBus& bus = eventBus();
    const auto userId = [] { return UserInfoManager::instance().getUserId(); };
    holder->panelState =
        std::make_unique<left_panel::LeftPanelState>(services.keyValueStore(), bus, holder->widths);
    left_panel::ContentLeftController* counts =
        session.controllers().find<left_panel::ContentLeftController>();
    if (!counts) {
        left_panel::ContentLeftDeps countDeps{controller, bus, services.clock(), userId};
        // The counts under a search text run on the store's reader, off the UI thread.
        countDeps.reader = &services.noteStoreReader();
        counts = &session.controllers().put(
            std::make_unique<left_panel::ContentLeftController>(std::move(countDeps)));
        holder->madeCounts = true;
        counts->start();
    }
    holder->counts = counts;
    std::optional<left_panel::LeftPanelFolders> folders = attachFolderSection(*holder, session, controller);
    holder->tagSend = std::make_unique<TagSendSync>(services.syncSocket());
    const tags::TagOpsDeps tagOps{*holder->tagSend, controller, services.toasts(), userId, online};
    holder->tagEdit = std::make_unique<tags::TagEditController>(tagOps);
    holder->tagBatch = std::make_unique<tags::TagBatchController>(tagOps);
    holder->tagRows = std::make_unique<tags::TagRowOperations>(tagOps);
    auto* tagSection = new tags::TagSectionView(
        {controller, *holder->tagEdit, *holder->tagBatch, *holder->tagRows, services.toasts()});
    tagSection->setObjectName(QStringLiteral("tagSection"));
    auto* panel = new left_panel::LeftPanelView(*holder->panelState, *counts, controller, std::move(folders),
                                                tagSection);
    panel->setObjectName(QStringLiteral("leftPanel"));
    holder->searchPage = std::make_unique<notes::ContentSearchPage>(controller);
    holder->searchHistory =
        std::make_unique<notes::SearchHistory>(notes::SearchHistoryDeps{&services.clock(), userId});
    holder->searchHistory->load();
    notes::SearchInputDeps searchDeps;
    searchDeps.page = holder->searchPage.get();
    searchDeps.history = holder->searchHistory.get();
    searchDeps.clock = &services.clock();
    holder->search = std::make_unique<notes::SearchInputController>(searchDeps);
    notes::SearchInputView::Options searchOptions;
    searchOptions.openDialogs = [] { return DialogCounter::instance().dialogCount(); };
    searchOptions.listFilter = [controllerPtr] {
        return controllerPtr ? controllerPtr->selectMenu() : notes::ElementEvent::mainBtn;
    };
    panel->setSearchWidget(new notes::SearchInputView(*holder->search, searchOptions));
    page->setLeftPanel(panel);
    attachSubMenu(*holder, *page, controller, services);
    followTopBarHover(*page);

    holder->parts = {page,
                     &controller,
                     holder->composer.get(),
                     holder->catchUp.get(),
                     cardOperations,
                     holder->assistants.get()};
    // The page's last child: its views go before what they use.
    holder->setParent(page);
    return page;
}

NotesPageParts notesPageParts(QWidget* page) {
    if (!page) {
        return {};
    }
    for (QObject* child : page->children()) {
        if (auto* holder = dynamic_cast<NotesPageHolder*>(child)) {
            return holder->parts;
        }
    }
    return {};
}

void installNotesPage(AppShell& shell, NotesPageExtras extras) {
    // The cards' links to in-app pages (a link's extraction page) open over the window.
    installWebPageOpener();
    shell.setMainPageFactory(MainPageTab::home, [&shell, extras](QWidget* parent) {
        return buildNotesPage(shell, parent, extras);
    });
}

void answerWindowsThrough(NotesPageExtras& extras, MultiWindowManager& windows) {
    extras.answerMiniWindow = [&windows](const QString& action, const QJsonObject& data) {
        const MultiWindowActionType type = getWindowActionTypeWithName(action);
        if (type == MultiWindowActionType::none) {
            LogUtils::w(QStringLiteral("unknown window answer: ") + action);
            return;
        }
        windows.sendMiniInputWindowData(type, data);
    };
}

namespace {

NotesPageHolder* holderOf(QWidget* page) {
    if (!page) {
        return nullptr;
    }
    for (QObject* child : page->children()) {
        if (auto* holder = dynamic_cast<NotesPageHolder*>(child)) {
            return holder;
        }
    }
    return nullptr;
}

}  // namespace

sharing::GetVideoVoiceHelper* notesPageLinkHelper(QWidget* notesPage) {
    NotesPageHolder* holder = holderOf(notesPage);
    return holder ? holder->linkParse.get() : nullptr;
}

/// Points the notes page's dialogs at another page for the synchronous start of one action (a
/// dialog opens there before the action's first wait), and back at the notes page after it.
class NotesPageAreaPorts::Scope {
public:
    Scope(NotesPageHolder* holder, QWidget* area, notes::ContentListController* list) : _holder(holder) {
        if (!_holder) {
            return;
        }
        _holder->portArea = area;
        if (_holder->dialogs) {
            _holder->dialogs->setArea(area);
            _holder->dialogs->setList(list ? list : _holder->listOperations.get());
        }
        if (_holder->exports) {
            _holder->exports->setArea(area);
        }
    }
    ~Scope() {
        if (!_holder) {
            return;
        }
        _holder->portArea = nullptr;
        if (_holder->dialogs) {
            _holder->dialogs->setArea(_holder->parts.page);
            _holder->dialogs->setList(_holder->listOperations.get());
        }
        if (_holder->exports) {
            _holder->exports->setArea(_holder->parts.page);
        }
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    QPointer<NotesPageHolder> _holder;
};

NotesPageAreaPorts::NotesPageAreaPorts(std::function<QWidget*()> notesPage, QWidget* area)
    : _notesPage(std::move(notesPage)), _area(area) {}

NotesPageAreaPorts::~NotesPageAreaPorts() = default;

void NotesPageAreaPorts::setList(notes::ContentListController* list) {
    _list = list;
}

QCoro::Task<bool> NotesPageAreaPorts::run(QString value, ContentBean note, notes::ActionArgs args) {
    NotesPageHolder* holder = holderOf(_notesPage ? _notesPage() : nullptr);
    if (!holder || !holder->sharePorts || !_area) {
        co_return false;
    }
    std::optional<QCoro::Task<bool>> running;
    {
        const Scope scope(holder, _area, _list);
        running.emplace(holder->sharePorts->run(std::move(value), std::move(note), std::move(args)));
    }
    const bool changed = co_await std::move(*running);
    co_return changed;
}

QCoro::Task<std::optional<notes::AiImageResult>> NotesPageAreaPorts::showOcrPreview(ContentBean note,
                                                                                    int startIndex,
                                                                                    bool openAtOnce,
                                                                                    QString event) {
    NotesPageHolder* holder = holderOf(_notesPage ? _notesPage() : nullptr);
    if (!holder || !holder->dialogs || !_area) {
        co_return std::nullopt;
    }
    std::optional<QCoro::Task<std::optional<notes::AiImageResult>>> showing;
    {
        const Scope scope(holder, _area, _list);
        showing.emplace(
            holder->dialogs->showOcrPreview(std::move(note), startIndex, openAtOnce, std::move(event)));
    }
    std::optional<notes::AiImageResult> result = co_await std::move(*showing);
    co_return result;
}

void NotesPageAreaPorts::openDetail(const ContentBean& note) {
    NotesPageHolder* holder = holderOf(_notesPage ? _notesPage() : nullptr);
    if (holder && holder->detail && _area) {
        holder->detail->onClickCard(_area, note);
    }
}

void NotesPageAreaPorts::openRecordDetail(const ContentBean& parent, const ContentBean& record) {
    NotesPageHolder* holder = holderOf(_notesPage ? _notesPage() : nullptr);
    if (holder && holder->detail && _area) {
        holder->detail->onClickCard(_area, parent, false, record);
    }
}

void NotesPageAreaPorts::editAppendRecord(const ContentBean& parent, const ContentBean& record) {
    NotesPageHolder* holder = holderOf(_notesPage ? _notesPage() : nullptr);
    if (holder && holder->appendEntries && _area) {
        (void)holder->appendEntries->showAppendRecordDialog(_area, parent, record);
    }
}

}  // namespace vorlen
