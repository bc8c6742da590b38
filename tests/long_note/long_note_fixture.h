/*
 * Runs the main window's side of the long-note feature in one test process, with a hub client in
 * place of each window's process. Opening goes from the manager to the window service, which has
 * the hub prepare an id, connects a client under it and records the operations and calls that
 * client receives. Calls from a window travel the other way, through the hub to the multi-window
 * manager and on to the long-note manager set as its receiver. The parts hold plain pointers and
 * references to one another, so they are built from the hub upwards and taken down with the users
 * before what they use.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "composer/composer_fixture.h"
#include "controls/media/note_draft_store.h"
#include "foundation/event_bus.h"
#include "long_note/long_note_controller.h"
#include "long_note/long_note_protocol.h"
#include "long_note/long_note_saver.h"
#include "long_note/long_note_window_manager.h"
#include "shell/multi_window_manager.h"
#include "shell/window_hub.h"
#include "shell/window_hub_window_service.h"
#include "support/fake_clock.h"

namespace vorlen::test {

/// The window service as the program has it, except that a "created" window is this test's
/// own end of the channel rather than a second process (the operating system's part).
class InProcessWindows final : public controls::SubWindowService {
public:
    // The real service asks for the screen size through a callback, so a test can change `screen`
    // at any time. The callback holds `this`, so the object must stay where it was built.
    explicit InProcessWindows(WindowHub& hub) : _hub(hub), _real(hub, [this] { return screen; }) {}

    // Returns the id the hub prepared, or nothing when the client cannot connect. In that case the
    // unique_ptr deletes the client, and neither the map nor the counter has changed.
    QCoro::Task<std::optional<qint64>> createWindow(QJsonObject arguments) override {
        const WindowHub::Prepared prepared = _hub.prepareWindow(arguments);
        auto client = std::make_unique<WindowHubClient>(prepared.id, prepared.environment);
        WindowHubClient* raw = client.get();
        // Both handlers are attached before connecting, so nothing that arrives early is missed.
        // The client is also the context object, which ends the connections when it is deleted.
        QObject::connect(raw, &WindowHubClient::operationReceived, raw,
                         [this, raw](const QString& op, const QJsonObject& params) {
                             ops.append(op);
                             if (op == QLatin1String("frame")) {
                                 frame = QSize(params.value("width").toInt(), params.value("height").toInt());
                             }
                             if (op == QLatin1String("close")) {
                                 // The closing steps run while the client still exists, so they
                                 // can send last calls through it.
                                 if (onClose) {
                                     onClose(*raw);
                                 }
                                 // This handler runs inside a signal of the same client, so
                                 // deletion waits for the event loop; deleting at once would
                                 // destroy the sender during its own signal.
                                 raw->deleteLater();
                             }
                         });
        QObject::connect(raw, &WindowHubClient::callReceived, raw,
                         [this](qint64, const QString& method, const QString& argument) {
                             received.append({method, argument});
                         });
        if (!raw->connectToHub().ok()) {
            co_return std::nullopt;
        }
        // The map keeps a QPointer, so after a close the id stays as a key but its value reads as
        // null.
        clients.insert(prepared.id, raw);
        // From here no smart pointer owns the client. It goes with a "close" operation or, failing
        // that, in the fixture's TearDown.
        client.release();
        ++created;
        lastArguments = arguments;
        co_return prepared.id;
    }
    // Close and operate pass through the real service; only creation and the screen size are
    // replaced here.
    QCoro::Task<> closeWindow(qint64 windowId) override { co_await _real.closeWindow(windowId); }
    QCoro::Task<> operate(qint64 windowId, QString operation, QJsonObject params) override {
        co_await _real.operate(windowId, operation, params);
    }
    QCoro::Task<QSizeF> screenSize() override { co_return screen; }

    // Null both for an id that was not created here and for a window that has closed, so callers
    // have to check.
    WindowHubClient* client(qint64 id) const { return clients.value(id); }

    QSizeF screen{1920, 1080};
    // Counts connected windows only; a failed connection returns before it is raised.
    int created = 0;
    QJsonObject lastArguments;
    // Operations of all windows in one list, in order of arrival and without their ids.
    QStringList ops;
    QSize frame;
    QList<QPair<QString, QString>> received;
    QHash<qint64, QPointer<WindowHubClient>> clients;
    /// Runs when the window is asked to close, before it goes (its closing steps).
    std::function<void(WindowHubClient&)> onClose;

private:
    WindowHub& _hub;
    WindowHubWindowService _real;
};

/// The composer's world (the store as the program opens it, the local service, the notes page),
/// the main window's long-note manager over the real window hub and a window's end of it.
class LongNoteTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        ASSERT_TRUE(runtime.isValid());
        // The hub's path lies in this test's own temporary directory, so two runs do not meet on
        // it.
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/hub", "/bin/false", 3000});
        ASSERT_TRUE(hub->listen().ok());
        windows = std::make_unique<InProcessWindows>(*hub);
        multi = std::make_unique<MultiWindowManager>(EventBus::instance());
        QObject::connect(hub.get(), &WindowHub::callReceived, multi.get(), &MultiWindowManager::handleCall);
        // The key is fetched through a callback at the time it is needed, and the saver below
        // reads the same member. A test can thus set or reset `vaultKey` after set-up and both see
        // the change.
        drafts = std::make_unique<controls::NoteDraftStore>(db::DBManager::instance(),
                                                            [this] { return vaultKey; });
        long_note::LongNoteSaverDeps saverDeps;
        // Looked up when asked, so the saver follows whatever page the fixture holds at that
        // moment.
        saverDeps.mainVM = [this] { return page.get(); };
        saverDeps.safetyBox = &safetyBox;
        saverDeps.vaultKey = [this] { return vaultKey; };
        saverDeps.online = [this] { return isOnline; };
        saver = std::make_unique<long_note::LongNoteSaver>(saverDeps);
        long_note::LongNoteWindowManagerDeps deps;
        deps.windows = windows.get();
        deps.calls = hub.get();
        deps.drafts = drafts.get();
        deps.saver = saver.get();
        deps.store = kv.get();
        // A fixed user, which settles the draft keys the tests look for: "u7", and "u7safetyBox"
        // for the safety box.
        deps.userId = [] { return QStringLiteral("u7"); };
        deps.stopDictation = [this](qint64 id) { dictationStopped.append(id); };
        // These three are read here once, so a value set on the fixture after SetUp does not reach
        // the manager.
        deps.audio = audioPlayer;
        deps.video = videoPage;
        deps.signUrl = signer;
        deps.clock = &managerClock;
        manager = std::make_unique<long_note::LongNoteWindowManager>(deps);
        multi->setLongNoteCallReceiver(manager.get());
        QObject::connect(hub.get(), &WindowHub::windowRemoved, manager.get(),
                         &long_note::LongNoteWindowManager::windowGone);
    }
    // The receiver is cleared first because it is a plain pointer to the manager, which goes next.
    // The windows' clients follow while the hub still exists, and the store and saver go last,
    // after the manager that points to them.
    void TearDown() override {
        multi->setLongNoteCallReceiver(nullptr);
        manager.reset();
        // createWindow gave up ownership, so clients still open are deleted by hand. For a closed
        // window the pointer is null and the delete does nothing.
        for (const auto& c : windows->clients) {
            delete c.data();
        }
        windows.reset();
        multi.reset();
        hub.reset();
        saver.reset();
        drafts.reset();
        ComposerTest::TearDown();
    }

    /// Opens a window and waits until it shows.
    qint64 open(long_note::LongNoteOpen how = {}) {
        // Counted before opening, so a second open waits for its own "show" and is not satisfied
        // by an earlier one.
        const int shows = int(windows->ops.count("show"));
        runTask(manager->newLongNoteWindow(std::move(how)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return windows->ops.count("show") > shows; }, 5000));
        // Gives -1 when the manager holds no window; the expectation above does not end the test.
        return manager->windowId().value_or(-1);
    }
    /// Sends a call from window `id` and waits until the manager has handled it.
    bool call(qint64 id, const QString& method, const QJsonObject& argument = {}) {
        // A window that is unknown or already gone gives false without waiting.
        WindowHubClient* client = windows->client(id);
        if (!client) {
            return false;
        }
        // The spy has to exist before the send, or a call handled quickly would be missed.
        QSignalSpy handled(manager.get(), &long_note::LongNoteWindowManager::callHandled);
        client->send(0, method, long_note::jsonText(argument));
        // wait() sees only signals that arrive while it runs, so the count covers one that came
        // before it began.
        return handled.wait(5000) || handled.count() > 0;
    }
    /// The long-note window controller's services for window `id`: its end of the hub, the user
    /// "u7", uploads noted in `queued`, files kept where they were picked.
    long_note::LongNoteControllerDeps windowDeps(qint64 id) {
        long_note::LongNoteControllerDeps deps;
        deps.calls = windows->client(id);
        deps.userId = [] { return QStringLiteral("u7"); };
        deps.queueUpload = [this](const UploadTask& task) { queued.append(task.id); };
        // Returns the source path unchanged, so no file is copied and a picked file is still found
        // where the test put it.
        deps.copyIntoDataFolder = [](const QString& source, const QString&, const QString&) {
            return source;
        };
        return deps;
    }
    // Uses one time for both creation and update, and leaves the media empty and the row id unset.
    static controls::NoteDraftModel draftOf(const QString& key, const QJsonArray& content, qint64 at = 1000) {
        controls::NoteDraftModel d;
        d.noteId = key;
        d.content = content;
        d.createdAt = at;
        d.updatedAt = at;
        return d;
    }
    static QJsonObject draftCall(const QString& requestId, const controls::NoteDraftModel& d) {
        QJsonObject arg{{"draft", d.toJson()}};
        // With an empty id the key is left out altogether, so the receiver sees a call without a
        // request id, not one with an empty text.
        if (!requestId.isEmpty()) {
            arg.insert("requestId", requestId);
        }
        return arg;
    }
    // Adds the closing line break itself: text("a") gives [{"insert":"a\n"}].
    static QJsonArray text(const QString& t) { return QJsonArray{QJsonObject{{"insert", t + "\n"}}}; }
    bool toastSaid(const QString& text) const {
        return std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                           [&](const QString& c) { return c.contains(text); });
    }
    // Counts in the table itself, so duplicate rows show up that getByNoteId would hide behind the
    // newest.
    int draftRows(const QString& key) {
        return countRows("SELECT autoId FROM noteDrafts WHERE noteId = ?", {key});
    }

    QTemporaryDir runtime;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<InProcessWindows> windows;
    std::unique_ptr<MultiWindowManager> multi;
    std::unique_ptr<controls::NoteDraftStore> drafts;
    std::unique_ptr<long_note::LongNoteSaver> saver;
    /// The manager's raise after a refused second open.
    FakeClock managerClock;
    std::unique_ptr<long_note::LongNoteWindowManager> manager;
    QList<qint64> dictationStopped;
    QStringList queued;
    /// The main window's player, video page and signer, when a test sets them before SetUp.
    editor::AudioPlayback* audioPlayer = nullptr;
    editor::VideoPlayerHost* videoPage = nullptr;
    std::function<QCoro::Task<std::optional<QString>>(QString)> signer;
};

}  // namespace vorlen::test
