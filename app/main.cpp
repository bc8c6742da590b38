#include <QApplication>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "account/device_info_source.h"
#include "account/ui/login_page.h"
#include "account/user_info_manager.h"
#include "app/ai_writing_wiring.h"
#include "app/audio_input_choice.h"
#include "app/discovery_page_wiring.h"
#include "app/long_note_window.h"
#include "app/long_note_wiring.h"
#include "app/notes_page_media.h"
#include "app/notes_page_wiring.h"
#include "app/recording_wiring.h"
#include "app/safety_box_wiring.h"
#include "app/settings_wiring.h"
#include "app/voice_input_wiring.h"
#include "controls/media/ui/image_preview_page.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/local_log.h"
#include "foundation/ui/qt_translation.h"
#include "long_note/long_note_window_manager.h"
#include "notes/ui/note_list_view.h"
#include "platform/global_hot_key.h"
#include "platform/host_channel.h"
#include "platform/multimedia/system_audio.h"
#include "platform/single_instance.h"
#include "shell/app_quitter.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/device_globals.h"
#include "shell/hot_keys.h"
#include "shell/launch_args.h"
#include "shell/main_window_lifecycle.h"
#include "shell/multi_window_manager.h"
#include "shell/start_up_steps.h"
#include "shell/start_up_timeline.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/guarded_application.h"
#include "shell/ui/system_tray.h"
#include "shell/web_view_data_folder.h"
#include "shell/window_hub.h"
#include "sync/socket_servers.h"
#include "transfer/oss_client.h"
#include "voice/player_util.h"

namespace {

// With the start-up times asked for: how long the UI thread's turns are in the spell after the
// first paint, when the held start-up work runs.
constexpr int kTurnWatchMs = 5000;

using vorlen::Result;
using vorlen::StartUpStep;
using vorlen::StartUpTimeline;

StartUpStep openStoreStep() {
    return {QStringLiteral("key-value store"), [] {
                return vorlen::AppStorageUtil::init()
                           ? Result<void>::success()
                           : Result<void>::failure(vorlen::ErrorCode::kStorage,
                                                   QStringLiteral("the key-value store cannot be opened"));
            }};
}

StartUpStep loadUserStep() {
    return {QStringLiteral("user"), [] {
                vorlen::UserInfoManager::instance().init();
                return Result<void>::success();
            }};
}

StartUpStep deviceFactsStep() {
    return {QStringLiteral("device information"),
            [] {
                vorlen::StartUpDeviceFacts::recordFromPlatform();
                vorlen::recordDeviceGlobals(vorlen::AppGlobals::instance());
                return Result<void>::success();
            },
            /*continueOnFailure=*/true};
}

// Started after the first paint and left running: neither the start-up sequence nor the first
// page waits for it.
template <typename Start>
StartUpStep afterFirstPaint(vorlen::AfterFirstPaint& after, const QString& name, Start start) {
    return {name, [&after, name, start] {
                after.later(name, [start] {
                    [](Start s) -> QCoro::Task<> {
                        QCoro::Task<> running = s();
                        co_await running;
                    }(start);
                });
                return Result<void>::success();
            }};
}

// The first paint that counts: the notes list (its stored first page is loaded before the window
// shows), else the sign-in window. A window that never paints (started hidden) releases the
// held work after a while.
void watchFirstPaint(vorlen::AfterFirstPaint& afterPaint, vorlen::AppShell& shell) {
    using vorlen::notes::ui::NoteListView;
    auto* list = shell.homeWindow() ? shell.homeWindow()->findChild<NoteListView*>() : nullptr;
    if (list && list->isVisible()) {
        afterPaint.watch(list->viewport());
    } else if (QWidget* login = shell.loginPage(); login && login->isVisible()) {
        afterPaint.watch(login);
    } else if (shell.homeWindow() && shell.homeWindow()->isVisible()) {
        afterPaint.watch(shell.homeWindow());
    } else {
        QTimer::singleShot(0, &afterPaint, &vorlen::AfterFirstPaint::release);
    }
}

// A sub-window: its channel to the main window and its page (the image preview, the long-note
// page), in a window that follows the main window's window operations.
int runSubWindow(const vorlen::LaunchArgs& launch) {
    vorlen::AppGlobals::instance().currentWindowId = launch.windowId;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The token is this process's alone: nothing it starts inherits it.
    qunsetenv(vorlen::WindowHub::kTokenEnv.toLatin1().constData());
    qunsetenv(vorlen::WindowHub::kServerEnv.toLatin1().constData());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vorlen"));
    window.resize(800, 600);
    vorlen::MultiWindowManager windows(vorlen::EventBus::instance());
    vorlen::WindowHubClient client(launch.windowId.value_or(0), environment);
    std::unique_ptr<vorlen::LongNoteWindowProcess> longNote;
    if (launch.kind == vorlen::ProcessKind::LongNoteWindow) {
        longNote = std::make_unique<vorlen::LongNoteWindowProcess>(&window, &client);
    }
    QObject::connect(&client, &vorlen::WindowHubClient::callReceived, &windows,
                     &vorlen::MultiWindowManager::handleCall);
    QObject::connect(&client, &vorlen::WindowHubClient::disconnected, &window, [] { QApplication::quit(); });
    QObject::connect(&client, &vorlen::WindowHubClient::argumentsReceived, &window,
                     [&window, &client, &longNote, kind = launch.kind](const QJsonObject& arguments) {
                         if (kind == vorlen::ProcessKind::ImagePreviewWindow) {
                             vorlen::controls::ImagePreviewPageWindows::install(&window, arguments, &client);
                         } else if (longNote) {
                             longNote->start(arguments);
                         }
                     });
    QObject::connect(&client, &vorlen::WindowHubClient::operationReceived, &window,
                     [&window, &longNote](const QString& op, const QJsonObject& p) {
                         if (op == QStringLiteral("close")) {
                             // The long-note page's closing steps go out before the process ends.
                             if (longNote) {
                                 longNote->close();
                             }
                             QApplication::quit();
                         } else if (op == QStringLiteral("title")) {
                             window.setWindowTitle(p.value(QStringLiteral("title")).toString());
                         } else if (op == QStringLiteral("show")) {
                             window.show();
                             window.raise();
                             window.activateWindow();
                         } else if (op == QStringLiteral("hide")) {
                             window.hide();
                         } else if (op == QStringLiteral("resize")) {
                             window.resize(p.value(QStringLiteral("width")).toInt(800),
                                           p.value(QStringLiteral("height")).toInt(600));
                         } else if (op == QStringLiteral("frame")) {
                             window.setGeometry(p.value(QStringLiteral("x")).toInt(),
                                                p.value(QStringLiteral("y")).toInt(),
                                                p.value(QStringLiteral("width")).toInt(800),
                                                p.value(QStringLiteral("height")).toInt(600));
                         } else if (op == QStringLiteral("centre") && window.screen()) {
                             QRect frame = window.frameGeometry();
                             frame.moveCenter(window.screen()->availableGeometry().center());
                             window.move(frame.topLeft());
                         }
                     });
    client.setScreenSizeProvider([&window] { return window.screen() ? window.screen()->size() : QSize(); });
    const vorlen::Result<void> connected = client.connectToHub();
    if (connected.ok()) {
        windows.setTransport(&client, {});
        client.requestArguments();
    } else {
        vorlen::LogUtils::w(QStringLiteral("sub-window without a window channel: ") +
                            connected.error().message);
    }
    window.show();
    return QApplication::exec();
}

// The cards' pictures, videos and preview window: storage credentials of the process, the
// preview window over the window hub, sized by the host's screen.
std::function<QSizeF()> hostScreenSize(vorlen::HostChannel& host) {
    return [&host] {
        const std::optional<QVariant> answer = host.sendNativeData(QStringLiteral("getScreenSize"));
        if (!answer) {
            return QSizeF();
        }
        const QVariantMap size = answer->toMap();
        return QSizeF(size.value(QStringLiteral("width")).toDouble(),
                      size.value(QStringLiteral("height")).toDouble());
    };
}

vorlen::NotesPageMedia::Deps notesPageMediaDeps(vorlen::WindowHub& hub, vorlen::HostChannel& host) {
    vorlen::NotesPageMedia::Deps deps;
    deps.hub = &hub;
    deps.screenSize = hostScreenSize(host);
    deps.pictureFolder = vorlen::DataPaths::dataDir() + QStringLiteral("/image_cache");
    deps.audioPlayer = [] { return vorlen::makeSystemAudioPlayer(); };
    return deps;
}

int runMainWindow(const vorlen::LaunchArgs& launch, const StartUpTimeline& times) {
    // Before anything is prepared or opened: a second start only raises the first window.
    // The lock lives in the data folder: two programs on one data folder never both run.
    vorlen::SingleInstance instance({}, vorlen::DataPaths::dataDir());
    const vorlen::SingleInstance::Outcome outcome = instance.ensure(launch.rest);
    if (outcome == vorlen::SingleInstance::Outcome::HandedOver) {
        return 0;
    }
    if (outcome == vorlen::SingleInstance::Outcome::Busy) {
        vorlen::LogUtils::w(QStringLiteral("another program holds the data folder and takes no hand-over"));
        return 1;
    }
    times.mark(QStringLiteral("single instance"));
    // Only the main window reports its uncaught interface errors remotely.
    vorlen::GuardedApplication::setReportsRemotely(true);

    vorlen::WindowHub hub({vorlen::SingleInstance::userFolder(), QCoreApplication::applicationFilePath()});
    vorlen::MultiWindowManager windows(vorlen::EventBus::instance());
    windows.setTransport(&hub, [&hub] { return hub.getAllSubWindowIds(); });
    QObject::connect(&hub, &vorlen::WindowHub::callReceived, &windows,
                     &vorlen::MultiWindowManager::handleCall);

    vorlen::AfterFirstPaint afterPaint;
    std::vector<StartUpStep> steps;
    // After the single-instance check: a second start never empties the first one's folder.
    steps.push_back({QStringLiteral("web view folder"), [] {
                         const vorlen::Result<QString> r = vorlen::WebViewDataFolder::prepare();
                         if (!r.ok()) {
                             vorlen::LogUtils::w(QStringLiteral("清理 WebView2 缓存失败: ") +
                                                 r.error().message);
                         }
                         return vorlen::Result<void>::success();
                     }});
    steps.push_back(openStoreStep());
    steps.push_back(loadUserStep());
    steps.push_back(afterFirstPaint(afterPaint, QStringLiteral("user configuration"),
                                    [] { return vorlen::UserConfigManager::instance().fetchUserConfig(); }));
    // Sub-windows still work without the channel's failure ending the start-up.
    steps.push_back({QStringLiteral("window channel"), [&hub] { return hub.listen(); }, true});
    steps.push_back(deviceFactsStep());
    steps.push_back(afterFirstPaint(afterPaint, QStringLiteral("client configuration"),
                                    [] { return vorlen::AppConfigureUtil::instance().init(); }));
    steps.push_back(afterFirstPaint(afterPaint, QStringLiteral("global configuration"),
                                    [] { return vorlen::AppConfigManager::instance().init(); }));
    vorlen::runStartUpSteps(steps, &times);

    // The host channel: the computer's identifier joins the device id; a locked session is heard.
    vorlen::HostChannel host;
    vorlen::SocketServers::setHostDeviceId([&host] {
        const std::optional<QVariant> answer = host.sendNativeData(QStringLiteral("getMacAddress"));
        return answer ? answer->toString() : QString();
    });
    if (!host.watchSessionLock()) {
        vorlen::LogUtils::i(QStringLiteral("session lock not observable: no session bus"));
    }
    times.mark(QStringLiteral("host channel"));

    int code = 0;
    {
        // Declared before the shell: the pages' media blocks use it until the last page is gone.
        vorlen::NotesPageMedia media(notesPageMediaDeps(hub, host));
        vorlen::HostClipboardFiles clipboardFiles(host);
        // The window's services: the stores in the data folder, the hosts of the run
        // environment (configured from environments.json and VORLEN_ENV).
        vorlen::AppServicesConfig services;
        services.dataFolder = vorlen::DataPaths::dataDir();
        services.environment = &vorlen::Environment::instance();
        // Uploads go to the environment's storage origin (the local service's "/oss" in a
        // loopback test environment), also after a switch.
        vorlen::OssClient::followEnvironment(vorlen::Environment::instance());
        vorlen::AppShell shell(services);
        times.mark(QStringLiteral("services"));
        QObject::connect(&instance, &vorlen::SingleInstance::handedOver, &shell,
                         &vorlen::AppShell::raiseWindow);
        // Quitting, once: sub-windows, the tray, the stores, then exit 0.
        vorlen::AppQuitter quitter({&hub,
                                    [&shell] {
                                        if (vorlen::SystemTray* tray = shell.tray()) {
                                            tray->destroy();
                                        }
                                    },
                                    [&shell] {
                                        vorlen::AppStorageUtil::close();
                                        shell.session().services().closeStores();
                                    },
                                    [](int exitCode) { QCoreApplication::exit(exitCode); }});
        shell.setQuitHandler([&quitter] { quitter.quit(); });
        // Main pages of later subsystems plug in here, one line each:
        //   shell.setMainPageFactory(vorlen::MainPageTab::home, [](QWidget* parent) { ... });
        shell.setAfterFirstPaint(&afterPaint);
        vorlen::NotesPageExtras notesExtras = media.extras(shell);
        notesExtras.afterFirstPaint = &afterPaint;
        notesExtras.clipboardFiles = &clipboardFiles;
        vorlen::answerWindowsThrough(notesExtras, windows);
        vorlen::LongNoteWindowWiring longNotes(
            {&shell, &hub, &windows, &clipboardFiles, notesExtras.editorMedia, hostScreenSize(host)});
        notesExtras.openLongNote = [&longNotes](std::optional<vorlen::ContentBean> note, bool isSafetyBox) {
            longNotes.open(std::move(note), isSafetyBox, std::nullopt);
        };
        // Sub-windows dictate through the main window.
        const vorlen::AudioInputFactory microphone = vorlen::chooseAudioInput(
            vorlen::Environment::buildDefault(), qEnvironmentVariable(vorlen::kAudioInputFileVariable));
        vorlen::VoiceInputWiring voiceInput(shell, hub, windows, microphone);
        // The composer's recording summary, over the same microphone.
        vorlen::RecordingWiring recording(shell, &voiceInput.manager(), microphone);
        recording.install(notesExtras);
        voiceInput.setRecordingActive([&recording] { return recording.recordingActive(); });
        notesExtras.dictation = voiceInput.dictation();
        vorlen::DiscoveryServices& discovery =
            vorlen::installDiscoveryPage(shell, notesExtras, {notesExtras.editorImages});
        vorlen::SafetyBoxServices& box = vorlen::installSafetyBox(shell, notesExtras, &discovery);
        // Box notes saved in the long-note window show in the open box; the box's key stays
        // while such a window needs it.
        longNotes.setSafetyBox(&box);
        box.setLongNoteWindows(&longNotes.manager());
        vorlen::installNotesPage(shell, notesExtras);
        vorlen::installAiWritingPage(shell, {&voiceInput.manager(), voiceInput.sessions()});
        vorlen::SettingsExtras settings;
        settings.recordingActive = [&recording] { return recording.recordingActive(); };
        settings.closeLongNotes = [&longNotes] {
            QCoro::Task<> closing = longNotes.manager().onLogout();
            Q_UNUSED(closing);
        };
        settings.safetyBox = &box;
        settings.audio = [&media, &shell]() -> vorlen::editor::AudioPlayback* { return media.player(shell); };
        settings.mediaBlocks = notesExtras.mediaBlocks;
        vorlen::installSettingsPages(shell, std::move(settings));
        shell.installOpenKey(vorlen::platform::GlobalHotKey::make());
        QObject::connect(&host, &vorlen::HostChannel::onSessionLock, &shell, [&shell] {
            if (vorlen::MainWindowLifecycle* life = shell.lifecycle()) {
                life->onSessionLock();
            }
        });
        shell.start();
        times.mark(QStringLiteral("first route built"));
        watchFirstPaint(afterPaint, shell);
        QObject::connect(&afterPaint, &vorlen::AfterFirstPaint::firstPaint, &afterPaint,
                         [&times, &afterPaint] {
                             times.mark(QStringLiteral("first paint"));
                             times.watchTurns(&afterPaint, kTurnWatchMs);
                         });
        QObject::connect(
            &afterPaint, &vorlen::AfterFirstPaint::ran, &afterPaint,
            [&times](const QString& name) { times.mark(QStringLiteral("after paint: ") + name); });
        code = QApplication::exec();
    }
    vorlen::SocketServers::setHostDeviceId({});
    vorlen::AppStorageUtil::close();
    return code;
}

int runLongNoteWindow(const vorlen::LaunchArgs& launch) {
    vorlen::runStartUpSteps({openStoreStep(), loadUserStep(), deviceFactsStep()});
    const int code = runSubWindow(launch);
    vorlen::AppStorageUtil::close();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const StartUpTimeline times(StartUpTimeline::requestedByEnvironment());
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Read before the toolkit starts: the arguments decide what kind of process this is.
    const Result<vorlen::LaunchArgs> launch = vorlen::LaunchArgs::parse(arguments);
    if (!launch.ok()) {
        std::fprintf(stderr, "vorlen_desktop: %s\n", qPrintable(launch.error().message));
        return 2;
    }

    // No Qt::AA_ShareOpenGLContexts here: it would make the shared OpenGL context (and load the GL
    // driver) at start. The web engine's loader makes that context with the first web page.
    vorlen::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlen_desktop"));
    QApplication::setApplicationVersion(QStringLiteral(VORLEN_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    vorlen::installQtTranslation(app);
    times.mark(QStringLiteral("toolkit"));

    switch (launch.value().kind) {
        case vorlen::ProcessKind::MainWindow:
            return runMainWindow(launch.value(), times);
        case vorlen::ProcessKind::LongNoteWindow:
            return runLongNoteWindow(launch.value());
        case vorlen::ProcessKind::ImagePreviewWindow:
            return runSubWindow(launch.value());
    }
    return 0;
}
