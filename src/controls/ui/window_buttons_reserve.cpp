/*
 * Works out the window buttons' box and the larger kept-out area from the window's width alone,
 * and keeps a header's layout clear of that area. A keeper object, owned by the header, listens to
 * the header and its ancestors up to the window. Their show, resize, move and parent changes make
 * it set the right margin anew.
 */
#include "controls/ui/window_buttons_reserve.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QWidget>

namespace vorlen::controls {
namespace {

/// Follows the header and its window and sets the header's right margin from their geometry.
class ReserveKeeper final : public QObject {
public:
    explicit ReserveKeeper(QWidget* header) : QObject(header), _header(header) {
        if (QLayout* layout = header->layout()) {
            // The margin found now is the base to which each overlap is added, so the layout and
            // its own margins must be set before the keeper is made.
            _baseRight = layout->contentsMargins().right();
        }
        header->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::Move:
            case QEvent::ParentChange:
                if (watched == _header) {
                    follow();
                }
                apply();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    /// The window's resizes and the moves of the header's ancestors shift it against the area.
    void follow() {
        for (QWidget* w = _header->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            // Each ancestor is added once, however often the header reports a change. Ancestors
            // from before a parent change stay watched, and their events merely run apply() again.
            if (!_watched.contains(w)) {
                _watched.append(w);
                w->installEventFilter(this);
            }
        }
    }

    void apply() {
        QLayout* layout = _header ? _header->layout() : nullptr;
        if (!layout) {
            return;
        }
        QWidget* window = _header->window();
        const QRect area = WindowButtonsReserve::area(window->width());
        const QRect inWindow(_header->mapTo(window, QPoint(0, 0)), _header->size());
        int extra = 0;
        if (window != _header && inWindow.top() < area.bottom() && inWindow.bottom() > area.top()) {
            // QRect::right() is the last pixel inside, hence the + 1. A header filling an 800-wide
            // window ends at 799 and the area starts at 671, so the overlap is 129. A header
            // ending left of the area gives a negative number, which is bounded to 0.
            extra = qBound(0, inWindow.right() + 1 - area.left(), inWindow.width());
        }
        QMargins m = layout->contentsMargins();
        if (m.right() != _baseRight + extra) {
            m.setRight(_baseRight + extra);
            layout->setContentsMargins(m);
        }
    }

    QPointer<QWidget> _header;
    QList<QPointer<QWidget>> _watched;
    int _baseRight = 0;
};

}  // namespace

QRect WindowButtonsReserve::buttons(int windowWidth) {
    return QRect(windowWidth - kRight - kButtonsWidth, kTop, kButtonsWidth, kButtonsHeight);
}

QRect WindowButtonsReserve::area(int windowWidth) {
    const QRect box = buttons(windowWidth);
    // For a width of 800 the box starts at 679 and ends at row 27, so the area covers columns 671
    // to 799 and rows 0 to 31.
    return QRect(QPoint(box.left() - kGap, 0), QPoint(windowWidth - 1, box.bottom() + kGap / 2));
}

void WindowButtonsReserve::keepClear(QWidget* header) {
    if (header) {
        new ReserveKeeper(header);
    }
}

}  // namespace vorlen::controls
