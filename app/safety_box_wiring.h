#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

#include "notes/operations/note_action_ports.h"
#include "safety_box/safety_box_apis.h"
#include "safety_box/ui/safety_box_routes.h"
#include "shell/safety_box_locker.h"

class QWidget;

namespace vorlen {
class AppShell;
class DiscoveryServices;
struct NotesPageExtras;

namespace controls {
class RouteNavigator;
}

namespace safety_box {
class SafetyBoxController;
class SafetyBoxNavigatorController;
namespace ui {
class SafetyBoxNavigatorWidget;
}
}  // namespace safety_box

/// The safety box of one window: its navigator in the discovery page, the lock the shell uses,
/// what the notes page's operations ask of it, and its sync pushes. It lives as long as the shell.
class SafetyBoxServices final : public QObject, public SafetyBoxLocker, public notes::SafetyBoxPort {
    Q_OBJECT

public:
    explicit SafetyBoxServices(AppShell& shell);
    ~SafetyBoxServices() override;

    // SafetyBoxLocker
    void tryLock() override;

    // notes::SafetyBoxPort
    QCoro::Task<bool> isOpenedSafetyBox() override;
    /// The 420 x 420 note-encryption dialog.
    QCoro::Task<bool> showPasswordPage(notes::PwdType type) override;
    void pullNoteList() override;
    void onMoveOut(const ContentBean& note) override;

    /// The discovery page's safety-box slot.
    QWidget* buildNavigator(QWidget* parent);
    /// The box's routes in a settings navigator.
    void installSettingsRoutes(controls::RouteNavigator& settings);
    [[nodiscard]] safety_box::ui::SafetyBoxNavigatorWidget* navigator() const;
    [[nodiscard]] safety_box::SafetyBoxController* boxController() const;
    [[nodiscard]] safety_box::SafetyBoxApis& apis() { return _apis; }
    /// Shortens the waits of the pages (tests).
    void setWaits(int minStatusMs, int smsTickMs, int refreshDelayMs);

private:
    [[nodiscard]] safety_box::ui::SafetyBoxRouteDeps routeDeps();
    QWidget* buildBoxList(safety_box::BoxNavigator& navigator);

    AppShell& _shell;
    safety_box::SafetyBoxApis _apis;
    QPointer<safety_box::ui::SafetyBoxNavigatorWidget> _navigator;
    int _minStatusMs = 1000;
    int _smsTickMs = 1000;
    int _refreshDelayMs = 200;
    bool _inlineEditing = false;
};

/// Installs the safety box: the discovery page's slot (when `discovery` is given), the shell's
/// locker, the notes page's port and the sync pushes. Call before the shell starts; the result
/// belongs to the shell.
SafetyBoxServices& installSafetyBox(AppShell& shell, NotesPageExtras& notes, DiscoveryServices* discovery);

}  // namespace vorlen
