/*
 * Keeps the find text, its options and the list of matches for one controller, and shows the
 * current match as the controller's selection. Changes of text or option lead to search(), at once
 * or after the debounce, which rebuilds the list and picks the current match again. Stepping moves
 * through that stored list, so the replacements search again after they edit. A separate single
 * instance tracks which controller has the find strip open.
 */
#include "editor/search_replace.h"

#include "editor/rich_text_controller.h"
#include "foundation/clock.h"

namespace vorlen::editor {

SearchReplaceState::SearchReplaceState(RichTextController* controller, QObject* parent)
    : QObject(parent), _controller(controller) {}

SearchReplaceState::~SearchReplaceState() {
    // The scheduled callback captures `this`, so it must not stay pending once the object is gone.
    cancelTimer();
}

void SearchReplaceState::cancelTimer() {
    if (_timer) {
        Clock::instance().cancel(_timer);
        _timer = 0;
    }
}

int SearchReplaceState::matchLength(int offset) const {
    // An embed is one character in the document however long its searched form is: finding "Bob"
    // in an embed selects 1 character, not 3.
    if (_controller && offset >= 0 && offset < _controller->plainText().size() &&
        _controller->plainText().at(offset) == kEmbedChar) {
        return 1;
    }
    return int(_findText.size());
}

void SearchReplaceState::setCaseSensitive(bool on) {
    _caseSensitive = on;
    search();
}

void SearchReplaceState::setWholeWord(bool on) {
    _wholeWord = on;
    search();
}

void SearchReplaceState::setFindTextDebounced(const QString& text) {
    if (text != _findText) {
        _findText = text;
        Q_EMIT findTextChanged();
    }
    // Each call restarts the wait, so changes at 0, 100 and 200 ms lead to one search at 480 ms.
    // Until then the matches still belong to the earlier text.
    cancelTimer();
    _timer = Clock::instance().schedule(kDebounceMs, this, [this]() {
        // Zero means no pending timer; clearing it first keeps cancelTimer() from cancelling one
        // that has already fired.
        _timer = 0;
        search();
    });
}

void SearchReplaceState::setFindText(const QString& text) {
    // Drops a pending debounced search, which would only repeat the one below.
    cancelTimer();
    if (text != _findText) {
        _findText = text;
        Q_EMIT findTextChanged();
    }
    search();
}

void SearchReplaceState::search() {
    if (!_controller) {
        return;
    }
    if (_findText.isEmpty()) {
        _matches.clear();
        _currentIndex = 0;
        _controller->updateSelection(TextSelection::collapsed(_controller->selection().baseOffset));
        Q_EMIT matchesChanged();
        return;
    }
    // Remembers where the current match was, so the new search stays near it. With 10 noted and
    // new matches 4, 12 and 30, 12 becomes current; if no match lies at or after it, the first one
    // does.
    const int noted = _matches.isEmpty() ? 0 : _matches.value(_currentIndex, 0);
    _matches = _controller->search(_findText, _caseSensitive, _wholeWord);
    _currentIndex = 0;
    for (int i = 0; i < _matches.size(); ++i) {
        if (_matches[i] >= noted) {
            _currentIndex = i;
            break;
        }
    }
    selectCurrent();
    Q_EMIT matchesChanged();
}

// Callers must have checked the controller. With no matches, the selection collapses to its base
// offset.
void SearchReplaceState::selectCurrent() {
    if (_matches.isEmpty()) {
        _controller->updateSelection(TextSelection::collapsed(_controller->selection().baseOffset));
        return;
    }
    const int start = _matches[_currentIndex];
    _controller->updateSelection({start, start + matchLength(start)});
}

void SearchReplaceState::next() {
    if (_matches.isEmpty() || !_controller) {
        return;
    }
    _currentIndex = (_currentIndex + 1) % int(_matches.size());
    selectCurrent();
    Q_EMIT matchesChanged();
}

void SearchReplaceState::previous() {
    if (_matches.isEmpty() || !_controller) {
        return;
    }
    // Adding the size first avoids a negative remainder: from index 0 of 3, (0 - 1 + 3) % 3 gives
    // 2.
    _currentIndex = (_currentIndex - 1 + int(_matches.size())) % int(_matches.size());
    selectCurrent();
    Q_EMIT matchesChanged();
}

void SearchReplaceState::replaceCurrent(const QString& replacement) {
    if (!_controller || _controller->readOnly() || _matches.isEmpty() || _findText.isEmpty()) {
        return;
    }
    const int start = _matches[_currentIndex];
    // This caret lasts only if the search below finds nothing more; otherwise the next match is
    // selected.
    _controller->replaceText(start, matchLength(start), replacement,
                             TextSelection::collapsed(start + int(replacement.size())));
    search();
}

void SearchReplaceState::replaceAll(const QString& replacement) {
    if (!_controller || _controller->readOnly() || _findText.isEmpty()) {
        return;
    }
    // Searches afresh, because the stored matches may be older than the text or the document.
    const QList<int> found = _controller->search(_findText, _caseSensitive, _wholeWord);
    if (found.isEmpty()) {
        search();
        return;
    }
    // Non-overlapping matches, left to right, with their lengths fixed before any change.
    QList<QPair<int, int>> picked;
    int reach = -1;
    for (int offset : found) {
        // For "aa" in "aaaa" the search gives 0, 1 and 2; 0 moves `reach` to 2, so 1 is skipped
        // and 2 is taken.
        if (offset >= reach) {
            const int len = matchLength(offset);
            picked.append({offset, len});
            reach = offset + len;
        }
    }
    // One replacement over the length cap refuses them all, never a part.
    Delta whole;
    int at = 0;
    for (const auto& [offset, len] : picked) {
        // Retains cover the gap since the previous match. Replacing both "a" in "a-a" is offered
        // to the check as index 0, length 2 and both inserts together.
        whole.retain(offset - at).remove(len).insert(replacement);
        at = offset + len;
    }
    if (!_controller->allowsChange(whole)) {
        return;
    }
    History& history = _controller->document()->history();
    history.beginGroup();
    // Going from last to first keeps the remaining offsets valid, since a replacement of another
    // length shifts only the text after it.
    for (auto it = picked.crbegin(); it != picked.crend(); ++it) {
        _controller->replaceText(it->first, it->second, replacement,
                                 TextSelection::collapsed(it->first + int(replacement.size())));
    }
    history.endGroup();
    history.cut();
    search();
}

QuillSearchStrip& QuillSearchStrip::instance() {
    static QuillSearchStrip strip;
    return strip;
}

void QuillSearchStrip::open(RichTextController* controller) {
    // A read-only controller is ignored and leaves the strip where it is.
    if (!controller || controller->readOnly() || _controller == controller) {
        return;
    }
    _controller = controller;
    Q_EMIT controllerChanged();
}

void QuillSearchStrip::close() {
    // QPointer becomes null when its controller is destroyed, so closing after that emits nothing.
    if (!_controller) {
        return;
    }
    _controller = nullptr;
    Q_EMIT controllerChanged();
}

}  // namespace vorlen::editor
