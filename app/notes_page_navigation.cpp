/*
 * Keeps two widgets in step with the notes page: the composer with the chosen calendar day, the
 * list sub-menu with the pointer over the top bar. The first follows a signal and then sets the
 * current state itself; the second uses an event filter that is owned by the bar and goes with it.
 * Sub-menu and bar are looked up once, so both must exist by then, or nothing is installed.
 */
#include "app/notes_page_navigation.h"

#include <QEvent>
#include <QPointer>

#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/ui/content_page.h"

namespace vorlen {

namespace {

/// Hands the top bar's enter and leave to the sub-menu.
class TopBarHover final : public QObject {
public:
    TopBarHover(QWidget* bar, notes::ListSubMenuView* menu) : QObject(bar), _menu(menu) {
        bar->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_menu && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
            _menu->setHostHovered(event->type() == QEvent::Enter);
        }
        // The event is only watched: the base returns false, so the bar still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<notes::ListSubMenuView> _menu;
};

}  // namespace

void followCalendarDay(notes::ContentController& controller, notes::ContentBottom& composer) {
    QPointer<notes::ContentController> page(&controller);
    QObject::connect(&controller, &notes::ContentController::calendarDayAnnounced, &composer,
                     [page, bar = &composer] {
                         if (page) {
                             bar->setCalendarDaySelected(page->calendarDay().has_value());
                         }
                     });
    // A day chosen before the connection would otherwise not show until the next signal.
    composer.setCalendarDaySelected(controller.calendarDay().has_value());
}

void followTopBarHover(notes::ui::ContentPage& page) {
    auto* menu = qobject_cast<notes::ListSubMenuView*>(page.subMenu());
    auto* bar = page.findChild<QWidget*>(QStringLiteral("notesTopBar"));
    if (menu && bar) {
        new TopBarHover(bar, menu);
    }
}

}  // namespace vorlen
