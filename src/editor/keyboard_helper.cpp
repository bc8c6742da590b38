/*
 * Tracks held keys by filtering the application's key events into one shared set, which the static
 * queries read. The helper has to be installed before the queries can reflect real keys; direct
 * calls to press and release feed the same set.
 */
#include "editor/keyboard_helper.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace vorlen::editor {

KeyboardHelper& KeyboardHelper::instance() {
    static KeyboardHelper helper;
    return helper;
}

void KeyboardHelper::installOn(QCoreApplication* application) {
    // A second install on the same application would connect the signals below twice.
    if (!application || _installedOn == application) {
        return;
    }
    _installedOn = application;
    // Keys held under an earlier application mean nothing for the new one.
    _pressed.clear();
    application->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(application)) {
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this] { releaseAll(); });
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                releaseAll();
            }
        });
    }
}

void KeyboardHelper::ensureInstalled() {
    instance().installOn(QCoreApplication::instance());
}

// The filter reports the left key for either side; the right one is asked for because press can
// set it directly.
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

// Observes without consuming: each path returns the base filter's result, so key events still
// reach their target.
bool KeyboardHelper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationDeactivate || event->type() == QEvent::WindowDeactivate) {
        releaseAll();
        return QObject::eventFilter(watched, event);
    }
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
            // The keypad's key is stored apart, so isEnterPressed stays false for it.
            which = (key->modifiers() & Qt::KeypadModifier) ? KeypadEnter : Enter;
            break;
        default:
            break;
    }
    // A held key may repeat as release and press pairs; skipping them keeps it in the set until it
    // is really let go.
    if (which && !key->isAutoRepeat()) {
        down ? press(*which) : release(*which);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen::editor
