#pragma once

#include "editor/delta.h"

#include <QList>

#include <optional>

namespace vorlen::editor {

/// Undo and redo of recorded (change, inverse) pairs; changes close in time merge into one step.
class History final {
public:
    struct Step {
        Delta change;
        Delta inverse;
    };

    explicit History(int mergeWindowMs = 400, int maxSteps = 100)
        : _mergeWindowMs(mergeWindowMs), _maxSteps(maxSteps) {}

    /// While set, `record` keeps nothing (derived formatting stays out of the undo steps).
    bool ignoreChanges = false;

    /// Records `change` applied to `before` at monotonic time `nowMs`.
    void record(const Delta& change, const Delta& before, qint64 nowMs);
    /// Starts a new step with the next record, whatever the time.
    void cut() { _lastRecordMs = -1; }
    void clear();
    /// Between begin and end every record joins one step, whatever the time.
    void beginGroup() {
        _grouping = true;
        _groupStarted = false;
    }
    void endGroup() { _grouping = false; }

    [[nodiscard]] bool canUndo() const { return !_undo.isEmpty(); }
    [[nodiscard]] bool canRedo() const { return !_redo.isEmpty(); }
    [[nodiscard]] int undoCount() const { return int(_undo.size()); }
    /// Takes the newest step for undo (moved to the redo list).
    std::optional<Step> takeUndo();
    /// Takes the newest undone step for redo (moved back to the undo list).
    std::optional<Step> takeRedo();

    /// A step whose change holds more operations takes no further time-window merges.
    static constexpr qsizetype kMaxMergedOps = 64;

private:
    QList<Step> _undo;
    QList<Step> _redo;
    qint64 _lastRecordMs = -1;
    bool _grouping = false;
    bool _groupStarted = false;
    int _mergeWindowMs;
    int _maxSteps;
};

}  // namespace vorlen::editor
