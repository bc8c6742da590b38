/*
 * Wires window-wide services and one page's own objects into the dependency structs and hosts that
 * the notes features take. Nothing here keeps state: pointers and callbacks are copied out of the
 * arguments, and the caller gets back a filled struct or a newly built object it owns. The structs
 * carry plain addresses of the services, stores and hosts, so those objects must outlive whatever
 * consumes the result. User data, picker results and the current page are wrapped in lambdas, so
 * they are looked up when a consumer asks, not while the page is being wired.
 */
#include "app/note_page_services.h"

#include <QPointer>

#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "controls/media/media_image_source.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/file_select_helper.h"
#include "notes/composer/composer_pickers.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/ui/note_list_view.h"
#include "shell/app_services.h"
#include "shell/main_page_controller.h"
#include "shell/page_controller_registry.h"

namespace vorlen {

notes::ContentBottomDeps pageComposerDeps(notes::ContentController* main,
                                          notes::KeyValueStoreAccess& keyValues, std::function<bool()> online,
                                          notes::PcmMp3Encoder* encoder, AppServices& services,
                                          const NotesPageExtras& extras) {
    notes::ContentBottomDeps deps;
    deps.mainVM = main;
    deps.store = &keyValues;
    deps.online = std::move(online);
    deps.pcmEncoder = encoder;
    deps.uploads = &services.uploads();
    deps.frames = extras.videoFrames;
    deps.previewWindowId = extras.previewWindowId;
    deps.fetchImage = extras.fetchImage;
    return deps;
}

// The extras are read while this runs and no reference to them is kept, so later changes to them
// don't reach the returned struct.
notes::ContentListDeps pageListDeps(notes::NoteListHost* host, AppServices& services,
                                    std::function<bool()> online, const NotesPageExtras& extras) {
    notes::ContentListDeps deps;
    deps.host = host;
    deps.api = &services.apiClient();
    deps.uploads = &services.uploads();
    deps.clock = &services.clock();
    deps.online = std::move(online);
    deps.safetyBox = extras.safetyBox;
    // The lambda can run long after this call, so it holds a QPointer, which turns null if the
    // image source is destroyed, where a raw pointer would dangle.
    deps.signUrl = [images = QPointer<controls::MediaImageSource>(extras.editorImages)](QString path) {
        return signStoragePath(images, std::move(path));
    };
    return deps;
}

// Takes `deps` by value and overwrites the fields set below; anything else the caller filled in
// passes through unchanged.
std::unique_ptr<notes::AppendRecordEntries> makeAppendRecordEntries(notes::AppendRecordDialogDeps deps,
                                                                    notes::ContentController* main,
                                                                    std::function<bool()> online,
                                                                    notes::KeyValueStoreAccess& keyValues,
                                                                    const NotesPageExtras& extras) {
    deps.append.mainVM = main;
    // Copied, not moved, because the edit half needs the same callback three lines down; a move
    // here could leave that one empty.
    deps.append.online = online;
    deps.append.frames = extras.videoFrames;
    deps.edit.mainVM = main;
    deps.edit.online = online;
    deps.edit.frames = extras.videoFrames;
    deps.pickMedia = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    deps.dictation = extras.dictation;
    deps.media = extras.editorMedia;
    deps.images = extras.editorImages;
    deps.tagInput.store = &keyValues;
    deps.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    // Captures nothing, so the suspended coroutine does not depend on the lambda object staying
    // alive. A pick that yields no value becomes an empty QString, which the receiver has to treat
    // as "no file".
    auto pickFile = []() -> QCoro::Task<QString> {
        const std::optional<QString> picked = co_await FileSelectHelper::onTapPickFile();
        co_return picked.value_or(QString());
    };
    return std::make_unique<notes::AppendRecordEntries>(std::move(deps), pickFile);
}

notes::EditContentArgs pageEditArgs(notes::KeyValueStoreAccess& keyValues, const NotesPageExtras& extras) {
    notes::EditContentArgs args;
    args.pickPictures = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    args.images = extras.editorImages;
    args.dictation = extras.dictation;
    args.tagInput.store = &keyValues;
    args.tagInput.userId = [] { return UserInfoManager::instance().getUserId(); };
    return args;
}

std::unique_ptr<notes::InlineEditHost> makeInlineEditHost(
    notes::ContentListController& operations, notes::ui::NoteListView& list, notes::EditContentDeps deps,
    notes::EditContentArgs args, const NotesPageExtras& extras, notes::PastedPictureTargets& pastes) {
    // The card rectangle is asked for by index on demand, so it follows the list's current layout.
    // Once the list is gone the callback answers with an empty QRect.
    QPointer<notes::ui::NoteListView> listPtr(&list);
    auto host = std::make_unique<notes::InlineEditHost>(
        &operations, list.viewport(),
        [listPtr](int index) { return listPtr ? listPtr->cardRect(index) : QRect(); }, std::move(deps),
        std::move(args));
    // The preview window and the player are asked for as a panel opens.
    host->setMediaHosts(extras.editorMedia);
    // The host is handed the address of the page's paste targets and does not own them through
    // this call, so the page must keep them alive as long as the host may use them.
    host->setPasteTargets(&pastes);
    return host;
}

sharing::ShareServices windowShareServices(AppServices& services, controls::MediaImageSource* images) {
    sharing::ShareServices share;
    share.card.blocks.images = images;
    share.card.blocks.downloads = &services.downloads();
    share.card.blocks.uploads = &services.uploads();
    share.card.avatarClient = &services.apiClient();
    share.link.store = &services.keyValueStore();
    share.link.client = &services.apiClient();
    share.link.config = &AppConfigManager::instance();
    // Read at each call, so a name changed after the wiring is still picked up.
    share.link.userName = [] { return UserInfoManager::instance().getUserName(); };
    share.page.store = &services.keyValueStore();
    share.page.client = &services.apiClient();
    return share;
}

// Fills in four callbacks of an existing struct and leaves its other fields alone, so a page can
// set its own before or after.
void givePagePickers(notes::ContentBottomViewDeps& deps, PageControllerRegistry& registry) {
    deps.userId = [] { return UserInfoManager::instance().getUserId(); };
    deps.pickMedia = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    deps.pickFile = [] { return notes::composer_pickers::pickOneFile(); };
    PageControllerRegistry* registryPtr = &registry;
    deps.mainPageIndex = [registryPtr] {
        // The controller is looked up on each call, so it may be registered after this wiring.
        // With none registered the answer is 0, the same as when page 0 shows; a controller at
        // index 2 gives 2.
        MainPageController* pages = registryPtr->find<MainPageController>();
        return pages ? pages->currentIndex() : 0;
    };
}

}  // namespace vorlen
