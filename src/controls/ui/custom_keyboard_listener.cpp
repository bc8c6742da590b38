#include "controls/ui/custom_keyboard_listener.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vorlen::controls {

CustomKeyboardListener::CustomKeyboardListener(
    QWidget* page, ClipboardImagePaster::Deps deps,
    std::function<void(const QString&, QWidget* focusAtPress)> onPasted)
    : QObject(page), _page(page), _paster(std::move(deps)), _onPasted(std::move(onPasted)) {
    qApp->installEventFilter(this);
}

CustomKeyboardListener::~CustomKeyboardListener() {
    qApp->removeEventFilter(this);
}

bool CustomKeyboardListener::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !_page) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_V || key->modifiers() != Qt::ControlModifier || key->isAutoRepeat()) {
        return false;
    }
    // A key event travels up the parents when ignored: act only where it is first delivered.
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (!target || (focus ? target != focus : target != _page.data())) {
        return false;
    }
    if (target != _page && !_page->isAncestorOf(target)) {
        return false;
    }
    // Each press is its own run; the saved paths reach the page while it is there.
    QPointer<QObject> self(this);
    QPointer<QWidget> pressedIn(target);
    auto onPasted = [self, this, pressedIn](const QString& path) {
        if (self && _onPasted) {
            _onPasted(path, pressedIn.data());
        }
    };
    _paster.paste(onPasted);
    return false;
}

}  // namespace vorlen::controls
