#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "foundation/event_bus.h"
#include "models/app_version_socket_model.h"
#include "notes/ui/note_list_view.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vorlen {
class CentrifugeManager;
class SocketManagerUtil;
struct SendResponseModel;
}  // namespace vorlen

namespace vorlen::controls {
class RefreshControl;
}  // namespace vorlen::controls

namespace vorlen::notes::cards {
class TopBarWidthRules;
}

namespace vorlen::notes::ui {
class VersionBadge;

/// What the notes page uses of the window; `app/main.cpp` fills it from the session's services.
struct NotesPageDeps {
    /// The page's controller, registered in the session (the folder section may have made it).
    ContentController* controller = nullptr;
    /// True when the page made the controller and so starts its first load.
    bool startController = true;
    SocketManagerUtil* syncSocket = nullptr;
    CentrifugeManager* notify = nullptr;
    /// The device id of the sockets.
    std::function<QString()> deviceId;
    /// Signs the user out (a sync-socket reply with code 401).
    std::function<void()> signOut;
    /// The shell's version check with an upgrade notice (code 403 or "httpUpdateVersion").
    std::function<void(const APPVersionSocketModel&)> checkVersion;
    /// The running version and the newest known one, for the badge; a tap asks the server.
    QString runningVersion;
    std::function<QString()> newestVersion;
    std::function<void()> askSysVersion;
    /// The connection state.
    std::function<bool()> online;
    NoteListViewDeps list;
    EventBus* bus = nullptr;
    /// Whether the left panel starts expanded ("leftTabExpandStorage"); none: expanded.
    std::function<bool()> leftPanelExpanded;
    /// The left panel's stored width ("LEFT_SIDEBAR_WIDTH") and whether its edge is dragged.
    std::function<double()> leftPanelWidth;
    std::function<bool()> leftPanelDragging;
    /// The right pane's width for the left panel ("ContentRightTopWidth").
    std::function<void(double)> publishPaneWidth;
    /// Where the sockets and the first pull start: at once when empty; else the page lists the
    /// stored first page now and hands the start to this (the window runs it after its first paint).
    std::function<void(std::function<void()>)> startLater;
};

/// The notes page: starts the user's sync socket and notification client, answers the socket's
/// token and version codes, and lays out the right pane (top bar, offline banner, list, composer).
class ContentPage final : public QWidget {
    Q_OBJECT

public:
    explicit ContentPage(NotesPageDeps deps, QWidget* parent = nullptr);
    ~ContentPage() override;

    [[nodiscard]] NoteListView* list() const { return _list; }
    /// The composer under the list (the composer's view); the page owns it from then on.
    void setComposer(QWidget* composer);
    /// The left panel beside the right pane (search, menu rows, folders, tags); owned from then on.
    void setLeftPanel(QWidget* panel);
    [[nodiscard]] QWidget* leftPanel() const { return _leftPanel; }
    /// The assistant's panel, last in the row after the list; owned from then on.
    void setAssistantPanel(QWidget* panel);
    [[nodiscard]] QWidget* assistantPanel() const { return _assistantPanel; }
    /// The list sub-menu under the top bar (type tabs, order, heatmap); owned from then on.
    void setSubMenu(QWidget* subMenu);
    [[nodiscard]] QWidget* subMenu() const { return _subMenu; }
    /// The newest known version changed: the badge follows.
    void refreshVersionBadge();
    /// Shown main page: only the notes page takes dropped files.
    void setShownMainPage(int index);
    /// The sync-now action of the top bar.
    void syncNow();
    [[nodiscard]] bool isSyncing() const;

    /// Reads a code-403 content as the upgrade notice; none when it is not a JSON object.
    [[nodiscard]] static std::optional<APPVersionSocketModel> versionNotice(
        const std::optional<QString>& content);

private:
    void startChannels();
    void onSocketCode(const SendResponseModel& answer);
    void onListenUpdateVersion(const QVariantMap& map);
    void updateTitle();
    void updateOffline();
    void showIndexFill(qint64 filled, qint64 total);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// The notes area's width for the top bar's width rules.
    void measureNotesArea();

    NotesPageDeps _deps;
    EventBus& _bus;
    QLabel* _title = nullptr;
    QWidget* _offline = nullptr;
    QLabel* _indexFill = nullptr;
    controls::RefreshControl* _refresh = nullptr;
    VersionBadge* _badge = nullptr;
    NoteListView* _list = nullptr;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _composer;
    QPointer<QWidget> _leftPanel;
    QPointer<QWidget> _assistantPanel;
    QPointer<QWidget> _subMenu;
    QHBoxLayout* _row = nullptr;
    EventBus::ListenerId _versionListener = 0;
    EventBus::ListenerId _netListener = 0;
    bool _subscribed = false;
    bool _signedOut = false;
    cards::TopBarWidthRules* _widthRules = nullptr;
    QPointer<QWidget> _watchedWindow;
};

/// The notes page as the main window installs it.
[[nodiscard]] QWidget* createNotesPage(NotesPageDeps deps, QWidget* parent = nullptr);

}  // namespace vorlen::notes::ui
