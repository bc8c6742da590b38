// The safety box's page of notes: its controller, its sealed composer, its list's operations and
// cards, the type sub-menu, the inline edit panel and Ctrl+V, built each time the box opens.
#include "app/safety_box_wiring.h"

#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "account/user_info_manager.h"
#include "app/discovery_page_wiring.h"
#include "app/note_page_services.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_wiring.h"
#include "controls/media/media_image_source.h"
#include "controls/ui/contact_us.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/notice_controls.h"
#include "controls/ui/route_navigator.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "detail/ui/note_detail_helper.h"
#include "discovery/discovery_page_controller.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/file_select_helper.h"
#include "long_note/long_note_window_manager.h"
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/ui/append_action_ports.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/composer_pickers.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/search/list_sub_menu_controller.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_list_view.h"
#include "notes/utils/note_clipboard.h"
#include "safety_box/box_note_decryption.h"
#include "safety_box/safety_box_controller.h"
#include "safety_box/safety_box_navigator_controller.h"
#include "safety_box/ui/safety_box_navigator_widget.h"
#include "safety_box/ui/safety_box_page.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "sharing/ui/share_action_ports.h"
#include "sharing/ui/share_helper.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/ui/app_shell.h"
#include "transfer/oss_token_manager.h"
#include "voice/pcm_file_mp3_encoder.h"

namespace vorlen {

namespace {

QString userId() {
    return UserInfoManager::instance().getUserId();
}

// Passed around as a function, not as a value, so the composer, the append entries and the banner
// each ask for the network state when they need it.
bool online() {
    return ConnectivityManager::getInstance().isConnected();
}

/// What a box card offers: its menus, header and picture menu, without the AI entries (a
/// sealed note's pictures never go to the AI services).
const QSet<QString>& boxOffers() {
    // Built once on first use. Membership alone decides what a card offers, and a new entry also
    // needs a handler: "edit" is taken by BoxCardOperations, "copyMarkdown" and "longNoteWindow"
    // by BoxActionPorts.
    static const QSet<QString> values{"moveOutSafetyBox", "copy",          "copyMarkdown", "append",
                                      "appendFile",       "edit",          "share",        "downOther",
                                      "fileReUpload",     "longNoteWindow"};
    return values;
}

/// What one shown box page owns besides its widgets and registered controllers.
class BoxPageHolder final : public QObject {
public:
    explicit BoxPageHolder(KeyValueStore& store) : keyValues(store) {}

    // Declared first and so destroyed last of the members, since the append entries and the inline
    // editor are built with a reference to it.
    notes::KeyValueStoreAccess keyValues;
    editor::CachedNoteDocuments documents{300};
    notes::ui::PlaceholderMediaBlocks placeholderMedia;
    // Stays null when the extras bring no media factory; the list then uses placeholderMedia.
    std::unique_ptr<notes::ui::CardMediaBlocks> media;
    std::unique_ptr<PcmFileMp3Encoder> encoder;
    // From here to sharePorts the members form a chain of raw pointers: sharePorts points to
    // appendPorts, which points to appendEntries and boxPorts. Keep the declaration order, because
    // members are destroyed in reverse and each link must go before what it points to.
    std::unique_ptr<notes::AppendRecordEntries> appendEntries;
    std::unique_ptr<notes::NoteActionPorts> boxPorts;
    std::unique_ptr<notes::AppendActionPorts> appendPorts;
    std::unique_ptr<sharing::ShareActionPorts> sharePorts;
    std::unique_ptr<detail::ui::NoteDetailHelper> detail;
    // cardOperations holds a reference to this object, so this one has to be declared first.
    std::unique_ptr<notes::cards::CardOperations> listCards;
    std::unique_ptr<notes::cards::CardOperations> cardOperations;
    std::unique_ptr<notes::ListSubMenuController> subMenu;
    std::unique_ptr<notes::ComposerDropPort> fileNotes;
    // Shared by the inline editor, which is built with it, and the paste listener, which delivers
    // a picture by the id of the note being edited.
    notes::PastedPictureTargets pastes;
    std::unique_ptr<notes::InlineEditHost> inlineEdit;
    // Empty until makeBoxPage has created the page. Callbacks made earlier read it when they run
    // and must cope with null.
    QPointer<QWidget> page;
};

/// The box list's own ports: "copyMarkdown" and a long note's window; the rest goes on.
class BoxActionPorts final : public notes::NoteActionPorts {
public:
    // Takes a lookup instead of a pointer, because the box controller lives in the registry and is
    // removed from there when the page goes.
    explicit BoxActionPorts(std::function<safety_box::SafetyBoxController*()> box) : _box(std::move(box)) {}

    // The result tells whether the action was taken here: true for "copyMarkdown", the box's own
    // answer for the three long-note and draft values, and false for another value or when no box
    // is found.
    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override {
        Q_UNUSED(args);
        if (value == QLatin1String("copyMarkdown")) {
            notes::NoteClipboard::copyMarkDownOperation(note);
            co_return true;
        }
        if (value == QLatin1String("longNoteWindow") || value == QLatin1String("editDraft") ||
            value == QLatin1String("editLongNote")) {
            if (safety_box::SafetyBoxController* box = _box()) {
                co_return box->editContent(note);
            }
        }
        co_return false;
    }

private:
    std::function<safety_box::SafetyBoxController*()> _box;
};

/// The box cards' actions: an edit goes to the box (drafts, the long-note window, the inline
/// panel); everything else to the list's operations.
class BoxCardOperations final : public notes::cards::CardOperations {
public:
    // The inner operations are held by reference and must outlive this object; BoxPageHolder's
    // member order sees to that.
    BoxCardOperations(notes::cards::CardOperations& inner,
                      std::function<safety_box::SafetyBoxController*()> box)
        : _inner(inner), _box(std::move(box)) {}

    // Sorts a card's action in three steps: an edit goes to the box, an action on an undecryptable
    // note ends in a warning, and the rest reaches the inner operations. For example "copy" on a
    // note that did not open only warns, while "fileReUpload" on the same note passes through.
    void contentOperation(const ContentBean& note, const QString& operation, int index) override {
        safety_box::SafetyBoxController* box = _box();
        // Tested before the undecryptable check, so editContent receives such notes too. Without a
        // box the edit does nothing; it is not handed to the inner operations.
        if (operation == QLatin1String("edit")) {
            if (box) {
                (void)box->editContent(note);
            }
            return;
        }
        // A note whose sealed content did not open is neither copied, shared, appended to nor moved.
        if (box && box->isUndecryptable(note) && operation != QLatin1String("fileReUpload")) {
            _inner.warn(safety_box::BoxNoteDecryption::kUndecryptableText);
            return;
        }
        _inner.contentOperation(note, operation, index);
    }
    void fileReUpload(const ContentBean& note) override { _inner.fileReUpload(note); }
    void openNote(const ContentBean& note) override { _inner.openNote(note); }
    void openAppendRecord(const ContentBean& parent, const ContentBean& record) override {
        _inner.openAppendRecord(parent, record);
    }
    void warn(const QString& text) override { _inner.warn(text); }
    void openUrl(const QString& url) override { _inner.openUrl(url); }

private:
    notes::cards::CardOperations& _inner;
    std::function<safety_box::SafetyBoxController*()> _box;
};

/// The box list's dropped files become the box composer's sealed file notes. A list drop
/// makes file notes only; the bar takes its own pictures.
class BoxFileNotes final : public notes::ComposerDropPort {
public:
    // The holder owns this port while the registry owns the composer, so the composer is held
    // weakly and a file dropped after its removal is ignored.
    explicit BoxFileNotes(notes::ContentBottomController& composer) : _composer(&composer) {}
    void handleFileSelect(const QString& path) override {
        if (_composer) {
            (void)_composer->handleFileSelect(path);
        }
    }
    Result<notes::PickedMedia> addMediaFiles(const QStringList& paths) override {
        Q_UNUSED(paths);
        // A failure, unlike an empty success, tells the caller that no media was taken.
        return Result<notes::PickedMedia>::failure(-1, QStringLiteral("list drops make file notes"));
    }
    void setPickedVideo(const QString& path) override { Q_UNUSED(path); }
    void rebuild() override {}

private:
    QPointer<notes::ContentBottomController> _composer;
};

/// The composer in its safety-box form, registered under "safetyBox": new notes go out sealed
/// and show in the box.
notes::ContentBottomController& attachBoxComposer(AppSession& session, BoxPageHolder& holder,
                                                  notes::SafetyBoxNoteList& boxList,
                                                  const NotesPageExtras& extras) {
    AppServices& services = session.services();
    // Must be created before the dependencies below, which take its raw pointer; the holder keeps
    // it alive for the composer.
    holder.encoder = std::make_unique<PcmFileMp3Encoder>(QDir::tempPath());
    notes::ContentBottomDeps deps =
        pageComposerDeps(session.controllers().find<notes::ContentController>(), holder.keyValues, online,
                         holder.encoder.get(), services, extras);
    deps.safetyBox = &boxList;
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    // The tag keeps this composer apart from another of the same type in the registry. The page's
    // teardown finds it again by the same tag.
    auto& composer = session.controllers().put(
        std::make_unique<notes::ContentBottomController>(std::move(deps), std::move(options)), kSafetyBoxTag);
    composer.onInit();
    composer.setMediaHosts(extras.editorMedia);
    return composer;
}

/// The box cards' operations, registered under "safetyBox" with the box as their host: the
/// list's own, then "copyMarkdown" and long notes, the append records, the share dialog, and a
/// tap's detail.
notes::ContentListController& attachBoxOperations(AppShell& shell, BoxPageHolder& holder,
                                                  safety_box::SafetyBoxController& box,
                                                  notes::ContentBottomController& composer,
                                                  const NotesPageExtras& extras) {
    // The ports are built from the inside out, since each constructor needs the next link: box
    // ports, append ports, share ports, then the list controller that calls the outermost one. The
    // card operations come last because they wrap that controller.
    AppSession& session = shell.session();
    AppServices& services = session.services();
    PageControllerRegistry& registry = session.controllers();
    PageControllerRegistry* registryPtr = &registry;
    // Asks the registry on each call, so the ports and cards see null, not a stale pointer, once
    // the box has been removed. The pointer to the registry is copied into the closure and does
    // not depend on this function's locals.
    const auto findBox = [registryPtr] { return registryPtr->find<safety_box::SafetyBoxController>(); };
    holder.boxPorts = std::make_unique<BoxActionPorts>(findBox);

    notes::AppendRecordDialogDeps append;
    // Adding a record and editing one are separate paths, and each has to be told about the box.
    append.append.safetyBox = &box;
    append.edit.safetyBox = &box;
    holder.appendEntries = makeAppendRecordEntries(
        std::move(append), registry.find<notes::ContentController>(), online, holder.keyValues, extras);
    QPointer<BoxPageHolder> holderPtr(&holder);
    // The page does not exist yet at this point, so it is read from the holder on each call. A
    // null holder or page gives a null widget.
    const auto pageOf = [holderPtr]() -> QWidget* { return holderPtr ? holderPtr->page.data() : nullptr; };
    holder.appendPorts =
        std::make_unique<notes::AppendActionPorts>(holder.appendEntries.get(), pageOf, holder.boxPorts.get());
    holder.sharePorts = std::make_unique<sharing::ShareActionPorts>(
        windowShareServices(services, extras.editorImages), pageOf, holder.appendPorts.get());

    notes::ContentListDeps listDeps = pageListDeps(&box, services, online, extras);
    // The outermost link of the chain; actions enter here and pass on towards the box ports.
    listDeps.actions = holder.sharePorts.get();
    auto& operations =
        registry.put(std::make_unique<notes::ContentListController>(std::move(listDeps)), kSafetyBoxTag);

    holder.detail = makeNoteDetailHelper(session, extras.editorMedia, nullptr, extras.editorImages);
    // This closure is older than the page and may outlive the holder, so both are checked on each
    // tap; a tap without a page opens nothing.
    const auto openDetail = [holderPtr](const ContentBean& note) {
        if (holderPtr && holderPtr->detail && holderPtr->page) {
            holderPtr->detail->onClickCard(holderPtr->page, note);
        }
    };
    holder.listCards = notes::cards::makeCardOperations(
        operations, &composer, openDetail, [holderPtr](const ContentBean& parent, const ContentBean& record) {
            if (holderPtr && holderPtr->detail && holderPtr->page) {
                holderPtr->detail->onClickCard(holderPtr->page, parent, false, record);
            }
        });
    // The cards get this wrapper and not listCards itself; otherwise an edit would bypass the box
    // and the undecryptable check would not run.
    holder.cardOperations = std::make_unique<BoxCardOperations>(*holder.listCards, findBox);
    return operations;
}

/// The type sub-menu of the box: the box's types with its counts; the chosen type again clears it.
QWidget* attachBoxSubMenu(BoxPageHolder& holder, safety_box::SafetyBoxController& box,
                          AppServices& services) {
    // The menu belongs to the holder and the box to the registry, so neither keeps the other
    // alive. Each callback below checks the weak pointer first: without a box a count is 0 and no
    // type is selected.
    QPointer<safety_box::SafetyBoxController> boxPtr(&box);
    notes::ListSubMenuDeps deps;
    deps.pageType = kSafetyBoxTag;
    deps.onTypeSelected = [boxPtr](notes::ChipType chip) {
        if (boxPtr) {
            boxPtr->onSubMenuSelected(chip);
        }
    };
    deps.countOf = [boxPtr](notes::ChipType chip) -> qint64 {
        return boxPtr ? boxPtr->menuCountGetter(chip) : 0;
    };
    deps.selectedTypeOf = [boxPtr]() -> notes::ChipType {
        return boxPtr ? boxPtr->selectedSubMenu() : std::nullopt;
    };
    deps.onExpandChanged = [boxPtr](bool expanded) {
        if (boxPtr) {
            boxPtr->onSubMenuExpandChanged(expanded);
        }
    };
    deps.clock = &services.clock();
    holder.subMenu = std::make_unique<notes::ListSubMenuController>(std::move(deps));
    notes::ListSubMenuController* menu = holder.subMenu.get();
    QObject::connect(&box, &safety_box::SafetyBoxController::subMenuCountsChanged, menu,
                     &notes::ListSubMenuController::countsChanged);
    // A new selection goes through countsChanged as well, since the menu reads both the counts and
    // the selection through the callbacks above.
    QObject::connect(&box, &safety_box::SafetyBoxController::selectedSubMenuChanged, menu,
                     &notes::ListSubMenuController::countsChanged);
    // Created without a parent; makeBoxPage hands it to the page, while the menu it shows stays
    // with the holder.
    auto* view = new notes::ListSubMenuView(*menu);
    view->setObjectName(QStringLiteral("safetyBoxSubMenu"));
    return view;
}

/// The composer's bar tagged "safetyBox": its long-note button opens a box note's window.
notes::ContentBottom* attachBoxComposerBar(PageControllerRegistry& registry, BoxPageHolder& holder,
                                           notes::ContentBottomController& composer,
                                           const NotesPageExtras& extras) {
    notes::ContentBottomViewDeps viewDeps;
    viewDeps.store = &holder.keyValues;
    // Without an AppService the two key settings are left at their defaults.
    if (AppService* appService = registry.find<AppService>()) {
        viewDeps.sendKey = &appService->keyBoardSendDataType();
        viewDeps.lineKey = &appService->keyBoardLineType();
    }
    QPointer<BoxPageHolder> holderPtr(&holder);
    // The bar is built before the page, so there is no height to report until holder.page is set.
    // Afterwards it is the height of the top-level window around the page, asked afresh each time.
    viewDeps.screenHeight = [holderPtr]() -> std::optional<int> {
        if (!holderPtr || !holderPtr->page || !holderPtr->page->window()) {
            return std::nullopt;
        }
        return holderPtr->page->window()->height();
    };
    givePagePickers(viewDeps, registry);
    notes::ContentBottomArgs args;
    args.controllerTag = kSafetyBoxTag;
    // The button is shown only when there is something to open. Its callback passes no note, in
    // contrast to boxControllerDeps, which passes the card's note; both give true as the second
    // argument.
    args.showLongNoteButton = bool(extras.openLongNote);
    if (args.showLongNoteButton) {
        viewDeps.openLongNote = [open = extras.openLongNote](bool) { open(std::nullopt, true); };
    }
    auto* bar = new notes::ContentBottom(&composer, std::move(viewDeps), args);
    bar->setObjectName(QStringLiteral("safetyBoxComposer"));
    return bar;
}

/// The inline edit panel over the box card being edited; its saves go out sealed.
void attachBoxInlineEdit(BoxPageHolder& holder, notes::ContentListController& operations,
                         notes::ui::NoteListView& list, notes::SafetyBoxNoteList& boxList,
                         const NotesPageExtras& extras) {
    // Needs the finished list view, so it runs after makeBoxPage. Until then holder.inlineEdit is
    // null, which the paste listener checks for.
    notes::EditContentDeps editDeps;
    editDeps.safetyBox = &boxList;
    editDeps.online = online;
    editDeps.frames = extras.videoFrames;
    holder.inlineEdit = makeInlineEditHost(operations, list, std::move(editDeps),
                                           pageEditArgs(holder.keyValues, extras), extras, holder.pastes);
}

/// Ctrl+V on the box page: the focused composer, else the focused inline panel, else the
/// composer.
void listenForBoxPastes(QWidget* page, notes::ContentBottom* bar, notes::ContentBottomController& composer,
                        BoxPageHolder& holder, controls::ClipboardFileSource* files) {
    controls::ClipboardImagePaster::Deps deps = pastedPictureDeps(files);
    QPointer<notes::ContentBottom> barPtr(bar);
    QPointer<notes::ContentBottomController> composerPtr(&composer);
    QPointer<BoxPageHolder> holderPtr(&holder);
    new controls::CustomKeyboardListener(
        page, std::move(deps), [barPtr, composerPtr, holderPtr](const QString& path, QWidget* focusAtPress) {
            // An empty path or a removed composer ends the paste here, even if the inline panel
            // has the focus.
            if (path.isEmpty() || !composerPtr) {
                return;
            }
            // Uses the widget that had the focus when the keys were pressed. isAncestorOf is false
            // for a widget and itself, so the area is compared separately; with no focus the
            // answer is false.
            const auto inside = [focusAtPress](QWidget* area) {
                return area && focusAtPress && (focusAtPress == area || area->isAncestorOf(focusAtPress));
            };
            if (barPtr && inside(barPtr->editorView())) {
                composerPtr->mediaController().addMediaFiles(QStringList{path});
                return;
            }
            if (holderPtr && holderPtr->inlineEdit && holderPtr->inlineEdit->panel() &&
                inside(holderPtr->inlineEdit->panel())) {
                // A picture counts as delivered only if a note is being edited and pastes accepts
                // it. If note "n1" is open and deliver returns true, the paste ends here; with an
                // empty id or a refusal it falls through to the composer.
                const QString editing = holderPtr->inlineEdit->editingId();
                if (!editing.isEmpty() && holderPtr->pastes.deliver(editing, path)) {
                    return;
                }
            }
            // Reached when the focus is elsewhere, for instance on the list, or when the inline
            // panel did not take the picture.
            composerPtr->mediaController().addMediaFiles(QStringList{path});
        });
}

/// The box's controller: the box's requests, the store and clock, the list order, the box list's
/// inline flag, the way back to the password page, the notes page's reload and the long-note
/// window.
safety_box::SafetyBoxControllerDeps boxControllerDeps(AppShell& shell, safety_box::SafetyBoxApis& apis,
                                                      int refreshDelayMs, safety_box::BoxNavigator& navigator,
                                                      QPointer<long_note::LongNoteWindowManager> longNotes,
                                                      ObservableValue<ListType>* order,
                                                      const NotesPageExtras& extras) {
    AppServices& services = shell.session().services();
    PageControllerRegistry* registryPtr = &shell.session().controllers();
    safety_box::SafetyBoxControllerDeps deps;
    deps.apis = &apis;
    deps.api = &services.apiClient();
    deps.store = &services.keyValueStore();
    deps.clock = &services.clock();
    // The function itself is passed, so the controller asks for the user on each use.
    deps.userId = userId;
    deps.online = online;
    deps.refreshDelayMs = refreshDelayMs;
    // Without an order object the box falls back to normalTimeDesc, as boxListDeps does for the
    // cards.
    deps.listOrder = [order] { return order ? order->value() : ListType::normalTimeDesc; };
    // The inline flag is the box list's own.
    const auto boxList = [registryPtr] {
        // Looked up on each call because the box controller is registered first, and its list
        // controller only later in attachBoxOperations.
        return registryPtr->find<notes::ContentListController>(kSafetyBoxTag);
    };
    deps.listController = boxList;
    // With no list registered the answer is false, and the setter below does nothing.
    deps.isInlineEditing = [boxList] { return boxList() && boxList()->globalEditing(); };
    deps.setInlineEditing = [boxList](bool on) {
        if (notes::ContentListController* list = boxList()) {
            list->setGlobalEditing(on);
        }
    };
    deps.mainPage = [registryPtr] { return registryPtr->find<notes::ContentController>(); };
    safety_box::BoxNavigator* nav = &navigator;
    // The navigator interface is cast to QObject to get a weak guard for the raw pointer. If the
    // implementation is not a QObject, alive is null and backToPassword does nothing.
    QPointer<QObject> alive(dynamic_cast<QObject*>(nav));
    deps.backToPassword = [nav, alive] {
        if (alive) {
            // The zero timer waits until control is back in the event loop, so the box controller
            // that asked for this is off the stack when its page is replaced. The guard is the
            // timer's context and is tested again before the call.
            QTimer::singleShot(0, alive, [nav, alive] {
                if (alive) {
                    nav->replaceTop(safety_box::kPwdRoute);
                }
            });
        }
    };
    AppShell* shellPtr = &shell;
    deps.reloadNotesPage = [shellPtr] {
        if (auto* notesPage = shellPtr->session().controllers().find<notes::ContentController>()) {
            notesPage->initPageData(true);
        }
    };
    // A long-note manager that no longer exists counts as a closed window.
    deps.longNoteOpen = [longNotes] { return longNotes && longNotes->isOpen(); };
    deps.raiseLongNote = [longNotes] {
        if (longNotes) {
            longNotes->showWindow();
        }
    };
    // The function is copied out of the extras, so the closure does not depend on the reference
    // passed in; an empty function makes the call do nothing.
    deps.openLongNote = [open = extras.openLongNote](const ContentBean& note) {
        if (open) {
            open(note, true);
        }
    };
    return deps;
}

/// The box list's cards: its documents, media blocks, order and offered entries; files dropped while
/// the discovery page is shown become sealed file notes of the box.
notes::ui::NoteListViewDeps boxListDeps(BoxPageHolder* holder, safety_box::SafetyBoxController& box,
                                        notes::ContentListController& operations, AppServices& services,
                                        PageControllerRegistry* registryPtr, ObservableValue<ListType>* order,
                                        const NotesPageExtras& extras) {
    notes::ui::NoteListViewDeps list;
    list.clock = &services.clock();
    list.documents = &holder->documents;
    list.operations = holder->cardOperations.get();
    list.listOperations = &operations;
    QPointer<safety_box::SafetyBoxController> boxPtr(&box);
    if (extras.mediaBlocks) {
        CardMediaPageHosts pageHosts;
        // The second argument is dropped and 0 is passed to the box in its place.
        pageHosts.playVoice = [boxPtr](const ContentBean& note, qint64) {
            if (boxPtr) {
                boxPtr->onCardPlayVoice(note, 0);
            }
        };
        holder->media = extras.mediaBlocks(pageHosts);
    }
    // Has to follow the block above, which may fill holder->media. Either choice is owned by the
    // holder, so the raw pointer lives as long as the holder does.
    list.media = holder->media ? holder->media.get() : &holder->placeholderMedia;
    list.listOrder = [order] { return order ? order->value() : ListType::normalTimeDesc; };
    list.offers = [](const QString& value) { return boxOffers().contains(value); };
    list.client = &services.apiClient();
    list.store = &services.noteStore();
    // Read once, when the page is built, whereas the box controller asks for the user each time.
    list.userId = UserInfoManager::instance().getUserId();
    // Drops while the discovery page is shown: each file becomes a sealed file note of the box.
    QPointer<BoxPageHolder> holderPtr(holder);
    list.dropFiles = [holderPtr, registryPtr](const QStringList& paths) {
        MainPageController* pages = registryPtr->find<MainPageController>();
        // Index 1 is the discovery page. With index 0 the drop is ignored; with index 1, or with
        // no page controller at all, it goes on.
        if (!holderPtr || (pages && pages->currentIndex() != 1)) {
            return;
        }
        notes::DropDeps drop;
        // No notes page is offered as a target; the files go to the box composer port set on the
        // next line.
        drop.page = [] { return nullptr; };
        drop.safetyBoxComposer = holderPtr->fileNotes.get();
        // Selecting the chosen type a second time clears it, so the filter is removed by passing
        // the current selection back. With nothing selected the call is skipped.
        drop.clearSafetyBoxFilter = [registryPtr] {
            auto* box = registryPtr->find<safety_box::SafetyBoxController>();
            if (box && box->selectedSubMenu()) {
                box->onSubMenuSelected(box->selectedSubMenu());
            }
        };
        notes::DropFileHelper::contentListDragDone(paths, true, drop);
    };
    return list;
}

/// The box page over its list: the type sub-menu, the offline banner that follows the network and
/// the sealed composer; the list takes dropped files only while the discovery page is shown.
safety_box::ui::SafetyBoxPage* makeBoxPage(BoxPageHolder* holder, safety_box::SafetyBoxController& box,
                                           notes::ContentBottomController& composer,
                                           notes::ui::NoteListViewDeps list, AppServices& services,
                                           PageControllerRegistry& registry, const NotesPageExtras& extras) {
    safety_box::ui::SafetyBoxPageParts parts;
    parts.subMenu = attachBoxSubMenu(*holder, box, services);
    parts.banner = new controls::NoNetWorkWidget();
    parts.banner->setObjectName(QStringLiteral("safetyBoxOffline"));
    parts.online = online;
    parts.composer = attachBoxComposerBar(registry, *holder, composer, extras);
    auto* page = new safety_box::ui::SafetyBoxPage(box, std::move(list), std::move(parts));
    // Until this line nobody owns the holder; from here on the page deletes it, and with it the
    // ports, menu and caches that the page's parts point to.
    holder->setParent(page);
    QPointer<safety_box::ui::SafetyBoxPage> pagePtr(page);
    // The signal's value is not needed, since the page was given online to ask for the state
    // itself. The page is the context, so the connection ends with it.
    QObject::connect(&ConnectivityManager::getInstance(), &ConnectivityManager::connectedChanged, page,
                     [pagePtr] {
                         if (pagePtr) {
                             pagePtr->updateBanner();
                         }
                     });
    // From now on the callbacks made earlier, such as those for details, dialogs and window
    // height, find a page.
    holder->page = page;
    // The list takes dropped files only while the discovery page is shown.
    if (auto* pages = registry.find<MainPageController>()) {
        notes::ui::NoteListView* view = page->list();
        // The signal reports later changes only, so the starting state is set by hand. The drop
        // handler in boxListDeps tests the page index again for itself.
        view->setDropTarget(pages->currentIndex() == 1);
        QObject::connect(pages, &MainPageController::currentIndexChanged, view,
                         [view](int index) { view->setDropTarget(index == 1); });
    }
    return page;
}

/// A change of the home list's order lists the box again while its page shows.
void followListOrder(QWidget* page, QObject* context, safety_box::SafetyBoxController& box,
                     ObservableValue<ListType>* order) {
    QPointer<safety_box::SafetyBoxController> boxPtr(&box);
    if (order) {
        // The box is held weakly because the order object belongs to the application's styles and
        // can change when this box is gone.
        const auto listener = order->addListener([boxPtr](const ListType&) {
            if (boxPtr) {
                boxPtr->onRefresh();
            }
        });
        // The listener is not bound to a QObject's life, so it is taken off by hand when the page
        // dies. The order object therefore has to outlive the page. With a null order there is
        // nothing to add or remove.
        QObject::connect(page, &QObject::destroyed, context,
                         [order, listener] { order->removeListener(listener); });
    }
}

}  // namespace

// Assembles the box page and returns it to the caller. The order of calls matters: the controllers
// come first, then the page over them, then the inline editor and paste listener that need the
// page's widgets, and the box's own start comes last.
QWidget* SafetyBoxServices::buildBoxList(safety_box::BoxNavigator& navigator) {
    AppSession& session = _shell.session();
    AppServices& services = session.services();
    PageControllerRegistry& registry = session.controllers();
    _dropKeyPending = false;
    // Has no parent yet; makeBoxPage gives it to the page. Pointers to its members are handed out
    // before that, so it must stay at one address.
    auto* holder = new BoxPageHolder(services.keyValueStore());
    AppStyles* styles = registry.find<AppStyles>();
    // Null when no styles are registered; the order then defaults to normalTimeDesc and
    // followListOrder does nothing.
    ObservableValue<ListType>* order = styles ? &styles->homeListType() : nullptr;
    // In order: the box, its composer, its list operations.
    auto& box = registry.put(std::make_unique<safety_box::SafetyBoxController>(
        boxControllerDeps(_shell, _apis, _refreshDelayMs, navigator, _longNotes, order, _extras)));
    // This service is itself the note list that the sealed composer, and later the inline editor,
    // report to.
    notes::ContentBottomController& composer = attachBoxComposer(session, *holder, *this, _extras);
    notes::ContentListController& operations = attachBoxOperations(_shell, *holder, box, composer, _extras);
    holder->fileNotes = std::make_unique<BoxFileNotes>(composer);
    // boxListDeps is evaluated before makeBoxPage runs and copies the raw cardOperations pointer,
    // so attachBoxOperations must already have filled it.
    safety_box::ui::SafetyBoxPage* page = makeBoxPage(
        holder, box, composer, boxListDeps(holder, box, operations, services, &registry, order, _extras),
        services, registry, _extras);
    attachBoxInlineEdit(*holder, operations, *page->list(), *this, _extras);
    // If the cast fails, the listener gets a null bar: the focus test for the composer then does
    // not match, but the final fallback still sends the picture to the composer.
    listenForBoxPastes(page, qobject_cast<notes::ContentBottom*>(page->composer()), composer, *holder,
                       _extras.clipboardFiles);
    AppShell* shell = &_shell;
    followListOrder(page, shell, box, order);
    QPointer<safety_box::SafetyBoxController> boxPtr(&box);
    QPointer<SafetyBoxServices> self(this);
    QPointer<AppSession> sessionPtr(&session);
    // The shell is the context because the page is the object being destroyed. Session, box and
    // service are held weakly, since any of them may already be gone when the application closes.
    QObject::connect(page, &QObject::destroyed, shell, [sessionPtr, boxPtr, self] {
        // Locking drops the page and with it the only holder of the decrypted notes.
        if (sessionPtr) {
            PageControllerRegistry& controllers = sessionPtr->controllers();
            // The list operations go first because they were given the box as their host.
            controllers.remove<notes::ContentListController>(kSafetyBoxTag);
            // The removal goes by type, not by pointer, so this first makes sure that the box
            // built for this page still exists.
            if (boxPtr) {
                controllers.removeType<safety_box::SafetyBoxController>();
            }
            if (auto* bottom = controllers.find<notes::ContentBottomController>(kSafetyBoxTag)) {
                // Must come before the removal, after which the pointer is no longer valid.
                bottom->onClose();
                controllers.remove<notes::ContentBottomController>(kSafetyBoxTag);
            }
        }
        // Stands outside the session check, so the key is dealt with even if the session is
        // already gone, and comes after the removals so that the controllers are released first.
        if (self) {
            self->dropKeyWhenIdle();
        }
    });
    // Runs last, when the page, sub-menu, order listener and teardown are all connected, so
    // whatever the box signals while starting finds its receivers in place.
    box.onInit();
    return page;
}

}  // namespace vorlen
