/*
 * Keeps the expansion states of a note list and the one note behind its floating button, and
 * passes collapse and expand requests on as signals. Registering a note replaces the previous one.
 */
#include "controls/card_expand_controller.h"

namespace vorlen::controls {

void CardExpandController::setExpanded(const QString& id, bool value) {
    const auto it = _states.constFind(id);
    if (it != _states.constEnd() && *it == value) {
        return;
    }
    _states.insert(id, value);
}

void CardExpandController::registerFloatingNote(const QString& id) {
    _floatingNoteId = id;
    _showFloatingButton = true;
    Q_EMIT floatingChanged();
}

void CardExpandController::unregisterFloatingNote(const QString& id) {
    // After A and then B register, a late unregister of A must not hide B's button.
    if (_floatingNoteId == id) {
        hideFloatingButton();
    }
}

void CardExpandController::hideFloatingButton() {
    _floatingNoteId.reset();
    _showFloatingButton = false;
    Q_EMIT floatingChanged();
}

void CardExpandController::executeFloatingCollapse() {
    if (!_floatingNoteId) {
        return;
    }
    // Copied because hideFloatingButton, or a slot reached by the signal, can reset
    // `_floatingNoteId`.
    const QString id = *_floatingNoteId;
    Q_EMIT collapseRequested(id);
    hideFloatingButton();
}

void CardExpandController::expandCard(const QString& id) {
    Q_EMIT expandRequested(id);
}

void CardExpandController::clearAllStates() {
    _states.clear();
    if (_floatingNoteId || _showFloatingButton) {
        hideFloatingButton();
    }
}

}  // namespace vorlen::controls
