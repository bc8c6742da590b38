#include "app/notes_page_wiring.h"

#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "db/offline/offline_data.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/data_paths.h"
#include "foundation/dialog_counter.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/key_value_store.h"
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/composer_post_hooks.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/lame_pcm_mp3_encoder.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/left_panel_state.h"
#include "notes/left_panel/panel_widths.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/notes_page_ports.h"
#include "notes/operations/content_list_controller.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_history.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_row_operations.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/app_shell.h"
#include "sync/centrifuge_manager.h"
#include "sync/connection_sync.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_servers.h"
#include "transfer/note_upload_poster.h"

namespace vorlen {

namespace {

constexpr int kPullWaitMs = ConnectionSync::kMaxSendWaitMs;
constexpr int kPullPollMs = ConnectionSync::kSendPollMs;

/// The folder filter of the page until the folder section is attached: no folder is selected.
class NoFolderSelection final : public notes::FolderTree {
public:
    QString fullFolderPath(qint64) const override { return {}; }
    bool hasSelection() const override { return false; }
    Result<void> clearFolderSelection() override { return {}; }
};

/// The page's loading overlay: the list shows its own loading state, nothing is laid over it.
class QuietOverlay final : public notes::PageOverlay {
public:
    void show(const QString&) override {}
    void dismiss() override {}
};

/// Everything one shown notes page owns besides its widgets; deleted with the page.
class NotesPageHolder final : public QObject {
public:
    NotesPageHolder(AppSession& session, AppServices& services, std::function<bool()> online)
        : session(&session),
          keyValues(services.keyValueStore()),
          appService(services.keyValueStore()),
          appStyles(services.keyValueStore()),
          folderPull(services.apiClient(), services.folderStore(), std::move(online)) {}
    ~NotesPageHolder() override {
        if (composer) {
            composer->onClose();
        }
        // The controller uses what this page owns: it goes with the page that made it.
        if (session && madeController) {
            session->controllers().removeType<notes::ContentController>();
        }
    }

    QPointer<AppSession> session;
    bool madeController = false;

    NoFolderSelection folders;
    QuietOverlay overlay;
    notes::KeyValueStoreAccess keyValues;
    AppService appService;
    AppStyles appStyles;
    editor::CachedNoteDocuments documents;
    notes::ui::PlaceholderMediaBlocks placeholderMedia;
    FolderInitializer folderPull;
    left_panel::PanelWidths widths;
    std::unique_ptr<left_panel::LeftPanelState> panelState;
    std::unique_ptr<left_panel::ContentLeftController> counts;
    std::unique_ptr<TagSendSync> tagSend;
    std::unique_ptr<tags::TagEditController> tagEdit;
    std::unique_ptr<tags::TagBatchController> tagBatch;
    std::unique_ptr<tags::TagRowOperations> tagRows;
    std::unique_ptr<notes::ContentSearchPage> searchPage;
    std::unique_ptr<notes::SearchHistory> searchHistory;
    std::unique_ptr<notes::SearchInputController> search;
    std::unique_ptr<notes::LamePcmMp3Encoder> encoder;
    std::unique_ptr<notes::ContentBottomController> composer;
    std::unique_ptr<ConnectionSync> catchUp;
    std::unique_ptr<notes::AppendRecordEntries> appendEntries;
    std::unique_ptr<notes::AppendActionPorts> appendPorts;
    std::unique_ptr<notes::ContentListController> listOperations;
    std::unique_ptr<notes::InlineEditHost> inlineEdit;
    std::unique_ptr<notes::cards::CardOperations> cardOperations;
    NotesPageParts parts;
};

/// The cards' "append" and "appendFile": the append-record dialog over the page's window and the
/// file append, with the page's controller, tags and send key.
notes::NoteActionPorts* wireAppendRecords(NotesPageHolder& holder, notes::ContentController& controller,
                                          std::function<bool()> online, std::function<QWidget*()> host) {
    notes::AppendRecordDialogDeps deps;
    deps.append.mainVM = &controller;
    deps.append.online = online;
    deps.edit.mainVM = &controller;
    deps.edit.online = online;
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
        std::make_unique<notes::AppendActionPorts>(holder.appendEntries.get(), std::move(host));
    return holder.appendPorts.get();
}

/// The inline edit panel over the card the list's operations opened for editing.
void wireInlineEdit(NotesPageHolder& holder, notes::ContentController& controller,
                    notes::ui::ContentPage& page, std::function<bool()> online,
                    std::function<bool()> orderedByUpdateTime) {
    if (!holder.listOperations) {
        return;
    }
    notes::EditContentDeps deps;
    deps.mainVM = &controller;
    deps.online = std::move(online);
    deps.orderedByUpdateTime = std::move(orderedByUpdateTime);
    notes::EditContentArgs args;
    args.tagInput.store = &holder.keyValues;
    args.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    QPointer<notes::ui::NoteListView> list(page.list());
    holder.inlineEdit = std::make_unique<notes::InlineEditHost>(
        holder.listOperations.get(), list->viewport(),
        [list](int index) { return list ? list->cardRect(index) : QRect(); }, std::move(deps),
        std::move(args));
}

}  // namespace

QWidget* buildNotesPage(AppShell& shell, QWidget* parent, const NotesPageExtras& extras) {
    AppSession& session = shell.session();
    AppServices& services = session.services();
    const auto online = [] { return ConnectivityManager::getInstance().isConnected(); };
    auto* holder = new NotesPageHolder(session, services, online);
    holder->appService.init();
    holder->appStyles.init();

    notes::ContentControllerDeps controllerDeps;
    controllerDeps.api = &services.apiClient();
    controllerDeps.folders = &holder->folders;
    controllerDeps.overlay = &holder->overlay;
    controllerDeps.tags = &TagSyncUtil::instance();
    controllerDeps.folderPull = &holder->folderPull;
    controllerDeps.socket = &services.syncSocket();
    // The window's catch-up below pulls after each connection; the page only subscribes then.
    controllerDeps.pullOnConnect = false;
    controllerDeps.online = online;
    ObservableValue<ListType>* order = &holder->appStyles.homeListType();
    controllerDeps.updateTimeSorting = [order] {
        return order->value() == ListType::updateNormalTimeDesc ||
               order->value() == ListType::updateReverseTimeDesc;
    };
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
        listDeps.actions =
            wireAppendRecords(*holder, controller, online, [holder] { return holder->parts.page; });
        listDeps.updateTimeSorting = [order] {
            return order->value() == ListType::updateNormalTimeDesc ||
                   order->value() == ListType::updateReverseTimeDesc;
        };
        holder->listOperations = std::make_unique<notes::ContentListController>(std::move(listDeps));
        holder->cardOperations = notes::cards::makeCardOperations(*holder->listOperations, nullptr);
        deps.list.operations = holder->cardOperations.get();
    }
    deps.list.clock = &services.clock();
    deps.list.documents = &holder->documents;
    notes::ui::CardMediaBlocks* media = extras.mediaBlocks ? extras.mediaBlocks() : nullptr;
    deps.list.media = media ? media : &holder->placeholderMedia;
    deps.list.listOrder = [order] { return order->value(); };
    deps.list.client = &services.apiClient();
    deps.list.store = &services.noteStore();
    deps.list.userId = UserInfoManager::instance().getUserId();
    left_panel::PanelWidths* widths = &holder->widths;
    deps.leftPanelWidth = [widths] { return widths->leftPanelWidth.value(); };
    deps.leftPanelDragging = [widths] { return widths->isLeftPanelDragging.value(); };
    deps.publishPaneWidth = [widths](double w) { widths->contentRightTopWidth.setValue(w); };
    auto* page = new notes::ui::ContentPage(std::move(deps), parent);
    page->setObjectName(QStringLiteral("notesPage"));
    wireInlineEdit(*holder, controller, *page, online, [order] {
        return order->value() == ListType::updateNormalTimeDesc ||
               order->value() == ListType::updateReverseTimeDesc;
    });

    if (VersionChecker* versions = shell.versions()) {
        QObject::connect(versions, &VersionChecker::newVersionChanged, page,
                         [pagePtr = QPointer<notes::ui::ContentPage>(page)] {
                             if (pagePtr) {
                                 pagePtr->refreshVersionBadge();
                             }
                         });
    }

    // The one catch-up after each connection: sends in flight first, the pull, then the re-send.
    ConnectionSyncSteps steps;
    steps.pullNotes = [controllerPtr]() -> QCoro::Task<> {
        // A pull that began before this connection (the first load) misses what was pushed
        // meanwhile, and the page skips a pull while one runs: wait for it, then pull.
        for (int waited = 0; controllerPtr && controllerPtr->isPulling() && waited < kPullWaitMs;
             waited += kPullPollMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(kPullPollMs));
        }
        if (controllerPtr) {
            co_await controllerPtr->onUpdateAppData();
        }
    };
    steps.resendOffline = [] { return db::OfflineData::uploadNewData(); };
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

    // The composer under the list.
    holder->encoder = std::make_unique<notes::LamePcmMp3Encoder>(QDir::tempPath());
    notes::ContentBottomDeps composerDeps;
    composerDeps.mainVM = &controller;
    composerDeps.store = &holder->keyValues;
    composerDeps.online = online;
    composerDeps.pcmEncoder = holder->encoder.get();
    composerDeps.uploads = &services.uploads();
    holder->composer = std::make_unique<notes::ContentBottomController>(std::move(composerDeps));
    holder->composer->onInit();
    NoteUploadPoster::setInstance(std::make_shared<DefaultNoteUploadPoster>(
        std::make_shared<notes::ComposerPostHooks>(holder->composer.get())));
    notes::ContentBottomViewDeps viewDeps;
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
    auto* composer = new notes::ContentBottom(holder->composer.get(), std::move(viewDeps), {});
    composer->setObjectName(QStringLiteral("composer"));
    page->setComposer(composer);

    // The left panel: search box, menu rows with their counts, and the tag section.
    EventBus& bus = eventBus();
    const auto userId = [] { return UserInfoManager::instance().getUserId(); };
    holder->panelState =
        std::make_unique<left_panel::LeftPanelState>(services.keyValueStore(), bus, holder->widths);
    holder->counts = std::make_unique<left_panel::ContentLeftController>(
        left_panel::ContentLeftDeps{controller, bus, services.clock(), userId});
    holder->counts->start();
    holder->tagSend = std::make_unique<TagSendSync>(services.syncSocket());
    const tags::TagOpsDeps tagOps{*holder->tagSend, controller, services.toasts(), userId, online};
    holder->tagEdit = std::make_unique<tags::TagEditController>(tagOps);
    holder->tagBatch = std::make_unique<tags::TagBatchController>(tagOps);
    holder->tagRows = std::make_unique<tags::TagRowOperations>(tagOps);
    auto* tagSection = new tags::TagSectionView(
        {controller, *holder->tagEdit, *holder->tagBatch, *holder->tagRows, services.toasts()});
    tagSection->setObjectName(QStringLiteral("tagSection"));
    auto* panel = new left_panel::LeftPanelView(*holder->panelState, *holder->counts, controller,
                                                std::nullopt, tagSection);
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

    holder->parts = {page, &controller, holder->composer.get(), holder->catchUp.get()};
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
    shell.setMainPageFactory(MainPageTab::home, [&shell, extras](QWidget* parent) {
        return buildNotesPage(shell, parent, extras);
    });
}

}  // namespace vorlen
