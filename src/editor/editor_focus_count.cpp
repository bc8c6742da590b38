/*
 * Keeps a process-wide count and a flag and signals only real changes; each increment needs a
 * matching decrement, since a surplus decrement at 0 is ignored silently.
 */
#include "editor/editor_focus_count.h"

namespace vorlen::editor {

EditorFocusCount& EditorFocusCount::instance() {
    static EditorFocusCount count;
    return count;
}

void EditorFocusCount::increment() {
    ++_count;
    Q_EMIT countChanged();
}

void EditorFocusCount::decrement() {
    if (_count == 0) {
        return;
    }
    --_count;
    Q_EMIT countChanged();
}

void EditorFocusCount::setComposerFocused(bool focused) {
    if (focused == _composerFocused) {
        return;
    }
    _composerFocused = focused;
    Q_EMIT composerFocusedChanged();
}

}  // namespace vorlen::editor
