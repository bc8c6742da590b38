/*
 * Assembles the notes page around one holder object and lets other pages borrow its actions.
 * buildNotesPage creates the holder, fills a set of dependencies step by step, moves them into the
 * page widget and then attaches the composer, the web hooks and the left panel to that widget. The
 * order counts: dependencies must be complete before the move, and the holder's parts are written
 * once the pieces exist. The holder ends as a direct child of the page, which is how later calls
 * find it again from a plain widget pointer. NotesPageAreaPorts uses that lookup to run the page's
 * actions over another page, redirecting the shared dialogs for a moment.
 */
#include "app/notes_page_wiring.h"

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

#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "assistant/ui/ai_assistant_page.h"
#include "controls/media/media_image_source.h"
#include "controls/media/note_draft_store.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/typed/note_helper.h"
#include "detail/ui/note_detail_helper.h"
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
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "notes/cards/list_card_operations.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/left_panel_state.h"
#include "notes/left_panel/panel_widths.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_history.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_input_view.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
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
#include "voice/ui/voice_container_widget.h"

namespace vorlen {

/// Ctrl+V's pictures: files of the user's image folder, a refusal shown as a warning.
controls::ClipboardImagePaster::Deps pastedPictureDeps(controls::ClipboardFileSource* files) {
    controls::ClipboardImagePaster::Deps deps;
    deps.files = files;
    deps.newImagePath = [](const QString& extension) {
        // The folder is worked out at each paste, so it follows the user signed in at that moment
        // and not the one present when these deps were made.
        const QString folder =
            DataPaths::mediaRoot(UserInfoManager::instance().getUserId()) + QStringLiteral("/image");
        // Creates missing parent folders too, and changes nothing when the folder is already
        // there.
        QDir().mkpath(folder);
        return controls::ClipboardImagePaster::timestampedPath(folder, extension);
    };
    deps.clipboardImage = [] { return controls::ClipboardImagePaster::systemClipboardImage(); };
    deps.refused = [](const QString& message) { ToastUtil::showWaringToast(message); };
    return deps;
}

QCoro::Task<std::optional<QString>> signStoragePath(QPointer<controls::MediaImageSource> images,
                                                    QString path) {
    // The choice between the two signers is made once. When the picture source exists its answer
    // is final: an empty result is returned as it is, without a second try through the storage
    // credentials.
    if (images) {
        // The request is a local of the coroutine, so it stays in place during the wait below,
        // even if the signing refers to it.
        controls::MediaImageRequest request;
        request.media.path = path;
        auto signing = images->signAddress(request);
        co_return co_await signing;
    }
    auto signing = OssTokenManager::instance().getOssUrl(path);
    co_return co_await signing;
}

// There is no wait in here: the channel's answer is returned directly, and the coroutine form
// comes from the interface. The channel is held by reference and must outlive this object.
QCoro::Task<std::optional<QVariant>> HostClipboardFiles::readFileFromClipboard() {
    co_return _host.sendNativeData(QStringLiteral("readFileFromClipboard"));
}

namespace {

/// Keeps the list's colours on the system's scheme: the dark set while the system is dark. The
/// application hears the palette change (the styled widgets do not).
class ListSchemeFollower final : public QObject {
public:
    // The list is the parent, so this object is deleted with it and the plain list pointer stays
    // valid. Qt drops an event filter by itself when the filter object is destroyed.
    explicit ListSchemeFollower(notes::ui::NoteListView* list) : QObject(list), _list(list) {
        // The filter reports only later changes, so the scheme in force now has to be applied by
        // hand.
        apply();
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application sees the events of every object in its thread. Testing for
        // the application as receiver keeps one palette change from recolouring the list once for
        // each widget that hears of it.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
            apply();
        }
        // Returning true would swallow the event for the whole application.
        return false;
    }

private:
    void apply() {
        const ColorScheme scheme = Theme::systemScheme();
        // Only the dark scheme passes a colour set. Going from dark to light calls this with an
        // empty optional, not with a light set.
        _list->setThemeColors(scheme == ColorScheme::dark
                                  ? std::optional<ThemeColors>(Theme::forScheme(scheme).colors)
                                  : std::nullopt);
    }
    notes::ui::NoteListView* _list;
};

/// The page's own dependencies: its controller, sockets, sign-out and version badge.
notes::ui::NotesPageDeps pageDeps(NotesPageBuild& b) {
    AppShell& shell = b.shell;
    AppSession& session = b.session;
    AppServices& services = b.services;
    notes::ContentController& controller = *b.controller;
    const bool existed = b.existed;
    const std::function<bool()>& online = b.online;
    notes::ui::NotesPageDeps deps;
    deps.controller = &controller;
    // A controller that was there before this page was built is not started a second time.
    deps.startController = !existed;
    deps.syncSocket = &services.syncSocket();
    deps.notify = &CentrifugeManager::instance();
    deps.deviceId = [] { return SocketServers::getDeviceId(); };
    deps.signOut = [&session] { session.signOut().exitLogin(); };
    // The version callbacks below may be called after the shell has gone, so they hold a guarded
    // pointer and test it, together with the version service, at each call.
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
    // The list gets the same controller as the page. Its operations are still unset here;
    // buildNotesPage fills them in before the page is created.
    deps.list.controller = &controller;
    return deps;
}

/// The page's panel widths, shared with the left panel, and its start after the first paint.
void attachPanelWidths(NotesPageBuild& b, notes::ui::NotesPageDeps& deps) {
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    // A plain pointer into the holder: the callbacks below are usable only while the holder lives,
    // which is as long as the page once the holder has become its child.
    left_panel::PanelWidths* widths = &holder->widths;
    deps.leftPanelWidth = [widths] { return widths->leftPanelWidth.value(); };
    // The store is read at each call, so a stored change is seen without any notice. A key that
    // was never stored counts as expanded.
    deps.leftPanelExpanded = [store = &services.keyValueStore()] {
        return store->get(left_panel::LeftPanelState::kExpandKey, true).toBool(true);
    };
    deps.leftPanelDragging = [widths] { return widths->isLeftPanelDragging.value(); };
    deps.publishPaneWidth = [widths](double w) { widths->contentRightTopWidth.setValue(w); };
    // Without the first-paint queue startLater stays empty, which leaves the page to start at
    // once.
    if (extras.afterFirstPaint) {
        deps.startLater =
            [after = QPointer<AfterFirstPaint>(extras.afterFirstPaint)](std::function<void()> start) {
                // The queue can be gone by the time the page asks. The start then runs
                // immediately, as otherwise the sockets and the first pull would never begin.
                if (after) {
                    after->later(QStringLiteral("notes page sockets and pull"), std::move(start));
                } else {
                    start();
                }
            };
    }
}

/// The page's widget over its dependencies, then what needs it: the note tasks' rows, the
/// assistant's panel, the quotes dialog, the dialogs' and exports' area, the loading overlay, the
/// main page it is shown on, the list's colours and the inline edit panel.
notes::ui::ContentPage* createNotesPageWidget(
    NotesPageBuild& b, notes::ui::NotesPageDeps deps, QWidget* parent,
    const std::shared_ptr<std::optional<notes::ui::NoteListViewDeps>>& quoteDialogList) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    notes::ContentController& controller = *b.controller;
    const std::function<bool()>& online = b.online;
    ObservableValue<ListType>* order = b.order;
    // Kept before the dependencies are moved into the page; buildNotesPage later puts this pointer
    // into the page's parts.
    b.cardOperations = deps.list.operations;
    // A copy for the assistant's panel and the quotes dialog, taken now because the original is
    // emptied by the move into the page.
    notes::ui::NoteListViewDeps quoteListDeps = deps.list;
    if (holder->detail) {
        // A note without summary shows its card in the detail view, drawn as the list draws it.
        holder->detail->setPageList(deps.list);
    }
    // From here on `deps` must not be read: whatever later steps need of it has been copied above.
    auto* page = new notes::ui::ContentPage(std::move(deps), parent);
    page->setObjectName(QStringLiteral("notesPage"));
    if (extras.afterFirstPaint) {
        // The window's kept web page, asked for once the page has shown; the engine itself
        // loads with the first web page.
        extras.afterFirstPaint->later(
            QStringLiteral("web view preload"), [pagePtr = QPointer<QWidget>(page)] {
                // Runs after the first paint, when the page may already be closed, hence the
                // guarded pointer. The window's web views are looked up only then, and nothing is
                // loaded when there are none.
                if (WindowWebViews* webViews = pagePtr ? WindowWebViews::of(pagePtr) : nullptr) {
                    webViews->preload();
                }
            });
    }
    wireNoteTasks(session, *page);
    // The panel has to be attached before the quotes are wired, since the next statement moves
    // `quoteListDeps` away.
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
        // The signal connected below reports changes only, so the current tab is handed over once
        // first. For example, a page built while another tab is shown learns at once that it is
        // not the visible one.
        page->setShownMainPage(pages->currentIndex());
        QObject::connect(pages, &MainPageController::currentIndexChanged, page,
                         &notes::ui::ContentPage::setShownMainPage);
    }
    new ListSchemeFollower(page->list());
    if (order) {
        // An order that keeps the listed notes (created time, the other way round) only draws them
        // the other way up: nothing else reloads the list for it.
        QPointer<notes::ui::NoteListView> listPtr(page->list());
        const auto listener = order->addListener([listPtr](const ListType&) {
            if (listPtr) {
                listPtr->reload();
            }
        });
        // Qt emits destroyed before it deletes the children, so the holder, which is the context
        // of this connection, still exists and the listener is removed. Without that, the order
        // value would keep a listener for each page ever built. The order value itself must live
        // until then.
        QObject::connect(page, &QObject::destroyed, holder,
                         [order, listener] { order->removeListener(listener); });
    }
    wireInlineEdit(
        *holder, controller, *page, online, [order] { return AppStyles::sortsByEditTime(order->value()); },
        extras);
    return page;
}

}  // namespace

QWidget* buildNotesPage(AppShell& shell, QWidget* parent, const NotesPageExtras& extras) {
    AppSession& session = shell.session();
    AppServices& services = session.services();
    const auto online = [] { return ConnectivityManager::getInstance().isConnected(); };
    // The holder has no parent during the build and nothing else owns it yet. It is given to the
    // page at the end, so every path through this function has to reach that point.
    auto* holder = new NotesPageHolder(session, services, online);
    NotesPageBuild build{shell,
                         session,
                         services,
                         extras,
                         *holder,
                         online,
                         QPointer<DiscoveryServices>(shell.findChild<DiscoveryServices*>())};

    // Must come before pageDeps and createNotesPageWidget, which dereference the build's
    // controller; the initializer above does not set it.
    notes::ContentController& controller = attachPageController(build);
    attachComposerController(build);
    notes::ui::NotesPageDeps deps = pageDeps(build);
    // Card operations supplied from outside replace the page's own set completely: neither the
    // list operations nor the detail openers are attached then. Code that uses those members of
    // the holder therefore has to accept null.
    if (extras.cardOperations) {
        deps.list.operations = extras.cardOperations(controller);
    } else {
        attachListOperations(build, deps);
        attachDetailOpeners(build, deps);
    }
    // This step and the next two get `deps` by reference, so they belong before the call that
    // moves it into the page. A field set after that call would not reach the page.
    attachListCards(build, deps);
    attachPanelWidths(build, deps);
    const auto quoteDialogList = attachQuotedByRow(build, deps);
    notes::ui::ContentPage* page = createNotesPageWidget(build, std::move(deps), parent, quoteDialogList);
    attachCatchUp(build, page);
    // The composer needs the finished page, and the web hooks on the next line dereference what is
    // returned here.
    notes::ContentBottom* composer = attachComposerView(build, page);
    attachWebHooks(*holder, services, *page, *composer, extras.editorImages);
    attachLeftPanel(build, page);
    attachSubMenu(*holder, *page, controller, services);
    followTopBarHover(*page);

    // Written last, when the composer, catch-up and assistants have been attached. The web hooks'
    // detail call and the end of a borrowed action both read the page from here.
    holder->parts = {page,
                     &controller,
                     holder->composer.get(),
                     holder->catchUp.get(),
                     build.cardOperations,
                     holder->assistants.get()};
    // The page's last child: its views go before what they use.
    holder->setParent(page);
    return page;
}

NotesPageParts notesPageParts(QWidget* page) {
    if (!page) {
        return {};
    }
    // Only direct children are searched, which is enough because buildNotesPage sets the page
    // itself as the holder's parent. A foreign widget has no such child and gives empty parts. The
    // parts are plain pointers, valid no longer than the page.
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
    // The factory keeps its own copy of the extras, since the parameter ends with this call while
    // the page is built later. Changes to the caller's extras after this point do not reach the
    // page.
    shell.setMainPageFactory(MainPageTab::home, [&shell, extras](QWidget* parent) {
        return buildNotesPage(shell, parent, extras);
    });
}

// Has to be called before installNotesPage copies the extras, or the installed page never gets
// this answer function.
void answerWindowsThrough(NotesPageExtras& extras, MultiWindowManager& windows) {
    extras.answerMiniWindow = [&windows](const QString& action, const QJsonObject& data) {
        // The action arrives as text. A name that maps to no known type is logged and dropped, so
        // the mini window receives nothing for it.
        const MultiWindowActionType type = getWindowActionTypeWithName(action);
        if (type == MultiWindowActionType::none) {
            LogUtils::w(QStringLiteral("unknown window answer: ") + action);
            return;
        }
        windows.sendMiniInputWindowData(type, data);
    };
}

namespace {

// The same search as notesPageParts, but it returns the holder itself, for callers that need more
// than the published parts. A null page and a page built elsewhere both give null.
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

// The helper stays owned by the holder, so callers must not keep the pointer beyond the life of
// the page.
sharing::GetVideoVoiceHelper* notesPageLinkHelper(QWidget* notesPage) {
    NotesPageHolder* holder = holderOf(notesPage);
    return holder ? holder->linkParse.get() : nullptr;
}

/// Points the notes page's dialogs at another page for the synchronous start of one action (a
/// dialog opens there before the action's first wait), and back at the notes page after it.
class NotesPageAreaPorts::Scope {
public:
    // A null holder makes a scope that does nothing at either end.
    Scope(NotesPageHolder* holder, QWidget* area, notes::ContentListController* list) : _holder(holder) {
        if (!_holder) {
            return;
        }
        _holder->portArea = area;
        if (_holder->dialogs) {
            _holder->dialogs->setArea(area);
            // Without a list of its own, or when that list has been destroyed, the action shows
            // its steps on the notes page's list.
            _holder->dialogs->setList(list ? list : _holder->listOperations.get());
        }
        if (_holder->exports) {
            _holder->exports->setArea(area);
        }
    }
    ~Scope() {
        // The holder is tested again through a guarded pointer, because the action started inside
        // the scope could have closed the notes page.
        if (!_holder) {
            return;
        }
        // The end restores the notes page's own area and list, not whatever was set before. Scopes
        // therefore must not be nested: the inner one's end would already undo the outer one.
        _holder->portArea = nullptr;
        if (_holder->dialogs) {
            _holder->dialogs->setArea(_holder->parts.page);
            _holder->dialogs->setList(_holder->listOperations.get());
        }
        if (_holder->exports) {
            _holder->exports->setArea(_holder->parts.page);
        }
    }
    // A copy would run the destructor twice and point the dialogs back too early.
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
    // The page is asked for at each action, so one rebuilt in the meantime is found. An empty
    // function counts as no page.
    NotesPageHolder* holder = holderOf(_notesPage ? _notesPage() : nullptr);
    if (!holder || !holder->sharePorts || !_area) {
        co_return false;
    }
    // The optional lets the task be created inside the block below and awaited outside it.
    std::optional<QCoro::Task<bool>> running;
    {
        const Scope scope(holder, _area, _list);
        // Calling the action runs it up to its first real wait, so a dialog opened in that stretch
        // stands over the borrowed area. The scope closes right after the call returns.
        running.emplace(holder->sharePorts->run(std::move(value), std::move(note), std::move(args)));
    }
    // The wait must stay outside the block. Inside it, the notes page's own dialogs would open
    // over the other page for as long as this action lasts.
    const bool changed = co_await std::move(*running);
    co_return changed;
}

QCoro::Task<std::optional<notes::AiImageResult>> NotesPageAreaPorts::showOcrPreview(ContentBean note,
                                                                                    int startIndex,
                                                                                    bool openAtOnce,
                                                                                    QString event) {
    // Follows the same pattern as run(), but needs the dialogs instead of the share ports. No
    // result is returned when the notes page, its dialogs or the area is missing.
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
    // No scope is needed here or in the two methods below, because the area goes straight to the
    // call as an argument. With the page, the detail or the area gone, the tap does nothing.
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
