#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/notes_page_wiring.h"
#include "notes/composer/composer_ports.h"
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
namespace long_note {
class LongNoteWindowManager;
}

namespace safety_box {
class SafetyBoxController;
class SafetyBoxNavigatorController;
namespace ui {
class SafetyBoxNavigatorWidget;
}
}  // namespace safety_box

/// The page tag of the box's composer and list operations.
inline const QString kSafetyBoxTag = QStringLiteral("safetyBox");

/// The safety box of one window: its navigator in the discovery page, the lock the shell uses,
/// what the notes page's operations ask of it, its sync pushes, and its list for the editors
/// that save box notes (passed on to the open box). It lives as long as the shell.
class SafetyBoxServices final : public QObject,
                                public SafetyBoxLocker,
                                public notes::SafetyBoxPort,
                                public notes::SafetyBoxNoteList {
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

    // notes::SafetyBoxNoteList: the open box shows the note; nothing while it is locked.
    void updateNoteItem(const ContentBean& note, bool replace) override;

    /// The window's long-note windows: a box note's edit opens there, and the key stays until
    /// a box note's window has closed and its save is stored.
    void setLongNoteWindows(long_note::LongNoteWindowManager* windows);
    /// The notes page's extras the box page uses too (media, editors, pickers, long notes).
    void setPageExtras(NotesPageExtras extras) { _extras = std::move(extras); }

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
    /// The box locked: its key goes once no long-note window needs it.
    void dropKeyWhenIdle();

    AppShell& _shell;
    safety_box::SafetyBoxApis _apis;
    QPointer<safety_box::ui::SafetyBoxNavigatorWidget> _navigator;
    int _minStatusMs = 1000;
    int _smsTickMs = 1000;
    int _refreshDelayMs = 200;
    NotesPageExtras _extras;
    QPointer<long_note::LongNoteWindowManager> _longNotes;
    bool _dropKeyPending = false;
};

/// Installs the safety box: the discovery page's slot (when `discovery` is given), the shell's
/// locker, the notes page's port and the sync pushes. Call before the shell starts; the result
/// belongs to the shell.
SafetyBoxServices& installSafetyBox(AppShell& shell, NotesPageExtras& notes, DiscoveryServices* discovery);

}  // namespace vorlen
