/*
 * Moves one recording between its page, the floating pill and its tear-down. Opening the page
 * creates a controller or reuses the running one, waits until the page closes, and then shows the
 * pill or, for a completed recording, tears it down. Tear-down updates the visible state at once
 * but releases the controller after a delay, and reopening within that delay calls it off. The
 * flag _tornDown and the counter _generation tell the delayed step whether it still applies.
 */
#include "voice/global_ai_voice_manager.h"

#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "voice/recording_note_saver.h"
#include "voice/sound_record_controller.h"

namespace vorlen {

GlobalAiVoiceManager::GlobalAiVoiceManager(GlobalAiVoiceDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

// The controller is closed here, while the manager that serves as its host is still whole; the
// unique_ptr deletes it afterwards.
GlobalAiVoiceManager::~GlobalAiVoiceManager() {
    if (_controller) {
        _controller->onClose();
    }
}

void GlobalAiVoiceManager::setRecordingActive(bool on) {
    if (_recordingActive == on) {
        return;
    }
    _recordingActive = on;
    Q_EMIT recordingActiveChanged(on);
}

QCoro::Task<> GlobalAiVoiceManager::showVoiceTransitionDialog(
    std::function<void(const ContentBean&)> saveNoteCall) {
    if (_deps.dictationActive && _deps.dictationActive()) {
        ToastUtil::showErrorToast(QStringLiteral("语音输入进行中，请先结束语音输入"));
        co_return;
    }
    if (_pageShown) {
        co_return;
    }
    // The manager can be destroyed while the page is open, so it is checked again before the pill
    // is shown.
    QPointer<GlobalAiVoiceManager> self(this);
    SoundRecordController* controller = showOrCreateRecord(std::move(saveNoteCall));
    if (controller && _views) {
        co_await _views->showPage(*controller);
    }
    if (self) {
        showFloatingWindow();
    }
}

SoundRecordController* GlobalAiVoiceManager::showOrCreateRecord(
    std::function<void(const ContentBean&)> saveNoteCall) {
    // Clearing this flag also makes a pending delayed tear-down do nothing.
    _tornDown = false;
    hideFloatingWindow();
    _pageShown = true;
    setRecordingActive(true);
    // A running recording keeps the save callback it was created with; the one passed now is
    // dropped.
    if (_controller) {
        return _controller.get();
    }
    if (!_deps.createController) {
        return nullptr;
    }
    _saveNoteCall = std::move(saveNoteCall);
    _controller = _deps.createController(this);
    ++_generation;
    Q_EMIT controllerChanged();
    (void)_controller->init();
    return _controller.get();
}

void GlobalAiVoiceManager::showFloatingWindow() {
    // destroy() sets _tornDown before it returns, so the check below then leaves without showing a
    // pill.
    if (_controller && _controller->completed()) {
        destroy();
    }
    if (_tornDown) {
        return;
    }
    _pageShown = false;
    _floatingVisible = true;
    if (_views && _controller) {
        _views->showFloating(*_controller);
    }
}

void GlobalAiVoiceManager::hideFloatingWindow() {
    _floatingVisible = false;
    if (_views) {
        _views->hideFloating();
    }
}

void GlobalAiVoiceManager::destroy() {
    // _pageShown is left as it is until the delayed step. The page can therefore be asked to close
    // after it has already closed, and showVoiceTransitionDialog returns early in the meantime.
    _tornDown = true;
    // A recording that stopped on its own takes its page with it.
    if (_pageShown) {
        closeRecordingPage();
    }
    hideFloatingWindow();
    setRecordingActive(false);
    const quint64 generation = _generation;
    Clock* clock = _deps.clock ? _deps.clock : &Clock::instance();
    clock->schedule(kTearDownMs, this, [this, generation] {
        // A new recording started within the delay keeps its controller.
        if (generation != _generation || !_tornDown) {
            return;
        }
        _pageShown = false;
        if (_controller) {
            // The member is emptied before onClose runs, so controller() already returns null
            // during that call. deleteLater leaves the deletion to the event loop, after calls
            // still on the stack have returned.
            std::unique_ptr<SoundRecordController> gone = std::move(_controller);
            gone->onClose();
            gone.release()->deleteLater();
        }
        _saveNoteCall = {};
        if (_deps.clearKeyPoints) {
            _deps.clearKeyPoints();
        }
        Q_EMIT controllerChanged();
    });
}

QCoro::Task<> GlobalAiVoiceManager::onFloatingWindowTapped() {
    hideFloatingWindow();
    (void)UserActionManager::instance().sendAction(QStringLiteral("0032"));
    co_await showVoiceTransitionDialog();
}

QCoro::Task<std::optional<ContentBean>> GlobalAiVoiceManager::finishFromPanel() {
    if (!_controller) {
        co_return std::nullopt;
    }
    QPointer<GlobalAiVoiceManager> self(this);
    QPointer<SoundRecordController> controller(_controller.get());
    // Read before the wait, because the controller may be torn down by the time complete()
    // returns.
    const bool offline = controller->offline();
    std::optional<ContentBean> note = co_await controller->complete();
    if (!self) {
        co_return note;
    }
    // The page closes whatever came back; a too-short recording goes on in the pill.
    closeRecordingPage();
    if (note && !offline && _deps.openDetail) {
        _deps.openDetail(*note);
    }
    (void)UserActionManager::instance().sendAction(QStringLiteral("0028"));
    co_return note;
}

QCoro::Task<std::optional<ContentBean>> GlobalAiVoiceManager::finish(FinishedRecording recording) {
    if (!_deps.saver) {
        LogUtils::w(QStringLiteral("没有录音保存: ") + recording.noteId);
        co_return std::nullopt;
    }
    // A local copy is needed because the delayed tear-down can clear _saveNoteCall while the save
    // is still running.
    const std::function<void(const ContentBean&)> call = _saveNoteCall;
    std::optional<ContentBean> saved = co_await _deps.saver->save(std::move(recording), call);
    co_return saved;
}

void GlobalAiVoiceManager::closeRecordingPage() {
    if (_views) {
        _views->closePage();
    }
}

}  // namespace vorlen
