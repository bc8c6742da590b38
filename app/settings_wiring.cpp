/*
 * Gives the shell the factories of its setting and recycle pages and connects those pages to the
 * rest of the app. The factories share one copy of the extras and run later, when the shell asks
 * for a page. What a page needs is passed mostly as closures that look up their target when called
 * and check a weak pointer to the session first. The import service, the export controller, the
 * hot words and the recycle lists live in the session's controller registry, while a setting
 * page's own controllers sit in a holder that is deleted with the page.
 */
#include "app/settings_wiring.h"

#include <QPointer>

#include <memory>

#include "account/sign_out.h"
#include "account/ui/user_agreement.h"
#include "account/user_avatar.h"
#include "account/user_info_manager.h"
#include "app/safety_box_wiring.h"
#include "controls/ui/route_navigator.h"
#include "db/import_helper.h"
#include "db/recycle_bin_queries.h"
#include "export/export_note_controller.h"
#include "export/ui/export_note_page.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/time_util.h"
#include "foundation/remote_log/user_action_manager.h"
#include "models/current_user_provider.h"
#include "notes/content_controller.h"
#include "notes/operations/batch_operations.h"
#include "settings/avatar_upload.h"
#include "settings/feat_logic.h"
#include "settings/import_controller.h"
#include "settings/recycle_content_controller.h"
#include "settings/setting_page_controller.h"
#include "settings/tell_us_logic.h"
#include "settings/ui/import_page.h"
#include "settings/ui/recycle_list_view.h"
#include "settings/ui/recycle_page.h"
#include "settings/ui/setting_page.h"
#include "settings/voice_thesaurus_logic.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/app_shell.h"
#include "transfer/oss_token_manager.h"
#include "transfer/upload_manager.h"

namespace vorlen {

namespace {

// A plain function, so it can be handed to several deps as their online check; the connection is
// asked for on every call.
bool online() {
    return ConnectivityManager::getInstance().isConnected();
}

/// What one settings page owns besides its widgets; deleted with the page.
class SettingsPageHolder final : public QObject {
public:
    // AppService must be registered in the session before a setting page is built, as its two
    // keyboard notifiers are taken from it here. The deps are moved into the controller and can't
    // be used by the caller afterwards.
    SettingsPageHolder(AppSession& session, SettingPageDeps deps)
        : controller(std::move(deps)),
          feat(session.services().keyValueStore(),
               session.controllers().find<AppService>()->keyBoardSendDataType(),
               session.controllers().find<AppService>()->keyBoardLineType(), AppGlobals::textScaleNotifier()),
          tellUs(session.services().apiClient(), AppGlobals::instance().osVersion, AppGlobals::appVersion()) {
    }

    SettingPageController controller;
    FeatLogic feat;
    TellUsLogic tellUs;
};

// The suffix is joined without a space and only in the dev environment; elsewhere the bare version
// is shown.
QString versionText() {
    QString text = AppGlobals::appVersion();
    if (Environment::instance().current() == AppEnvironment::dev) {
        text += QStringLiteral("(dev)");
    }
    return text;
}

QString aboutUsUrl() {
    QString host = Environment::instance().threeWebHost();
    // Cuts one trailing slash, so a host set with or without it gives the same address with a
    // single slash before aboutUs. A host ending in two would keep one of them.
    if (host.endsWith(u'/')) {
        host.chop(1);
    }
    return host + QStringLiteral("/aboutUs");
}

settings::ui::UserAvatarDeps avatarDeps(AppServices& services) {
    settings::ui::UserAvatarDeps deps;
    deps.online = online;
    deps.pickImage = []() -> QCoro::Task<std::optional<QString>> {
        auto picking =
            FileSelectHelper::onTapPickFromGallery({QStringLiteral("png"), QStringLiteral("jpg")}, false);
        const std::optional<QStringList> picked = co_await std::move(picking);
        // A cancelled choice and an empty list both become nullopt, so the page has one case to
        // handle. Of several files only the first is used.
        if (!picked || picked->isEmpty()) {
            co_return std::nullopt;
        }
        co_return picked->first();
    };
    deps.upload = [](QString path) { return uploadAvatar(std::move(path)); };
    // The loader keeps the plain pointer, so the session's API client must outlive the page that
    // holds these deps.
    DioManager* client = &services.apiClient();
    deps.loadAvatar = [client]() -> QCoro::Task<QImage> {
        // The avatar lives as long as this load: the rail's and this page's share the cache.
        auto avatar = std::make_shared<UserAvatar>(UserAvatar::Deps{nullptr, client, {}});
        auto loading = avatar->load();
        const UserAvatar::Loaded loaded = co_await std::move(loading);
        co_return loaded.image;
    };
    return deps;
}

// Finds the session's one import service or makes it. Each import page has a controller of its
// own, but the tasks are kept here, so they outlast a page and the sign-in page can clear the same
// list.
ImportService& importServiceOf(AppSession& session) {
    if (auto* found = session.controllers().find<ImportService>()) {
        return *found;
    }
    return session.controllers().put(std::make_unique<ImportService>());
}

/// The import page with a controller of its own; the uploads' completion uses the same services.
QWidget* buildImportPage(AppSession& session, std::function<void()> back) {
    // The log is a table name only; the uploads' completion may outlive every page.
    static db::ImportHelper log;
    ImportDeps deps;
    deps.client = &session.services().apiClient();
    deps.uploads = &UploadManager::instance();
    deps.log = &log;
    deps.service = &importServiceOf(session);
    deps.userId = [] { return UserInfoManager::instance().getId(); };
    deps.nameSpace = [] { return UserInfoManager::instance().getNameSpace(); };
    // Worked out on every call, so after a change of account the files go to the folder of the
    // user signed in then.
    deps.fileFolder = [] {
        return DataPaths::mediaRoot(CurrentUserProvider::currentUserId()) + QStringLiteral("/file");
    };
    deps.pickZip = [] { return FileSelectHelper::onTapPickFromGallery({QStringLiteral("zip")}, false); };
    // The page takes over the controller, so a second opening starts with a fresh one; only the
    // log and the service are shared between openings.
    return new settings::ui::ImportPage(std::make_unique<ImportController>(std::move(deps)),
                                        &UploadManager::instance(), std::move(back));
}

/// The export of all notes: the window's registered controller (made the first time) and its page.
QWidget* buildExportNotePage(AppSession& session, std::function<void()> back) {
    // The controller belongs to the registry and not to the page, so its state is still there when
    // the page is closed and opened again. The user id and the media folder are read on each call,
    // so a reused controller doesn't keep those of the first opening.
    auto* controller = session.controllers().find<exporting::ExportNoteController>();
    if (!controller) {
        exporting::ExportNoteDeps deps;
        deps.client = &session.services().apiClient();
        deps.userId = [] { return UserInfoManager::instance().getUserId(); };
        deps.mediaFolder = [] { return DataPaths::mediaRoot(UserInfoManager::instance().getUserId()); };
        controller =
            &session.controllers().put(std::make_unique<exporting::ExportNoteController>(std::move(deps)));
    }
    return new exporting::ui::ExportNotePage(controller, std::move(back));
}

// The order matters: the holder is made first because the view needs pointers into it, then the
// page is built, then it becomes the holder's parent, and only then does the controller start.
QWidget* buildSettingPage(AppShell& shell, const SettingsExtras& extras, QWidget* parent) {
    AppSession& session = shell.session();
    AppServices& services = session.services();
    SettingPageDeps deps;
    deps.socket = &services.syncSocket();
    deps.store = &services.keyValueStore();
    deps.users = &UserInfoManager::instance();
    deps.config = &UserConfigManager::instance();
    deps.bus = &EventBus::instance();
    deps.recording = extras.recordingActive;
    deps.closeLongNotes = extras.closeLongNotes;
    QPointer<AppSession> sessionPtr(&session);
    deps.exitLogin = [sessionPtr] {
        if (sessionPtr) {
            // A QCoro task starts running when it is called and goes on after its handle is
            // destroyed, so the sign-out completes without being awaited. This lets it outlive the
            // page that asked for it.
            QCoro::Task<> leaving = sessionPtr->signOut().exitLogin();
            Q_UNUSED(leaving);
        }
    };
    auto* holder = new SettingsPageHolder(session, std::move(deps));

    settings::ui::SettingPageViewDeps view;
    view.controller = &holder->controller;
    view.feat = &holder->feat;
    view.tellUs = &holder->tellUs;
    view.client = &services.apiClient();
    AppShell* shellPtr = &shell;
    // Asked for live, unlike the version text, which is fixed when the page is built. A forced
    // update counts as announced even if no new version is flagged; with no checker the answer is
    // false.
    view.updateAnnounced = [shellPtr] {
        VersionChecker* versions = shellPtr->versions();
        return versions && (versions->hasNewVersion() || versions->isForceUpdate());
    };
    view.avatar = avatarDeps(services);
    view.versionText = versionText();
    view.checkVersion = [shellPtr] {
        if (VersionChecker* versions = shellPtr->versions()) {
            QCoro::Task<> checking = versions->getSysVersionInfo(true, true);
            Q_UNUSED(checking);
        }
    };
    view.openUrl = [shellPtr](const QString& url) {
        UserAgreement::openUrl(url, [shellPtr](const QUrl& parsed) { return shellPtr->openUrl(parsed); });
    };
    view.aboutUsUrl = aboutUsUrl();
    view.agreementUrl = UserAgreement::agreementUrl();
    view.privacyUrl = UserAgreement::privacyUrl();
    // The extras may come without a safety box, and the box may go before the page does; in both
    // cases the settings' navigator simply gets no box routes.
    QPointer<SafetyBoxServices> box(extras.safetyBox);
    view.installRoutes = [box](controls::RouteNavigator& navigator) {
        if (box) {
            box->installSettingsRoutes(navigator);
        }
    };
    view.importPage = [sessionPtr](std::function<void()> back) -> QWidget* {
        return sessionPtr ? buildImportPage(*sessionPtr, std::move(back)) : nullptr;
    };
    view.exportPage = [sessionPtr](std::function<void()> back) -> QWidget* {
        return sessionPtr ? buildExportNotePage(*sessionPtr, std::move(back)) : nullptr;
    };
    // Makes the hot words on the first request. After releaseHotWords has removed them from the
    // registry the old pointer must not be used, and the next request builds and initialises a new
    // instance.
    view.hotWords = [sessionPtr]() -> VoiceThesaurusLogic* {
        return sessionPtr ? &hotWordsOf(*sessionPtr) : nullptr;
    };
    view.releaseHotWords = [sessionPtr] {
        if (sessionPtr) {
            sessionPtr->controllers().remove<VoiceThesaurusLogic>({});
        }
    };
    view.safetyBoxClicked = [] {
        SendPointManager::sendPointActionType(PointActionType::clickSafetyBoxSetting);
    };
    auto* page = new settings::ui::SettingPage(std::move(view), parent);
    // Ties the holder's life to the page, whose view has plain pointers to the three controllers
    // inside it. Until this line nothing owns the holder.
    holder->setParent(page);
    // Runs last, so that the page already exists when the controller begins to load and report its
    // state.
    holder->controller.onInit();
    return page;
}

/// The notes page's batch archive change for the archive list: the note leaves it on success.
std::function<void(const QStringList&, std::function<void(bool)>)> cancelArchive(AppSession& session,
                                                                                 QObject* owner) {
    notes::BatchDeps deps;
    QPointer<AppSession> sessionPtr(&session);
    // Looked up for each operation, since the notes page's controller may be registered or removed
    // after this list was made; null means there is none at the moment.
    deps.page = [sessionPtr]() -> notes::ContentController* {
        return sessionPtr ? sessionPtr->controllers().find<notes::ContentController>() : nullptr;
    };
    deps.socket = &session.services().syncSocket();
    deps.online = online;
    // Owned by the list's body and not by the returned function, which may be kept longer. Once
    // the body is gone a call does nothing, and done is not called either.
    auto* batch = new notes::BatchOperations(std::move(deps), owner);
    QPointer<notes::BatchOperations> guard(batch);
    return [guard](const QStringList& ids, std::function<void(bool)> done) {
        if (guard) {
            guard->batchSelectArchive(NoteArchiveStatus::NOT_ARCHIVE, ids, std::move(done));
        }
    };
}

RecycleContentController* makeRecycleController(AppSession& session, const SettingsExtras& extras,
                                                ArchivePageEnum type, QObject* owner) {
    AppServices& services = session.services();
    RecycleContentDeps deps;
    deps.socket = &services.syncSocket();
    deps.api = &services.apiClient();
    deps.online = online;
    deps.serverNowSeconds = [] { return TimeUtil::instance().nowSecondTimestamp(); };
    QPointer<AppSession> sessionPtr(&session);
    // Refreshes the notes page if it has a controller; otherwise there is nothing to bring up to
    // date.
    deps.refreshMainPage = [sessionPtr] {
        if (sessionPtr) {
            if (auto* notesPage = sessionPtr->controllers().find<notes::ContentController>()) {
                notesPage->refreshPage();
                notesPage->rechPageTagSoon();
            }
        }
    };
    deps.cancelArchive = cancelArchive(session, owner);
    // Fetched once, when the controller is made. Without the audio extra the controller gets a
    // null player.
    deps.audio = extras.audio ? extras.audio() : nullptr;
    deps.signUrl = [](QString key) -> QCoro::Task<QString> {
        auto signing = OssTokenManager::instance().getOssUrl(key);
        const std::optional<QString> url = co_await std::move(signing);
        // A key that can't be signed gives an empty string, so the caller has to test for empty
        // and not wait for an error.
        co_return url.value_or(QString());
    };
    // The archive and the recycle list use the same controller class and can be registered side by
    // side; the tag made from the type keeps them apart.
    const QString tag = archivePageTag(type);
    auto& controller =
        session.controllers().put(std::make_unique<RecycleContentController>(type, std::move(deps)), tag);
    QPointer<RecycleContentController> made(&controller);
    // The list's body owns its controller: leaving the tab or the page removes it.
    QObject::connect(owner, &QObject::destroyed, &session, [sessionPtr, made, tag] {
        // The list may have been built again before the old body is destroyed. For example, body A
        // made one controller and body B then registered another under the same tag: when A goes,
        // the one found is not A's, so it stays. The test of made also rules out a match of two
        // null pointers.
        if (sessionPtr && made && sessionPtr->controllers().find<RecycleContentController>(tag) == made) {
            sessionPtr->controllers().remove<RecycleContentController>(tag);
        }
    });
    return &controller;
}

// Counts for a tab from the local database, without needing a controller. The recycle tab takes
// status 2 whatever the archive mark; the archive tab needs both is_archive 1 and status 1, so an
// archived note that is moved to status 2 changes from the second count to the first.
int initialCount(ArchivePageEnum type) {
    db::RowMap filter;
    filter.set(QStringLiteral("userId"), AppStorageUtil::get(QStringLiteral("userId"), QString()).toString());
    if (type == ArchivePageEnum::recycle) {
        filter.set(QStringLiteral("status"), 2);
        // Uses the same clock and the controller's own window constant. If now were 1,000,000 and
        // the window 1,000 seconds, the cutoff would be 999,000.
        const qint64 cutoff =
            TimeUtil::instance().nowSecondTimestamp() - RecycleContentController::kRecycleWindowSeconds;
        return db::RecycleBinQueries::countRecycleBinData(filter, cutoff);
    }
    filter.set(QStringLiteral("is_archive"), 1);
    filter.set(QStringLiteral("status"), 1);
    return db::RecycleBinQueries::countArchiveBinData(filter);
}

}  // namespace

// At most one instance per session is registered at a time. onInit runs only when it is made, so a
// caller that finds an existing one gets it as it is, with its state kept.
VoiceThesaurusLogic& hotWordsOf(AppSession& session) {
    if (auto* found = session.controllers().find<VoiceThesaurusLogic>()) {
        return *found;
    }
    auto& made =
        session.controllers().put(std::make_unique<VoiceThesaurusLogic>(&session.services().apiClient()));
    made.onInit();
    return made;
}

void installSettingsPages(AppShell& shell, SettingsExtras extras) {
    // The factories are stored and may run many times, so they share one copy that lives as long
    // as any closure holds it. The caller's extras are moved from, and later changes to them would
    // not arrive here.
    auto shared = std::make_shared<SettingsExtras>(std::move(extras));
    AppShell* shellPtr = &shell;
    // The sign-in page empties the import task list.
    shell.setImportTasksClearer([shellPtr] {
        // Only clears a service that exists; unlike importServiceOf it doesn't make one, since
        // without a service there are no tasks.
        if (auto* service = shellPtr->session().controllers().find<ImportService>()) {
            service->clearImportTaskList();
        }
    });
    shell.setMainPageFactory(MainPageTab::setting, [shellPtr, shared](QWidget* parent) {
        return buildSettingPage(*shellPtr, *shared, parent);
    });
    shell.setMainPageFactory(MainPageTab::recycle, [shellPtr, shared](QWidget* parent) -> QWidget* {
        settings::ui::RecyclePageDeps deps;
        AppSession* session = &shellPtr->session();
        deps.makeController = [session, shared](ArchivePageEnum type, QObject* owner) {
            return makeRecycleController(*session, *shared, type, owner);
        };
        deps.initialCount = initialCount;
        // Without media blocks voiceBodies stays unset, so the page must be able to show its lists
        // without it.
        if (shared->mediaBlocks) {
            deps.voiceBodies = [shared](RecycleContentController& controller) {
                // The hosts' callbacks can be called after the tab has gone and its controller has
                // been removed, so they check this pointer each time.
                QPointer<RecycleContentController> list(&controller);
                CardMediaPageHosts hosts;
                hosts.playVoice = [list](const ContentBean& note, qint64 seconds) {
                    if (list) {
                        (void)list->playVoice(note, seconds);
                    }
                };
                // A polish or summary wrote the row: the list reads it again.
                hosts.refreshNote = [list](const ContentBean&) {
                    if (list) {
                        list->initLocationData();
                    }
                };
                return shared->mediaBlocks(hosts);
            };
        }
        return new settings::ui::RecyclePage(std::move(deps), parent);
    });
}

}  // namespace vorlen
