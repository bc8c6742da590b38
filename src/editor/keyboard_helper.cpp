#include "editor/keyboard_helper.h"

#include <QKeyEvent>

namespace vorlen::editor {

KeyboardHelper& KeyboardHelper::instance() {
    static KeyboardHelper helper;
    return helper;
}

void KeyboardHelper::installOn(QObject* application) {
    application->installEventFilter(this);
}

bool KeyboardHelper::isControlPressed() {
    const auto& k = instance();
    return k.isPressed(ControlLeft) || k.isPressed(ControlRight);
}
bool KeyboardHelper::isCommandPressed() {
    const auto& k = instance();
    return k.isPressed(MetaLeft) || k.isPressed(MetaRight);
}
bool KeyboardHelper::isShiftPressed() {
    const auto& k = instance();
    return k.isPressed(ShiftLeft) || k.isPressed(ShiftRight);
}
bool KeyboardHelper::isEnterPressed() {
    return instance().isPressed(Enter);
}

bool KeyboardHelper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool down = event->type() == QEvent::KeyPress;
    // Qt names no left/right side; the side of a modifier does not matter to the queries.
    std::optional<Key> which;
    switch (key->key()) {
        case Qt::Key_Shift:
            which = ShiftLeft;
            break;
        case Qt::Key_Control:
            which = ControlLeft;
            break;
        case Qt::Key_Meta:
            which = MetaLeft;
            break;
        case Qt::Key_Return:
            which = Enter;
            break;
        case Qt::Key_Enter:
            which = (key->modifiers() & Qt::KeypadModifier) ? KeypadEnter : Enter;
            break;
        default:
            break;
    }
    if (which && !key->isAutoRepeat()) {
        down ? press(*which) : release(*which);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen::editor
