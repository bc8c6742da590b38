/*
 * Builds the book and theme detail pages and ties their controllers to the page's lifetime. Both
 * pages follow one path: a logic object supplies the notes, attachComposer() registers the input
 * bar's controller, attachDetailList() adds cards, inline editing and the bar, and
 * releaseWithPage() clears the registry when the page is destroyed. What must live as long as the
 * page but is neither widget nor registered controller sits in a DetailPageHolder. The two pages
 * differ in reuse: a book page takes over controllers that are still registered, a theme page
 * throws them away and starts anew.
 */
#include "app/discovery_detail_wiring.h"

#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "account/user_info_manager.h"
#include "app/note_page_services.h"
#include "app/notes_page_actions.h"
#include "app/notes_page_tasks.h"
#include "app/notes_page_wiring.h"
#include "controls/media/media_image_source.h"
#include "controls/media/note_draft_store.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/route_navigator.h"
#include "discovery/book_detail_logic.h"
#include "discovery/book_service.h"
#include "discovery/note_picker_logic.h"
#include "discovery/theme_detail_logic.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/book_detail_page.h"
#include "discovery/ui/select_note_to_add_theme.h"
#include "discovery/ui/theme_detail_page.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/composer_pickers.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/search/search_helper.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "sharing/ui/get_video_and_voice.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/ui/app_shell.h"
#include "voice/asr_util.h"
#include "voice/pcm_file_mp3_encoder.h"

namespace vorlen {

namespace {

// Reads the state at each call; handed as a function to the parts that must ask again before each
// request.
bool online() {
    return ConnectivityManager::getInstance().isConnected();
}

/// The window's notes page, whose card actions the detail lists borrow.
QWidget* notesPageOf(QPointer<AppShell> shell) {
    QMainWindow* window = shell ? shell->homeWindow() : nullptr;
    // Null while there is no home window or no page of that type and name in it.
    return window ? window->findChild<notes::ui::ContentPage*>(QStringLiteral("notesPage")) : nullptr;
}

/// A voice note's recording as text; a free function, so the wait outlives no lambda.
QCoro::Task<std::optional<QString>> transcribeRecording(QPointer<AsrUtil> asr, QString fileId, QString path,
                                                        std::optional<qint64> seconds) {
    // The guarded pointer covers a page that closed before the request began; the result is then
    // no text. The other arguments are taken by value, so they live in this coroutine's frame.
    if (!asr) {
        co_return std::nullopt;
    }
    auto asking = asr->start(std::move(fileId), std::move(path), AsrType::shortVoice, seconds);
    const std::optional<QString> text = co_await asking;
    co_return text;
}

/// What one shown detail page owns besides its widgets and registered controllers.
class DetailPageHolder final : public QObject {
public:
    DetailPageHolder(KeyValueStore& store, db::DBManager& notes) : keyValues(store), drafts(notes) {}

    // Members are destroyed from the bottom up, and later ones hold addresses of earlier ones: the
    // inline edit panel is given keyValues and pastes, and the card operations call through ports.
    // Keep users below what they use.
    notes::KeyValueStoreAccess keyValues;
    controls::NoteDraftStore drafts;
    editor::CachedNoteDocuments documents;
    // The fallback for pages whose extras supply no media blocks; the list always gets one of the
    // two.
    notes::ui::PlaceholderMediaBlocks placeholderMedia;
    std::unique_ptr<notes::ui::CardMediaBlocks> media;
    std::unique_ptr<PcmFileMp3Encoder> encoder;
    std::unique_ptr<NotesPageAreaPorts> ports;
    std::unique_ptr<AsrUtil> asr;  // goes before the list operations that wait on it
    std::unique_ptr<notes::BatchOperations> batch;
    std::unique_ptr<notes::cards::CardOperations> cardOperations;
    notes::PastedPictureTargets pastes;
    std::unique_ptr<notes::InlineEditHost> inlineEdit;
};

struct DetailListParts {
    // Plain pointers without ownership. Both widgets are made without a parent and are handed to
    // the page through setList() and setComposer().
    notes::ui::NoteListView* list = nullptr;
    notes::ContentBottom* composer = nullptr;
};

/// The composer of a detail page, registered under `tag` and started.
notes::ContentBottomController& attachComposer(AppSession& session, DetailPageHolder& holder,
                                               const QString& tag, notes::ContentBottomOptions options,
                                               const NotesPageExtras& extras,
                                               notes::LinkCollectionDialog* links) {
    AppServices& services = session.services();
    // The encoder is stored in the holder before the dependencies take its address, so it lasts as
    // long as the page and not just as long as this call.
    holder.encoder = std::make_unique<PcmFileMp3Encoder>(QDir::tempPath());
    notes::ContentBottomDeps deps;
    deps.mainVM = session.controllers().find<notes::ContentController>();
    deps.store = &holder.keyValues;
    deps.online = online;
    deps.pcmEncoder = holder.encoder.get();
    deps.uploads = &services.uploads();
    deps.frames = extras.videoFrames;
    deps.previewWindowId = extras.previewWindowId;
    deps.fetchImage = extras.fetchImage;
    // "收藏网络链接到笔记": the link collection over this page, its note saved as the page saves.
    deps.linkDialog = links;
    // Adds to the dependencies in place, so it has to run before they are moved into the
    // controller.
    attachComposerTasks(session, deps);
    auto& composer = session.controllers().put(
        std::make_unique<notes::ContentBottomController>(std::move(deps), std::move(options)), tag);
    // Started after registration, so the composer can already be found under its tag while it
    // starts.
    composer.onInit();
    composer.setMediaHosts(extras.editorMedia);
    return composer;
}

/// The painted note list over `host`'s notes with the notes page's cards, their operations
/// (a list controller registered under `tag`), the inline edit panel and the composer bar.
DetailListParts attachDetailList(AppShell& shell, QWidget* page, DetailPageHolder& holder,
                                 discovery::DetailListHost& host, const QString& tag,
                                 notes::ContentBottomController& composer, bool inBook,
                                 const NotesPageExtras& extras) {
    AppSession& session = shell.session();
    AppServices& services = session.services();
    PageControllerRegistry& registry = session.controllers();
    AppStyles* styles = registry.find<AppStyles>();
    // Without AppStyles there is no order to follow: the list then falls back to normalTimeDesc,
    // and sorting by edit time counts as off. With it, the value is read at each use, so a changed
    // setting takes effect without rebuilding the page.
    ObservableValue<ListType>* order = styles ? &styles->homeListType() : nullptr;
    const auto editTimeOrder = [order] { return order && AppStyles::sortsByEditTime(order->value()); };

    notes::ContentListDeps listDeps;
    listDeps.host = &host;
    listDeps.api = &services.apiClient();
    listDeps.uploads = &services.uploads();
    listDeps.clock = &services.clock();
    listDeps.online = online;
    listDeps.safetyBox = extras.safetyBox;
    listDeps.updateTimeSorting = editTimeOrder;
    // The cards' menu actions, picture preview and detail as on the notes page, over this page.
    holder.ports = std::make_unique<NotesPageAreaPorts>(
        [shellPtr = QPointer<AppShell>(&shell)] { return notesPageOf(shellPtr); }, page);
    listDeps.actions = holder.ports.get();
    listDeps.imagePreview = holder.ports.get();
    // The picture source belongs to the window's extras and is guarded because a signing request
    // may come after it has gone.
    listDeps.signUrl = [images = QPointer<controls::MediaImageSource>(extras.editorImages)](QString path) {
        return signStoragePath(images, std::move(path));
    };
    // "语音转文字": the recording's text from the server over this window's sync socket.
    holder.asr = std::make_unique<AsrUtil>(services.syncSocket(), services.clock());
    // The lambda only forwards to a free coroutine that receives its own copy of the guarded
    // pointer, so the wait does not depend on this closure.
    listDeps.transcribe = [asr = QPointer<AsrUtil>(holder.asr.get())](QString fileId, QString path,
                                                                      std::optional<qint64> seconds) {
        return transcribeRecording(asr, std::move(fileId), std::move(path), seconds);
    };
    auto& operations = registry.put(std::make_unique<notes::ContentListController>(std::move(listDeps)), tag);
    // The ports and the list controller need each other. The ports are made first and passed in
    // through the dependencies, and the link back is set here, once the controller exists.
    holder.ports->setList(&operations);
    // "归档" sends through the batch requests of the sync socket, as on the notes page.
    notes::BatchDeps batchDeps;
    batchDeps.list = &operations;
    // Looked up at each call, so the batch requests do not keep a pointer to a notes page
    // controller that has been replaced or removed.
    batchDeps.page = [registryPtr = &registry] { return registryPtr->find<notes::ContentController>(); };
    batchDeps.socket = &services.syncSocket();
    batchDeps.online = online;
    holder.batch = std::make_unique<notes::BatchOperations>(std::move(batchDeps));
    // Set afterwards for the same reason as the ports: the batch operations are constructed with
    // the list controller's address.
    operations.setBatchOperations(holder.batch.get());
    // A plain pointer is enough for the card callbacks, as the ports and the card operations sit
    // in the same holder and the ports are destroyed later.
    NotesPageAreaPorts* ports = holder.ports.get();
    holder.cardOperations = notes::cards::makeCardOperations(
        operations, &composer, [ports](const ContentBean& note) { ports->openDetail(note); },
        [ports](const ContentBean& parent, const ContentBean& record) {
            ports->openRecordDetail(parent, record);
        });

    notes::ui::NoteListViewDeps deps;
    QPointer<discovery::DetailListHost> hostPtr(&host);
    // The callback returns a pointer, so the empty answer for a missing host needs an address that
    // stays valid after the call; hence the static list.
    static const QList<ContentBean> kNone;
    deps.notes = [hostPtr]() -> const QList<ContentBean>* { return hostPtr ? &hostPtr->noteList() : &kNone; };
    deps.operations = holder.cardOperations.get();
    deps.listOperations = &operations;
    deps.clock = &services.clock();
    deps.documents = &holder.documents;
    if (extras.mediaBlocks) {
        CardMediaPageHosts pageHosts;
        // The position argument is ignored and playback is asked for from 0.
        pageHosts.playVoice = [hostPtr](const ContentBean& note, qint64) {
            if (hostPtr) {
                hostPtr->onCardPlayVoice(note, 0);
            }
        };
        holder.media = extras.mediaBlocks(pageHosts);
    }
    // Chosen after the optional factory has run. Both candidates are owned by the holder, so the
    // list can keep the plain pointer.
    deps.media = holder.media ? holder.media.get() : &holder.placeholderMedia;
    deps.listOrder = [order] { return order ? order->value() : ListType::normalTimeDesc; };
    deps.drafts = &holder.drafts;
    // No batch selection here: its bar would have to take the composer's place. Inside a book
    // notes are not pinned.
    deps.offers = [inBook](const QString& value) {
        // "batch" is refused on both pages. "noteTop" is refused only inside a book; on a theme
        // page it falls through to notesPageOffers(), which decides about the remaining values as
        // well.
        if (value == QLatin1String("batch") || (inBook && value == QLatin1String("noteTop"))) {
            return false;
        }
        return notesPageOffers(value);
    };
    // The append records under the cards: edited in the append dialog over this page, deleted on
    // the sync socket.
    notes::AppendRecordActionDeps recordDeps;
    recordDeps.mainVM = registry.find<notes::ContentController>();
    recordDeps.socket = &services.syncSocket();
    recordDeps.online = online;
    // The holder is the parent, so the actions object ends with the page and needs no member of
    // its own.
    deps.appendRecords.actions = new notes::AppendRecordActions(std::move(recordDeps), &holder);
    deps.appendRecords.online = online;
    deps.appendRecords.edit = [ports](const ContentBean& parent, const ContentBean& record) {
        // Goes through the same ports as the cards, which were made over this page, so the dialog
        // does not open over the notes page.
        ports->editAppendRecord(parent, record);
    };
    // Append records reuse the card operations for sharing and uploading again, so a record takes
    // the same way as a note there.
    notes::cards::CardOperations* recordOperations = holder.cardOperations.get();
    deps.appendRecords.share = [recordOperations](const ContentBean& record) {
        recordOperations->contentOperation(record, QStringLiteral("share"), -1);
    };
    deps.appendRecords.reUpload = [recordOperations](const ContentBean& record) {
        recordOperations->fileReUpload(record);
    };
    deps.inBook = [inBook] { return inBook; };
    deps.client = &services.apiClient();
    deps.store = &services.noteStore();
    // Read once as the page is built, unlike the tag input further down, which asks for the user
    // at each use.
    deps.userId = UserInfoManager::instance().getUserId();
    auto* list = new notes::ui::NoteListView(std::move(deps));
    list->setObjectName(QStringLiteral("detailNoteList"));
    QPointer<notes::ui::NoteListView> listPtr(list);
    // The two signals cost differently: a changed set of notes reloads the list, while a change to
    // a single note only repaints the visible part.
    QObject::connect(&host, &discovery::DetailListHost::notesChanged, list, &notes::ui::NoteListView::reload);
    QObject::connect(&host, &discovery::DetailListHost::noteChanged, list,
                     [listPtr] { listPtr->viewport()->update(); });

    // May be null when no notes page controller is registered; it is passed on as null to the
    // inline editor, and the tag callback below checks for it.
    notes::ContentController* main = registry.find<notes::ContentController>();
    notes::EditContentDeps editDeps;
    editDeps.mainVM = main;
    editDeps.online = online;
    editDeps.orderedByUpdateTime = editTimeOrder;
    editDeps.frames = extras.videoFrames;
    notes::EditContentArgs editArgs;
    editArgs.pickPictures = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    editArgs.images = extras.editorImages;
    editArgs.tagInput.store = &holder.keyValues;
    editArgs.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    // The panel is placed over the list's viewport and asks for a card's rectangle by index
    // whenever it needs one, so it can follow scrolling and layout. Once the list is gone the
    // answer is an empty rectangle.
    holder.inlineEdit = std::make_unique<notes::InlineEditHost>(
        &operations, list->viewport(),
        [listPtr](int index) { return listPtr ? listPtr->cardRect(index) : QRect(); }, std::move(editDeps),
        std::move(editArgs));
    holder.inlineEdit->setMediaHosts(extras.editorMedia);
    // The same object that listenForPastedPictures() delivers to, so a pasted picture finds the
    // panel by the id of the note being edited.
    holder.inlineEdit->setPasteTargets(&holder.pastes);

    notes::ContentBottomViewDeps viewDeps;
    AppService* appService = registry.find<AppService>();
    viewDeps.store = &holder.keyValues;
    // The key settings stay unset without an AppService. With one, the bar gets the addresses of
    // the observable values themselves and not their present contents.
    if (appService) {
        viewDeps.sendKey = &appService->keyBoardSendDataType();
        viewDeps.lineKey = &appService->keyBoardLineType();
    }
    // Asked at call time, because the list is not yet inside a window while the page is being
    // built; the height is that of the whole window, not of the list.
    viewDeps.screenHeight = [listPtr]() -> std::optional<int> {
        if (!listPtr || !listPtr->window()) {
            return std::nullopt;
        }
        return listPtr->window()->height();
    };
    QPointer<notes::ContentController> mainPtr(main);
    // An empty tag list stands in when the notes page controller has gone.
    viewDeps.userTags = [mainPtr] { return mainPtr ? mainPtr->pageTagList() : QList<TagList>{}; };
    givePagePickers(viewDeps, registry);
    PageControllerRegistry* registryPtr = &registry;
    viewDeps.bookDetailOpen = [registryPtr] { return registryPtr->contains<discovery::BookDetailLogic>(); };
    // "录音总结": the microphone checks and the recording page, as on the notes page; the saved
    // recording goes the page's way too (a theme page's note joins the theme).
    viewDeps.openRecording = extras.openRecording;
    // The theme page gives its composer a save callback, so its recordings take this branch and
    // the finished note is saved through the theme. The book page sets none and keeps the plain
    // openRecording from the line above.
    if (extras.openRecordingFor && composer.saveNoteCall()) {
        viewDeps.openRecording = [open = extras.openRecordingFor, save = composer.saveNoteCall()] {
            open(save);
        };
    }
    notes::ContentBottomArgs args;
    args.controllerTag = tag;
    // The theme page's composer has no long-note button.
    args.showLongNoteButton = inBook && extras.openLongNote;
    // The button and its callback are set under one condition, so the bar does not show a button
    // that has nothing to open.
    if (args.showLongNoteButton) {
        viewDeps.openLongNote = [open = extras.openLongNote](bool isSafetyBox) {
            open(std::nullopt, isSafetyBox);
        };
    }
    auto* bar = new notes::ContentBottom(&composer, std::move(viewDeps), args);
    bar->setObjectName(QStringLiteral("detailComposer"));
    return {list, bar};
}

/// Ctrl+V on a detail page, as on the notes page: pictures on the clipboard become files of the
/// user's image folder; each goes to the page's composer when its input had the focus at the
/// press, else to the open inline edit panel of the note being edited.
void listenForPastedPictures(QWidget* page, notes::ContentBottom* bar,
                             notes::ContentBottomController& composer, DetailPageHolder& holder,
                             controls::ClipboardFileSource* files) {
    controls::ClipboardImagePaster::Deps deps = pastedPictureDeps(files);
    // The listener's callback runs when a copy has finished, which may be after parts of the page
    // have gone, so each part is held by its own guarded pointer.
    QPointer<notes::ContentBottom> barPtr(bar);
    QPointer<notes::ContentBottomController> composerPtr(&composer);
    QPointer<DetailPageHolder> holderPtr(&holder);
    new controls::CustomKeyboardListener(
        page, std::move(deps), [barPtr, composerPtr, holderPtr](const QString& path, QWidget* focusAtPress) {
            // An empty path carries no picture, so there is nothing to place.
            if (path.isEmpty()) {
                return;
            }
            // The focus is the one recorded at the key press and not the current one, since it may
            // have moved during the copy. Both tests are needed: isAncestorOf() is false for the
            // editor itself, which can hold the focus just as one of its children can.
            if (barPtr && composerPtr && focusAtPress && barPtr->editorView() &&
                (focusAtPress == barPtr->editorView() || barPtr->editorView()->isAncestorOf(focusAtPress))) {
                composerPtr->mediaController().addMediaFiles(QStringList{path});
                return;
            }
            // The open panel, asked as the copy ends: a reload of the list meanwhile keeps it open.
            if (holderPtr && holderPtr->inlineEdit) {
                const QString editing = holderPtr->inlineEdit->editingId();
                // With no note being edited there is no target and the picture is not placed
                // anywhere.
                if (!editing.isEmpty()) {
                    holderPtr->pastes.deliver(editing, path);
                }
            }
        });
}

/// One page of the server's note search for the picker (an empty page on any failure).
QCoro::Task<QList<ContentBean>> searchPage(notes::SearchHelper* search, QString keyword, int number,
                                           int size) {
    // The helper must not be null. It is used only before the wait, and the query is moved into
    // the request, so nothing here refers to the caller's strings afterwards.
    notes::SearchQuery query;
    query.query = std::move(keyword);
    query.page = number;
    query.size = size;
    auto asking = search->getSearchResult(std::move(query));
    QList<ContentBean> notes = co_await asking;
    co_return notes;
}

/// When the page goes: its list and composer controllers go (after its views), and its own
/// holder with it.
void releaseWithPage(QWidget* page, AppSession& session, const QString& tag,
                     std::function<void()> more = {}) {
    QPointer<AppSession> sessionPtr(&session);
    // The session is the connection's context, so nothing runs once it has been destroyed; a page
    // that outlives its session then has no registry to clear. The tag and the extra step are
    // copied into the closure because the caller's variables are long gone by then.
    QObject::connect(page, &QObject::destroyed, &session, [sessionPtr, tag, more = std::move(more)] {
        if (!sessionPtr) {
            return;
        }
        PageControllerRegistry& registry = sessionPtr->controllers();
        registry.remove<notes::ContentListController>(tag);
        if (auto* composer = registry.find<notes::ContentBottomController>(tag)) {
            // The composer is closed while it is still registered and removed right after. When it
            // was never registered or is already gone, both steps are skipped.
            composer->onClose();
            registry.remove<notes::ContentBottomController>(tag);
        }
        // The extra step runs last, after the list and composer controllers are out of the
        // registry; the book page uses it to drop its logic.
        if (more) {
            more();
        }
    });
}

// The callbacks look controllers up by tag at call time. They have to: the logic that receives
// them is made before attachDetailList() registers the list controller.
discovery::DetailListDeps detailListDeps(PageControllerRegistry& registry, const QString& tag) {
    discovery::DetailListDeps deps;
    PageControllerRegistry* registryPtr = &registry;
    deps.mainPage = [registryPtr] { return registryPtr->find<notes::ContentController>(); };
    AppStyles* styles = registry.find<AppStyles>();
    deps.listOrder = styles ? &styles->homeListType() : nullptr;
    deps.listController = [registryPtr, tag] { return registryPtr->find<notes::ContentListController>(tag); };
    return deps;
}

}  // namespace

DiscoveryDetailPages::DiscoveryDetailPages(AppShell& shell, discovery::BookService& books,
                                           discovery::ThemeManager& themes, NotesPageExtras extras)
    : QObject(&shell),
      _shell(shell),
      _books(books),
      _themes(themes),
      _extras(std::move(extras)),
      _search(std::make_unique<notes::SearchHelper>(
          notes::SearchHelperDeps{&shell.session().services().apiClient()})) {
    QPointer<AppShell> shellPtr(&shell);
    const auto linkHelper = [shellPtr] { return notesPageLinkHelper(notesPageOf(shellPtr)); };
    auto* client = &shell.session().services().apiClient();
    // The page is asked for through a callback each time, so one dialogs object serves successive
    // pages; it gets null when no book page is shown. The theme dialogs below work the same way.
    _bookLinks = std::make_unique<sharing::LinkCollectionDialogs>(
        linkHelper, client, [this]() -> QWidget* { return _bookPage.data(); });
    _themeLinks = std::make_unique<sharing::LinkCollectionDialogs>(
        linkHelper, client, [this]() -> QWidget* { return _themePage.data(); });
    PageControllerRegistry* registry = &shell.session().controllers();
    // Lets the note tasks reach whichever detail logic is registered at that moment. Either lookup
    // gives null when its page type has no controller.
    shell.session().noteTasks().detailPages().setPages(
        [registry]() -> notes::ThemeDetailPage* { return registry->find<discovery::ThemeDetailLogic>(); },
        [registry]() -> notes::BookDetailPage* { return registry->find<discovery::BookDetailLogic>(); });
}

// Reuses a registered book logic if there is one, in which case the book passed in does not
// replace the logic's own. The page is returned without a parent, for the caller to place.
QWidget* DiscoveryDetailPages::buildBookDetail(const BookCover& book, controls::RouteNavigator& books) {
    AppSession& session = _shell.session();
    PageControllerRegistry& registry = session.controllers();
    discovery::BookDetailLogic* logic = registry.find<discovery::BookDetailLogic>();
    // Remembers who created the logic: only the build that made it starts it, and only that
    // build's page removes it on closing.
    const bool made = !logic;
    if (made) {
        discovery::BookDetailLogicDeps deps;
        deps.list = detailListDeps(registry, kBookDetailTag);
        deps.store = &session.services().noteStore();
        deps.service = &_books;
        deps.detailPages = &session.noteTasks().detailPages();
        logic = &registry.put(std::make_unique<discovery::BookDetailLogic>(book, std::move(deps)));
    }
    // Has no parent until the page exists, because the composer needs its stores before the page
    // can be constructed; setParent() below hands it over.
    auto* holder = new DetailPageHolder(session.services().keyValueStore(), session.services().noteStore());
    // An earlier book page's composer still registered is reused with its book.
    notes::ContentBottomController* composer = registry.find<notes::ContentBottomController>(kBookDetailTag);
    if (!composer) {
        notes::ContentBottomOptions options;
        // A book without an id is passed on as 0.
        options.bookId = book.bookId.value_or(0);
        composer =
            &attachComposer(session, *holder, kBookDetailTag, std::move(options), _extras, _bookLinks.get());
    }
    QPointer<controls::RouteNavigator> navigator(&books);
    // Going back pops the route, unless the navigator has already ended.
    auto* page = new discovery::ui::BookDetailPage(*logic, [navigator] {
        if (navigator) {
            navigator->pop();
        }
    });
    // Set before the list is attached, so the link dialogs already find this page as their window.
    _bookPage = page;
    // The true marks the page as a book: pinning is not offered and the long-note button may
    // appear.
    const DetailListParts parts =
        attachDetailList(_shell, page, *holder, *logic, kBookDetailTag, *composer, true, _extras);
    page->setList(parts.list);
    page->setComposer(parts.composer);
    holder->setParent(page);
    listenForPastedPictures(page, parts.composer, *composer, *holder, _extras.clipboardFiles);
    if (made) {
        // Runs after the list is connected to the logic's signals, so notes that arrive while it
        // starts are shown. A reused logic was started by its first page and is not started again.
        logic->onInit();
    }
    QPointer<discovery::BookDetailLogic> owned(logic);
    PageControllerRegistry* registryPtr = &registry;
    releaseWithPage(page, session, kBookDetailTag, [owned, registryPtr, made] {
        // The guarded pointer skips the removal when the logic has already been taken out by
        // someone else.
        if (made && owned) {
            registryPtr->removeType<discovery::BookDetailLogic>();
        }
    });
    return page;
}

// Ends whatever an earlier theme page left in the registry, then builds logic, composer and page
// in that order, since each needs the one before it.
QWidget* DiscoveryDetailPages::buildThemeDetail(const ThemeCover& theme, controls::RouteNavigator& themes) {
    AppSession& session = _shell.session();
    PageControllerRegistry& registry = session.controllers();
    // A clean slate: every theme page starts from new controllers.
    registry.removeType<discovery::ThemeDetailLogic>();
    if (auto* old = registry.find<notes::ContentBottomController>(kThemeDetailTag)) {
        // Closed before it is removed, the same sequence that releaseWithPage() uses.
        old->onClose();
    }
    registry.remove<notes::ContentBottomController>(kThemeDetailTag);
    registry.remove<notes::ContentListController>(kThemeDetailTag);
    LogUtils::i(QStringLiteral("主题详情页: ") + theme.themeName.value_or(QString()));

    discovery::ThemeDetailLogicDeps deps;
    deps.list = detailListDeps(registry, kThemeDetailTag);
    deps.manager = &_themes;
    deps.toast = [toasts = session.services().toasts()](const QString& text) {
        // Messages are dropped when the window has no notifier.
        if (toasts) {
            toasts->showToast(text, 2000, ToastPosition::Center);
        }
    };
    auto& logic = registry.put(std::make_unique<discovery::ThemeDetailLogic>(theme, std::move(deps)));
    auto* holder = new DetailPageHolder(session.services().keyValueStore(), session.services().noteStore());
    notes::ContentBottomOptions options;
    options.themeId = theme.uniqueId;
    QPointer<discovery::ThemeDetailLogic> logicPtr(&logic);
    // Makes a note written in this composer join the theme: the note goes to the theme's logic
    // instead of the usual save. The callback can outlive the logic, hence the guard.
    options.saveNoteCall = [logicPtr](const ContentBean& note) {
        if (logicPtr) {
            (void)logicPtr->saveNoteWithTheme(note);
        }
    };
    // No lookup as on the book page is needed here, because an old composer under this tag was
    // removed above.
    notes::ContentBottomController& composer =
        attachComposer(session, *holder, kThemeDetailTag, std::move(options), _extras, _themeLinks.get());
    QPointer<controls::RouteNavigator> navigator(&themes);
    auto* page = new discovery::ui::ThemeDetailPage(logic, [navigator] {
        if (navigator) {
            navigator->pop();
        }
    });
    _themePage = page;
    // The false leaves pinning to the notes page's own rule and hides the long-note button.
    const DetailListParts parts =
        attachDetailList(_shell, page, *holder, logic, kThemeDetailTag, composer, false, _extras);
    page->setList(parts.list);
    page->setComposer(parts.composer);
    holder->setParent(page);
    listenForPastedPictures(page, parts.composer, composer, *holder, _extras.clipboardFiles);
    QPointer<discovery::ui::ThemeDetailPage> pagePtr(page);
    // Without an opener the page gets no edit action. The opener is copied, so the action keeps
    // the one that was set when the page was built.
    if (_editTheme) {
        ThemeEditorOpener open = _editTheme;
        page->setEditTheme([pagePtr, logicPtr, navigator, open] {
            if (!pagePtr || !logicPtr) {
                return;
            }
            // The theme is read at the click, so the editor starts from its current state and not
            // from the cover the page was built with. A result with status 0 closes the page; no
            // result, or another status, leaves it open.
            open(pagePtr, logicPtr->theme(), [navigator](const std::optional<ThemeCover>& result) {
                // A deleted theme's page goes; a saved one follows through the theme store.
                if (result && result->status == 0 && navigator) {
                    navigator->pop();
                }
            });
        });
    }
    // "导入笔记": the note picker over the server's search; the chosen notes join the theme.
    notes::SearchHelper* search = _search.get();
    page->setImportNote([pagePtr, logicPtr, search] {
        if (!pagePtr || !logicPtr) {
            return;
        }
        SendPointManager::sendPointActionType(PointActionType::discoveryThemeRecordImportNoteClick);
        discovery::NotePickerDeps pickerDeps;
        pickerDeps.search = [search](QString keyword, int number, int size) {
            return searchPage(search, std::move(keyword), number, size);
        };
        // The ids of the notes already in the theme are handed to the picker, read as it opens.
        // The chosen ids come back later, so the logic is checked once more before the import.
        discovery::ui::SelectNoteToAddTheme::show(pagePtr->window(), logicPtr->themeNoteIds(),
                                                  std::move(pickerDeps), [logicPtr](QStringList ids) {
                                                      if (logicPtr) {
                                                          (void)logicPtr->themeImportNote(std::move(ids));
                                                      }
                                                  });
    });
    // Last of all, when list, composer and actions are connected, so that what the start loads or
    // reports finds its receivers.
    logic.onInit();
    // The theme's controller stays registered after its page, until the next theme page.
    releaseWithPage(page, session, kThemeDetailTag);
    return page;
}

DiscoveryDetailPages::~DiscoveryDetailPages() = default;

// The logic alone proves nothing, as it stays registered after its page has closed. The composer
// does go with the page, so both must be present, and the unique id must match.
bool DiscoveryDetailPages::themePageOpen(const QString& uniqueId) const {
    PageControllerRegistry& registry = _shell.session().controllers();
    const auto* logic = registry.find<discovery::ThemeDetailLogic>();
    return logic && logic->theme().uniqueId == uniqueId &&
           registry.contains<notes::ContentBottomController>(kThemeDetailTag);
}

}  // namespace vorlen
