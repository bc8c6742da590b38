/*
 * Decides what the system-wide key does to the window and turns Control+F inside the application
 * into a bus event. The filter sees events of the whole application, so whatever it does not take
 * goes on to its receiver.
 */
#include "shell/hot_keys.h"

#include "editor/editor_focus_count.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vorlen {

OpenKeyAction openKeyAction(bool minimized, bool focused) {
    return !minimized && focused ? OpenKeyAction::Minimize : OpenKeyAction::ShowAndFocus;
}

QuickSearchKeyFilter* QuickSearchKeyFilter::install(QObject* parent) {
    auto* filter = new QuickSearchKeyFilter(parent);
    // The application object must already exist here.
    QCoreApplication::instance()->installEventFilter(filter);
    return filter;
}

bool QuickSearchKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is ignored, but the rest must equal Control exactly: Control+Shift+F passes
    // through, as do the repeats of a held key.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_F || mods != Qt::ControlModifier || key->isAutoRepeat() ||
        editor::EditorFocusCount::instance().count() >= 1) {
        return QObject::eventFilter(watched, event);
    }
    LogUtils::d(QStringLiteral("quick search key"));
    emitEvent(bus::quickSearch);
    // Taken here: the press would otherwise reach this filter again while it propagates.
    return true;
}

}  // namespace vorlen
