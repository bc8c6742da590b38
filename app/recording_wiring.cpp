/*
 * Builds the parts that record, save and show a voice recording for the main window and joins them
 * through callbacks. A microphone tap passes the permission, device and window checks and then
 * reaches the manager, which creates a controller through the factory given here. The saver, the
 * manager and the views share one key-point helper by raw pointer, so the order in which the
 * members are built and destroyed matters. Most surroundings, such as the home window, the network
 * state and the token, are looked up when a callback runs, not when it is made.
 */
#include "app/recording_wiring.h"

#include <QMainWindow>

#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "app/settings_wiring.h"
#include "db/offline/offline_data.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/content_controller.h"
#include "notes/tasks/note_tasks.h"
#include "settings/ui/voice_thesaurus_page.h"
#include "settings/voice_thesaurus_logic.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/app_shell.h"
#include "sync/socket_servers.h"
#include "voice/append_info_widget_helper.h"
#include "voice/global_ai_voice_manager.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/recording_follow_up.h"
#include "voice/recording_note_saver.h"
#include "voice/recording_summary_logic.h"
#include "voice/sound_record_controller.h"
#include "voice/ui/recording_window_views.h"
#include "voice/ui/select_viewpoint_dialog.h"

namespace vorlen {

// Builds in the order key points, summary logic, saver, manager, views, because each later part
// takes raw pointers to earlier ones. The members are declared in the same order, so destruction
// runs backwards and no part outlives what it points to.
RecordingWiring::RecordingWiring(AppShell& shell, RealtimeVoiceInputManager* dictation,
                                 AudioInputFactory microphone)
    : _shell(shell), _microphone(std::move(microphone)) {
    AppShell* shellPtr = &shell;
    AppServices& services = shell.session().services();
    _keyPoints =
        std::make_unique<AppendInfoWidgetHelper>([this]() -> std::optional<std::chrono::microseconds> {
            // The manager is still null when this closure is made and is read from the member on
            // each call. That lets the helper be built first; without a manager or a controller
            // the answer is no duration rather than zero.
            SoundRecordController* c = _manager ? _manager->controller() : nullptr;
            return c ? std::optional(c->totalRecordDuration()) : std::nullopt;
        });
    _logic = std::make_unique<RecordingSummaryLogic>(&AppStorageUtil::store());
    AppendInfoWidgetHelper* keyPoints = _keyPoints.get();
    RecordingNoteSaverDeps saverDeps;
    saverDeps.appendRecords = [keyPoints] { return keyPoints->getAppendInfoNote(); };
    saverDeps.storeAppendRecords = [keyPoints](const QString& parentId, QList<ContentBean> records) {
        (void)keyPoints->insertData(parentId, std::move(records));
    };
    saverDeps.uploadAppendRecords = [keyPoints](QList<ContentBean> records,
                                                std::function<void(QStringList)> done) {
        keyPoints->synchronizeNote(std::move(records), std::move(done));
    };
    saverDeps.tasks = &shell.session().noteTasks();
    saverDeps.contentController = [shellPtr] {
        return shellPtr->session().controllers().find<notes::ContentController>();
    };
    saverDeps.online = [] { return ConnectivityManager::getInstance().isConnected(); };
    saverDeps.chooseViewpoint = [shellPtr](RecordSceneModel scene, QString noteId) {
        voice::ui::SelectViewpointDialog::Deps d;
        d.store = &AppStorageUtil::store();
        // The user id is read when the dialog opens, so a change of account after start-up is
        // seen.
        d.userId = UserInfoManager::instance().getUserId();
        d.clock = &shellPtr->session().services().clock();
        return voice::ui::SelectViewpointDialog::ask(shellPtr->homeWindow(), std::move(scene),
                                                     std::move(noteId), d);
    };
    _saver = std::make_unique<RecordingNoteSaver>(std::move(saverDeps));
    // A recording the offline re-sender posts gets its summary or transcription then.
    db::OfflineData::setFollowUp(
        std::make_shared<RecordingFollowUp>(_saver.get(), &shell.session().noteTasks()));

    GlobalAiVoiceDeps deps;
    deps.clock = &services.clock();
    deps.saver = _saver.get();
    deps.clearKeyPoints = [keyPoints] { keyPoints->clearAppendInfo(); };
    // A null dictation slot counts as not held, so it does not block a recording.
    deps.dictationActive = [dictation] { return dictation && dictation->holder() != nullptr; };
    // A saved recording opens in the notes page's detail dialog unless told otherwise.
    deps.openDetail = [this](const ContentBean& note) {
        // The handler is tested at the time of opening, so setOpenDetail takes effect even though
        // it is called after construction.
        if (_openDetail) {
            _openDetail(note);
        } else {
            _shell.session().noteTasks().openDetail(note);
        }
    };
    AudioInputFactory mic = _microphone;
    // Capturing the reference by reference binds the AppServices object itself, so the closure
    // stays valid after the constructor returns, as long as the services live. The factory is
    // copied as mic for the same reason: nothing here depends on a local.
    deps.createController = [&services, mic](RecordingHost* host) {
        SoundRecordDeps d;
        d.audioInput = mic;
        d.stream = &services.streamSocket();
        d.dio = &services.apiClient();
        d.clock = &services.clock();
        d.host = host;
        d.documentsFolder = DataPaths::dataDir();
        d.deviceId = SocketServers::getDeviceId();
        d.streamUrl = Environment::instance().streamingHost();
        // The token and the network state are callbacks, so a long recording sees renewed values;
        // the device id and stream address above are fixed when the controller is created.
        d.token = [] { return UserInfoManager::instance().getToken(); };
        d.online = [] { return ConnectivityManager::getInstance().isConnected(); };
        return std::make_unique<SoundRecordController>(std::move(d));
    };
    _manager = std::make_unique<GlobalAiVoiceManager>(std::move(deps));
    voice::ui::RecordingWindowViews::Deps viewDeps;
    viewDeps.manager = _manager.get();
    viewDeps.window = [shellPtr]() -> QWidget* { return shellPtr->homeWindow(); };
    viewDeps.content = [shellPtr]() -> QWidget* {
        QMainWindow* home = shellPtr->homeWindow();
        return home ? home->centralWidget() : nullptr;
    };
    viewDeps.store = &AppStorageUtil::store();
    viewDeps.keyPoints = keyPoints;
    viewDeps.logic = _logic.get();
    AppSession* session = &shell.session();
    viewDeps.hotWordTab = [session](QWidget* parent, std::function<void(int)> count) -> QWidget* {
        // A list the settings page is not showing is loaded afresh for each recording page.
        if (auto* shown = session->controllers().find<VoiceThesaurusLogic>();
            shown && !shown->openInSettings()) {
            session->controllers().remove<VoiceThesaurusLogic>({});
        }
        VoiceThesaurusLogic& logic = hotWordsOf(*session);
        auto* tab = new settings::ui::RecordingVoiceThesaurusPage(logic, parent);
        // The tab is the context object, so the connection ends with it and count is not called
        // for a closed page.
        QObject::connect(&logic, &VoiceThesaurusLogic::wordsChanged, tab,
                         [count, l = &logic] { count(l->wordsCount()); });
        // The signal reports later changes only, so the starting count is handed over directly.
        count(logic.wordsCount());
        return tab;
    };
    _views = std::make_unique<voice::ui::RecordingWindowViews>(std::move(viewDeps));
    // The views need the manager's pointer to be built, so the manager learns of its views only
    // afterwards.
    _manager->setViews(_views.get());
}

// Both links are raw pointers and are cut before any member dies: the follow-up points to the
// saver, and the manager points to the views, which are destroyed before it.
RecordingWiring::~RecordingWiring() {
    db::OfflineData::setFollowUp(nullptr);
    _manager->setViews(nullptr);
}

bool RecordingWiring::recordingActive() const {
    return _manager->recordingActive();
}

void RecordingWiring::install(NotesPageExtras& extras) {
    extras.openRecording = [this] { onMicrophoneTap(); };
    extras.openRecordingFor = [this](std::function<void(const ContentBean&)> saveNoteCall) {
        onMicrophoneTap(std::move(saveNoteCall));
    };
    extras.watchRecording = [this](QObject* context, std::function<void(bool)> changed) {
        // The caller gets the present state at once, then each change until its context object is
        // destroyed.
        changed(_manager->recordingActive());
        QObject::connect(_manager.get(), &GlobalAiVoiceManager::recordingActiveChanged, context,
                         [changed](bool active) { changed(active); });
    };
}

// The usage point is sent before the checks, so a refused tap is counted too. The checks run in
// the order permission, device, window, and the first that fails ends the tap without calling
// saveNoteCall.
void RecordingWiring::onMicrophoneTap(std::function<void(const ContentBean&)> saveNoteCall) {
    (void)UserActionManager::instance().sendAction(QStringLiteral("0025"));
    // This input serves the checks alone and is released on return; the controller is given the
    // factory to make its own. An empty factory yields null and is reported like a missing
    // permission.
    const std::unique_ptr<AudioInput> probe = _microphone ? _microphone() : nullptr;
    if (!probe || !probe->hasPermission()) {
        ToastUtil::showErrorToast(QStringLiteral("请开启麦克风权限"));
        return;
    }
    const std::optional<QList<AudioInputDevice>> devices = probe->inputDevices();
    // A failed query (no value) and an empty device list are treated alike.
    if (!devices || devices->isEmpty()) {
        ToastUtil::showErrorToast(QStringLiteral("未检测到麦克风"));
        return;
    }
    if (!_shell.homeWindow()) {
        return;
    }
    (void)_manager->showVoiceTransitionDialog(std::move(saveNoteCall));
}

}  // namespace vorlen
