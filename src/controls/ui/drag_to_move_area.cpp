/*
 * Lets the user move the window by dragging anywhere on the wrapped child, while plain clicks
 * still reach the controls. One event filter sits on the area and on every widget below it,
 * including those added later. A left press records the start, a move past the drag distance
 * begins the drag, and the release ends it. The system is asked to move the window first; if it
 * declines, the area moves the window itself on each mouse move.
 */
#include "controls/ui/drag_to_move_area.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace vorlen::controls {

DragToMoveArea::DragToMoveArea(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // A null window yields false, which selects the manual move.
    _start = [](QWindow* window) { return window && window->startSystemMove(); };
    // Must come after addWidget, which makes the child part of the tree being walked.
    watch(this);
}

// Qt keeps one entry per filter object, so watching a widget again does not deliver its events
// twice.
void DragToMoveArea::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) {
            watch(child);
        }
    }
}

bool DragToMoveArea::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) {
                watch(child);
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                _pressAt = e->globalPosition().toPoint();
                _windowAt = window()->pos();
                // A press that a child ignores travels up its parents, so this ends as the last
                // watched widget to see it; later events count only there, and each is handled
                // once.
                _pressed = watched;
                _dragging = false;
                _following = false;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (_pressed == watched && _following && (e->buttons() & Qt::LeftButton)) {
                // Always computed from the start of the press, so errors do not add up: window at
                // 100,100, press at 150,120 and pointer at 170,125 give 120,105.
                window()->move(_windowAt + e->globalPosition().toPoint() - _pressAt);
                return true;
            }
            // The distance is the sum of both axes: with a drag distance of 10, a move by 6,4
            // already starts the drag, while a shorter one stays a click.
            if (_pressed == watched && !_dragging && (e->buttons() & Qt::LeftButton) &&
                (e->globalPosition().toPoint() - _pressAt).manhattanLength() >=
                    QApplication::startDragDistance()) {
                _dragging = true;
                ++_moves;
                _following = !(_start && _start(window()->windowHandle()));
                if (_following) {
                    window()->move(_windowAt + e->globalPosition().toPoint() - _pressAt);
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (_pressed == watched) {
                _pressed = nullptr;
                if (_dragging) {
                    // A drag is not a tap: the control under it gets no click.
                    _dragging = false;
                    _following = false;
                    return true;
                }
            }
            break;
        // Only a double click that reaches the area itself is swallowed; the child still gets its
        // own first.
        case QEvent::MouseButtonDblClick:
            // The window keeps its size: no maximise or restore on a double click here.
            return watched == this;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::controls
