#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "shell/app_services.h"
#include "shell/app_session_teardown.h"
#include "shell/page_controller_registry.h"
#include "shell/session_note_sync_services.h"
#include "sync/handlers/sync_view_hooks.h"

namespace vorlen {

namespace notes {
class NoteTasks;
}

class AppNavigator;
class SignOut;
class WebSocketData;

/// The sync handlers' view hooks as the session hands them out: the open pages' hooks once they
/// set them, else nothing reloads.
class SessionViewHooks final : public SyncViewHooks {
public:
    void setTarget(SyncViewHooks* target) { _target = target; }
    [[nodiscard]] SyncViewHooks* target() const { return _target; }
    void reloadFolderTree() override {
        if (_target) {
            _target->reloadFolderTree();
        }
    }
    void refreshNotesFirstPage() override {
        if (_target) {
            _target->refreshNotesFirstPage();
        }
    }
    void refreshNotesPage() override {
        if (_target) {
            _target->refreshNotesPage();
        }
    }
    void reloadAppData() override {
        if (_target) {
            _target->reloadAppData();
        }
    }
    [[nodiscard]] bool notesPageOpen() const override { return _target && _target->notesPageOpen(); }

private:
    SyncViewHooks* _target = nullptr;
};

/// The window's composition root without widgets: the window's services object (stores, API
/// client, sockets, transfers, clock, presenters), the sign-out with its teardown, the sync
/// dispatcher with the store handlers, and the services started once at start-up.
class AppSession final : public QObject {
    Q_OBJECT

public:
    static inline const QString kLoginRoute = QStringLiteral("/login");
    static inline const QString kHomeRoute = QStringLiteral("/home");

    /// `config` names the data folder and the run environment with its hosts; an empty data
    /// folder is the program's ("tavo" under HOME). Its services become the current ones.
    explicit AppSession(AppNavigator& navigator, AppServicesConfig config = {}, QObject* parent = nullptr);
    ~AppSession() override;

    /// Connectivity watch, the offline media uploader, the notification client's sign-out and
    /// the sync handlers. Call once, after the key-value store is open.
    void start();
    /// "/home" when a user with a token is stored, else "/login" with the global login flag set.
    [[nodiscard]] QString initialRoute();
    /// The home page was entered: listen for invalid tokens again (each sign-out clears every
    /// event-bus listener), register the sync events again (a rejected token clears the
    /// socket's callbacks) and register the device when it is not yet (handed to `later` when
    /// given, so that the request waits for the first paint).
    void onHomeEntered(const std::function<void(std::function<void()>)>& later = {});

    [[nodiscard]] AppServices& services() { return *_appServices; }
    [[nodiscard]] SignOut& signOut() { return *_signOut; }
    [[nodiscard]] WebSocketData& syncData() { return *_syncData; }
    /// The window's trackers of server-side AI work (summaries, file transcription, automatic
    /// summaries, detail page sync) and its note context.
    [[nodiscard]] notes::NoteTasks& noteTasks() { return *_noteTasks; }
    /// The page controllers of this window; the sign-out removes them by name.
    [[nodiscard]] PageControllerRegistry& controllers() { return _controllers; }
    /// The sign-out's teardown; its safety-box locker is the window's one.
    [[nodiscard]] AppSessionTeardown& teardown() { return _teardown; }
    /// How the registered notes page reloads from the start (false when it is not registered);
    /// the home list order asks for it when it switches between creation and edit time.
    void setNotesPageReload(std::function<bool()> reload) { _notesPageReload = std::move(reload); }
    /// Told the unique id of a note whose push was kept off its pending local edit (the notes
    /// page's catch-up asks for one more round); empty to stop.
    void setPendingKeptListener(std::function<void(const QString&)> listener) {
        _pendingKept = std::move(listener);
    }
    /// What the sync handlers reload of the open pages (nullptr: nothing); the notes page sets
    /// its hooks and clears them when it goes.
    void setViewHooks(SyncViewHooks* hooks) { _views.setTarget(hooks); }
    [[nodiscard]] SyncViewHooks* viewHooks() const { return _views.target(); }
    /// Where pushed batch changes of notes go on the notes page (`notes::pushedBatchHandler`).
    /// Link collection's handling of pushed parse results (none: they are dropped).
    void setSyncParseHandler(SessionNoteSyncServices::SyncParseHandler handler) {
        _services.setSyncParse(std::move(handler));
    }
    /// The services the note pushes' handlers use.
    [[nodiscard]] SessionNoteSyncServices& noteSyncServices() { return _services; }
    /// The safety box's handling of pushed vault moves (none: they are dropped).
    void setSafetyBoxSyncEvent(std::function<bool(const QJsonObject&)> handler) {
        _services.setSafetyBoxSyncEvent(std::move(handler));
    }
    void setPushedBatchHandler(std::function<void(const QStringList&, bool)> handler) {
        _services.setBatchSelectUpdate(std::move(handler));
    }

private:
    std::unique_ptr<AppServices> _appServices;
    // Destroyed before the services: controllers may use them while they go.
    PageControllerRegistry _controllers;
    std::function<bool()> _notesPageReload;
    std::function<void(const QString&)> _pendingKept;
    AppSessionTeardown _teardown;
    SessionNoteSyncServices _services;
    SessionViewHooks _views;
    std::unique_ptr<SignOut> _signOut;
    std::unique_ptr<WebSocketData> _syncData;
    std::unique_ptr<notes::NoteTasks> _noteTasks;
};

}  // namespace vorlen
