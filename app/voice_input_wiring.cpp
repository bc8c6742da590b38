/*
 * Sets up dictation for the main window and for sub-windows over one shared manager. The
 * constructor builds a session factory from the shell's services and gives it to the broker that
 * serves sub-windows, then registers an adapter of that broker with the window manager;
 * dictation() passes the same factory and manager to the main window's editors. Sessions are made
 * only when the factory is called, so the services it refers to must outlive it.
 */
#include "app/voice_input_wiring.h"

#include "account/user_info_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/environment.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/app_shell.h"
#include "shell/window_hub.h"
#include "sync/socket_servers.h"
#include "voice/desktop_realtime_voice_input_session.h"
#include "voice/multi_window_voice_input.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/realtime_voice_quill_binding.h"

namespace vorlen {

/// The shell's broker interface over the voice feature's broker.
class VoiceInputWiring::Adapter final : public VoiceInputBroker {
public:
    explicit Adapter(MultiWindowRealtimeVoiceInputBroker& broker) : _broker(broker) {}
    bool handleMethodCall(const QVariantMap& call, qint64 fromWindowId) override {
        return _broker.handleMethodCall(call, fromWindowId);
    }
    void stopForWindow(qint64 windowId) override { (void)_broker.stopForWindow(windowId); }

private:
    MultiWindowRealtimeVoiceInputBroker& _broker;
};

RealtimeVoiceSessionFactory mainWindowVoiceSessions(AppServices& services, AudioInputFactory microphone,
                                                    std::function<bool()> recordingActive) {
    // `services` is captured by reference, while `microphone` is copied into each session because
    // the factory can be called many times.
    return [&services, microphone = std::move(microphone),
            recording = std::move(recordingActive)]() -> std::unique_ptr<RealtimeVoiceInputSession> {
        DesktopVoiceInputDeps d;
        // An unset predicate counts as "no recording"; calling an empty std::function would throw.
        d.recordingActive = [recording] { return recording && recording(); };
        d.stream = &services.streamSocket();
        d.dio = &services.apiClient();
        d.clock = &services.clock();
        d.audioInput = microphone;
        d.online = [] { return ConnectivityManager::getInstance().isConnected(); };
        // The device id and stream host are fixed when the session is made. Connectivity and the
        // token are callbacks, so a later change is seen at the next call.
        d.deviceId = SocketServers::getDeviceId();
        d.streamUrl = Environment::instance().streamingHost();
        d.token = [] { return UserInfoManager::instance().getToken(); };
        return std::make_unique<DesktopRealtimeVoiceInputSession>(std::move(d));
    };
}

namespace {

QCoro::Task<> showDictationWindow(std::function<void()> show) {
    if (show) {
        show();
    }
    co_return;
}

}  // namespace

notes::DictationFactory mainWindowDictation(RealtimeVoiceInputManager* manager,
                                            RealtimeVoiceSessionFactory sessions,
                                            std::function<void()> showWindow) {
    RealtimeVoiceInputOptions options;
    options.manager = manager;
    options.sessionFactory = std::move(sessions);
    // This lambda is not a coroutine itself: it passes `showWindow` by value, so the coroutine
    // frame owns a copy and does not depend on the closure's lifetime.
    options.onAutomaticStop = [showWindow = std::move(showWindow)] {
        return showDictationWindow(showWindow);
    };
    return RealtimeVoiceQuillBinding::factory(std::move(options));
}

VoiceInputWiring::VoiceInputWiring(AppShell& shell, WindowHub& hub, MultiWindowManager& windows,
                                   AudioInputFactory microphone)
    : _shell(shell), _windows(windows), _manager(std::make_unique<RealtimeVoiceInputManager>()) {
    AppServices& services = shell.session().services();
    // Captures the shared holder, not the predicate in it, which is still empty here.
    // setRecordingActive() later writes into the same holder, so factory copies already handed out
    // see the new predicate.
    _sessions = mainWindowVoiceSessions(services, std::move(microphone), [recording = _recordingActive] {
        return *recording && (*recording)();
    });
    VoiceInputBrokerDeps deps;
    deps.sender = &hub;
    deps.manager = _manager.get();
    deps.clock = &services.clock();
    deps.sessionFactory = _sessions;
    _broker = std::make_unique<MultiWindowRealtimeVoiceInputBroker>(std::move(deps));
    _adapter = std::make_unique<Adapter>(*_broker);
    _windows.setVoiceInputBroker(_adapter.get());
    // The broker is the connection's context object, so Qt drops the connection with it and the
    // raw pointer is not used afterwards.
    QObject::connect(&hub, &WindowHub::windowRemoved, _broker.get(),
                     [broker = _broker.get()](qint64 id) { (void)broker->stopForWindow(id); });
}

notes::DictationFactory VoiceInputWiring::dictation() const {
    return mainWindowDictation(_manager.get(), _sessions, [shell = &_shell] { shell->raiseWindow(); });
}

VoiceInputWiring::~VoiceInputWiring() {
    // Runs before the members are destroyed, while the adapter still exists; otherwise the window
    // manager would keep a dangling pointer.
    _windows.setVoiceInputBroker(nullptr);
}

}  // namespace vorlen
