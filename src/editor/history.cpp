#include "editor/history.h"

namespace vorlen::editor {

void History::record(const Delta& change, const Delta& before, qint64 nowMs) {
    if (ignoreChanges || change.isEmpty()) {
        return;
    }
    _redo.clear();
    Delta inverse = change.invert(before);
    // Edits scattered over the text stop merging once a step has grown large, so that merging
    // stays cheap; typing in one place composes into a few operations and always merges.
    const bool compactStep = !_undo.isEmpty() && _undo.last().change.ops().size() <= kMaxMergedOps;
    const bool merge = _grouping
                           ? _groupStarted
                           : (compactStep && _lastRecordMs >= 0 && nowMs - _lastRecordMs < _mergeWindowMs);
    _groupStarted = _grouping;
    if (!_undo.isEmpty() && merge) {
        Step& top = _undo.last();
        top.change = top.change.compose(change);
        top.inverse = inverse.compose(top.inverse);
    } else {
        _undo.append(Step{change, std::move(inverse)});
        if (_undo.size() > _maxSteps) {
            _undo.removeFirst();
        }
    }
    _lastRecordMs = nowMs;
}

void History::clear() {
    _undo.clear();
    _redo.clear();
    _lastRecordMs = -1;
}

std::optional<History::Step> History::takeUndo() {
    if (_undo.isEmpty()) {
        return std::nullopt;
    }
    Step step = _undo.takeLast();
    _redo.append(step);
    _lastRecordMs = -1;
    return step;
}

std::optional<History::Step> History::takeRedo() {
    if (_redo.isEmpty()) {
        return std::nullopt;
    }
    Step step = _redo.takeLast();
    _undo.append(step);
    _lastRecordMs = -1;
    return step;
}

}  // namespace vorlen::editor
