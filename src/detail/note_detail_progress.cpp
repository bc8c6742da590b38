// The summary progress of a recording in the detail view: started while the server summarises,
// refreshed every second, paused in the background, played out when the summary arrives and
// dropped (with the summary tab) when it fails.
#include <QDateTime>

#include "detail/note_detail_logic.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"

namespace vorlen::detail {
namespace {

constexpr qint64 kProgressRefreshMs = 1000;
// Pace of completeSummaryProgress: three stages ending in the completed one would take 250 + 250 +
// 400 = 900 ms.
constexpr qint64 kStageStepMs = 250;
constexpr qint64 kCompletedStepMs = 400;

}  // namespace

// Signals only a real change, so a refresh that finds the same stage again causes no update.
void NoteDetailLogic::setProgressStage(notes::SummaryProgressStage stage) {
    if (_progressStage != stage) {
        _progressStage = stage;
        Q_EMIT summaryProgressChanged();
    }
}

// Serves the first start, the resume and a refresh that finds no record. Progress is stored under
// the note's unique id, so a note without one gets none.
void NoteDetailLogic::startSummaryProgress(const ContentBean& note) {
    const QString id = note.unique_id.value_or(QString());
    if (id.isEmpty()) {
        return;
    }
    const bool hasMedia = note.attachment && !note.attachment->isEmpty();
    // Duration and size fall back separately: an attachment with a duration but no size uses its
    // own duration and the note's size, or 0 if that is missing too.
    const qint64 duration = hasMedia && note.attachment->first().duration ? *note.attachment->first().duration
                                                                          : note.file_duration.value_or(0);
    const qint64 size =
        hasMedia && note.attachment->first().size ? *note.attachment->first().size : note.size.value_or(0);
    notes::SummaryProgressStore progress(&store(), clock());
    const notes::SummaryProgressRecord record = progress.ensureStarted(duration, size, id);
    const notes::SummaryProgressStage stage = record.stageAt(QDateTime::fromMSecsSinceEpoch(clock().nowMs()));
    // The flow is created once and kept, so a repeated start advances the same flow instead of
    // beginning another.
    if (!_progressFlow) {
        _progressFlow.emplace(stage);
    }
    setProgressStage(_progressFlow->advanceTo(stage));
    // Signalled apart from the stage, because the progress can become visible while the stage
    // stays as it was.
    if (!_progressVisible) {
        _progressVisible = true;
        Q_EMIT summaryProgressChanged();
    }
    armProgressTimer();
}

// A one-shot timer that arms itself again after each refresh; cancelling first keeps a single one
// running.
void NoteDetailLogic::armProgressTimer() {
    cancelProgressTimer();
    QPointer<NoteDetailLogic> self(this);
    _progressTimer = clock().schedule(kProgressRefreshMs, this, [self] {
        // An empty handle means the timer was cancelled, so the callback does nothing.
        if (!self || self->_disposed || !self->_progressTimer) {
            return;
        }
        // Cleared before the refresh, which may arm a new timer through startSummaryProgress. The
        // test below then finds that timer and does not arm a second. It also checks self again,
        // since a slot run by the refresh could delete the view.
        self->_progressTimer.reset();
        self->refreshSummaryProgress();
        if (self && !self->_progressTimer && self->_note && isRecordingSummaryProcessing(*self->_note) &&
            !self->_completingProgress && !self->_disposed) {
            self->armProgressTimer();
        }
    });
}

void NoteDetailLogic::cancelProgressTimer() {
    if (_progressTimer) {
        clock().cancel(*_progressTimer);
        _progressTimer.reset();
    }
}

// While the stages are being played out, completeSummaryProgress alone moves the stage, so a
// refresh steps aside.
void NoteDetailLogic::refreshSummaryProgress() {
    if (!_note || !isRecordingSummaryProcessing(*_note) || _completingProgress) {
        return;
    }
    const std::optional<notes::SummaryProgressRecord> record =
        notes::SummaryProgressStore(&store(), clock()).read(_note->unique_id.value_or(QString()));
    if (!record) {
        startSummaryProgress(*_note);
        return;
    }
    const notes::SummaryProgressStage stage =
        record->stageAt(QDateTime::fromMSecsSinceEpoch(clock().nowMs()));
    if (!_progressFlow) {
        _progressFlow.emplace(stage);
    }
    setProgressStage(_progressFlow->advanceTo(stage));
}

// Stopping the timer loses nothing: the stage is worked out from the stored record and the clock,
// not from counted ticks.
void NoteDetailLogic::pauseSummaryProgress() {
    cancelProgressTimer();
}

void NoteDetailLogic::resumeSummaryProgress() {
    if (_disposed || !_note || !isRecordingSummaryProcessing(*_note) || _completingProgress) {
        return;
    }
    startSummaryProgress(*_note);
}

// Acts on sound types 2 and 3 only. Status 1 starts the progress, 2 plays it out, 3 drops it; any
// other status just stops the timer.
void NoteDetailLogic::syncSummaryProgressState(const ContentBean& note) {
    if (note.soundType != 2 && note.soundType != 3) {
        return;
    }
    const QString id = note.unique_id.value_or(QString());
    if (note.summaryStatus == 1) {
        promoteToSummaryDetail();
        startSummaryProgress(note);
        if (_currentTab != 0) {
            _currentTab = 0;
            Q_EMIT currentTabChanged(0);
        }
        return;
    }
    cancelProgressTimer();
    notes::SummaryProgressStore progress(&store(), clock());
    if (note.summaryStatus == 2) {
        progress.finish(id, 2);
        if (_summaryType == SummaryType::none) {
            // The promotion loads the tab contents itself; only the points remain.
            promoteToSummaryDetail();
            (void)loadQAPointsData();
        } else {
            _summaryType = getSummaryType(note);
            loadTabContents(true);
        }
        // If the progress was never shown there is nothing to play out.
        if (_progressVisible) {
            (void)completeSummaryProgress();
        }
    } else if (note.summaryStatus == 3) {
        progress.finish(id, 3);
        // A playout asleep in completeSummaryProgress sees the new generation when it wakes and
        // returns without touching the flags, so they are cleared here.
        ++_progressGeneration;
        _completingProgress = false;
        _progressVisible = false;
        Q_EMIT summaryProgressChanged();
        if (_summaryType != SummaryType::none) {
            _summaryType = SummaryType::none;
            updateTabControllerLength();
        }
        Q_EMIT rebuild();
    }
}

void NoteDetailLogic::promoteToSummaryDetail() {
    if (_summaryType != SummaryType::none) {
        return;
    }
    // Cut before the data is set up again, so a connection made there would not run beside the old
    // one.
    QObject::disconnect(_audioConnection);
    initializeData();
    Q_EMIT rebuild();
}

QCoro::Task<> NoteDetailLogic::completeSummaryProgress() {
    if (_completingProgress) {
        co_return;
    }
    // Keeps the refresh and a second call out until the playout ends.
    _completingProgress = true;
    const int generation = ++_progressGeneration;
    if (!_progressFlow) {
        _progressFlow.emplace(_progressStage);
    }
    const QList<notes::SummaryProgressStage> stages = _progressFlow->completionStages();
    QPointer<NoteDetailLogic> self(this);
    for (const notes::SummaryProgressStage stage : stages) {
        // self is tested before _disposed, which must not be read once the object is gone. An
        // outdated run leaves the flags alone, as they may belong to a newer one.
        if (!self || _disposed || generation != _progressGeneration) {
            co_return;
        }
        setProgressStage(stage);
        const qint64 pause =
            stage == notes::SummaryProgressStage::completed ? kCompletedStepMs : kStageStepMs;
        co_await sleepFor(clock(), pause, this);
    }
    if (!self || _disposed || generation != _progressGeneration) {
        co_return;
    }
    // Hidden only after the last pause, so the completed stage stays on screen for its 400 ms.
    _progressVisible = false;
    _completingProgress = false;
    LogUtils::i(QStringLiteral("NoteDetailLogic: summary shown for ") + _noteUniqueId);
    Q_EMIT summaryProgressChanged();
    Q_EMIT rebuild();
}

}  // namespace vorlen::detail
