/*
 * Drives one dictation from start to final transcript through coroutines that may outlast the
 * controller. start() takes the manager's slot, creates a session and wires its signals; live
 * texts then pass through onSessionTranscript to the onTranscript hook and the signal. User stops,
 * both timers, session errors and dispose() end a session through stop(), which moves it into
 * finishStop, where the slot is freed once the session is disposed. _generation and _stopping tell
 * a resumed coroutine that a stop came in between; QPointer guards tell it whether the controller
 * still exists.
 */
#include "voice/realtime_voice_input_controller.h"

#include <cmath>

#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/realtime_voice_input_session.h"

namespace vorlen {

RealtimeVoiceInputController::RealtimeVoiceInputController(RealtimeVoiceInputOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _manager(_options.manager) {
    if (!_options.onErrorMessage) {
        _options.onErrorMessage = [](const QString& text) { ToastUtil::showToast(text); };
    }
}

RealtimeVoiceInputController::~RealtimeVoiceInputController() {
    cancelTimers();
    if (_manager) {
        _manager->release(this);
    }
}

void RealtimeVoiceInputController::setState(RealtimeVoiceInputState state) {
    if (_state == state) {
        return;
    }
    _state = state;
    if (!_disposed) {
        Q_EMIT stateChanged(state);
    }
}

void RealtimeVoiceInputController::setVolume(double volume, bool force) {
    // The comparison is with the last published level, so slow drift adds up: after 0.50, 0.51 is
    // dropped and 0.53 passes. The 1e-9 absorbs rounding at exactly one step, and `force` lets a
    // reset from 0.01 to 0 through.
    if (!force && std::abs(volume - _volume) < kVolumeStep - 1e-9) {
        return;
    }
    if (volume == _volume) {
        return;
    }
    _volume = volume;
    if (!_disposed) {
        Q_EMIT volumeChanged(volume);
    }
}

void RealtimeVoiceInputController::message(const QString& text) {
    if (_options.onErrorMessage) {
        _options.onErrorMessage(text);
    }
}

QCoro::Task<bool> RealtimeVoiceInputController::start() {
    if (_disposed) {
        co_return false;
    }
    // isBusy() does not cover this case, because stop() sets idle before the old session has
    // finished.
    if (_stopping) {
        message(kPreparing);
        co_return false;
    }
    if (isBusy()) {
        co_return false;
    }
    if (!_manager || !_manager->acquire(this)) {
        message(_manager && _manager->isStoppingInBackground() ? kPreparing : kBusyOtherField);
        co_return false;
    }
    _transcript.clear();
    setVolume(0.0, true);
    _errorReported = false;
    setState(RealtimeVoiceInputState::preparing);
    _session = _options.sessionFactory();
    RealtimeVoiceInputSession* session = _session.get();
    // stop() raises the number too, so a mismatch after the await reveals a stop even if it has
    // already completed and cleared _stopping.
    const quint64 generation = ++_generation;
    connect(session, &RealtimeVoiceInputSession::transcript, this,
            &RealtimeVoiceInputController::onSessionTranscript);
    connect(session, &RealtimeVoiceInputSession::volume, this,
            &RealtimeVoiceInputController::onSessionVolume);
    connect(session, &RealtimeVoiceInputSession::failed, this, &RealtimeVoiceInputController::onSessionError);
    QPointer<RealtimeVoiceInputController> self(this);
    const VoiceInputStart started = co_await session->start();
    if (!self) {
        co_return false;
    }
    if (started.kind == VoiceInputStart::Kind::started) {
        if (_disposed || _stopping || _generation != generation || _session.get() != session) {
            co_return false;
        }
        setState(RealtimeVoiceInputState::recording);
        // The callback clears its own id first, so the cancelTimers() call inside stop() does not
        // cancel a timer that has already fired.
        _maxTimer = clock().schedule(_options.maxDurationMs, this, [this] {
            _maxTimer = 0;
            (void)automaticStop(kMaxDuration);
        });
        // Must follow setState(recording), since outside that state the call arms nothing.
        restartNoTranscriptTimer();
        co_return true;
    }
    const bool stopBegan = _stopping.has_value() || _generation != generation;
    const bool quiet = started.kind == VoiceInputStart::Kind::cancelled || stopBegan || _disposed;
    if (quiet) {
        co_return false;
    }
    LogUtils::e(QStringLiteral("实时语音输入启动失败：") + started.message);
    message(started.message.isEmpty() ? kGeneralFailure : started.message);
    // Moving the session out leaves _session null during the release, so a stop() arriving
    // meanwhile returns the current transcript at once, while the preparing state still turns a
    // new start() away.
    if (_session.get() == session) {
        std::unique_ptr<RealtimeVoiceInputSession> owned = std::move(_session);
        co_await releaseSession(owned.get());
        if (!self) {
            co_return false;
        }
    }
    if (!_disposed) {
        setState(RealtimeVoiceInputState::error);
    }
    co_return false;
}

QCoro::Task<QString> RealtimeVoiceInputController::stop() {
    if (_stopping) {
        // A copy is awaited because finishStop resets _stopping before it sets the result.
        const OneShot<QString> running = *_stopping;
        const QString result = co_await running;
        co_return result;
    }
    if (!_session) {
        const QString current = _transcript;
        co_return current;
    }
    cancelTimers();
    setVolume(0.0, true);
    OneShot<QString> done;
    // Set before the idle state is announced, so a stateChanged listener that calls start() is
    // refused while the old session winds down.
    _stopping = done;
    ++_generation;
    if (!_disposed) {
        setState(RealtimeVoiceInputState::idle);
    }
    (void)finishStop(std::move(_session), done);
    const QString result = co_await done;
    co_return result;
}

QCoro::Task<> RealtimeVoiceInputController::finishStop(std::unique_ptr<RealtimeVoiceInputSession> session,
                                                       OneShot<QString> done) {
    QPointer<RealtimeVoiceInputController> self(this);
    const VoiceInputStop stopped = co_await session->stop();
    // The coroutine owns the session, so it can still dispose of it and answer waiting callers
    // after the controller is gone.
    if (!self) {
        co_await session->dispose();
        done.set(stopped.transcript.value_or(QString()));
        co_return;
    }
    // An absent or empty final text leaves the live transcript standing, and that is what callers
    // then receive.
    const QString final = stopped.transcript.value_or(_transcript);
    if (!final.isEmpty() && final != _transcript) {
        _transcript = final;
        if (_options.onTranscript) {
            _options.onTranscript(final);
        }
        if (!_disposed) {
            Q_EMIT transcriptChanged(final);
        }
    }
    if (stopped.failure) {
        _errorReported = true;
        LogUtils::e(QStringLiteral("实时语音输入停止失败：") + *stopped.failure);
        message(stopped.failure->isEmpty() ? kGeneralFailure : *stopped.failure);
    }
    co_await releaseSession(session.get());
    session.reset();
    if (!self) {
        done.set(final);
        co_return;
    }
    _stopping.reset();
    setVolume(0.0, true);
    // stop() has already shown idle; a failure during the run or in this stop becomes the error
    // state only now, after the slot is free.
    if (!_disposed && _errorReported) {
        setState(RealtimeVoiceInputState::error);
    }
    const QString result = _transcript;
    // Set last, so a caller continuing from stop() finds _stopping clear and may start again.
    done.set(result);
}

QCoro::Task<> RealtimeVoiceInputController::releaseSession(RealtimeVoiceInputSession* session) {
    QPointer<RealtimeVoiceInputController> self(this);
    cancelTimers();
    // Disconnecting first keeps signals emitted during disposal from reaching the controller.
    disconnect(session, nullptr, this, nullptr);
    co_await session->dispose();
    if (self && _manager) {
        _manager->release(this);
    }
}

QCoro::Task<> RealtimeVoiceInputController::toggle() {
    switch (_state) {
        case RealtimeVoiceInputState::recording: {
            const QString text = co_await stop();
            (void)text;
            break;
        }
        case RealtimeVoiceInputState::preparing:
            break;
        case RealtimeVoiceInputState::idle:
        case RealtimeVoiceInputState::error: {
            const bool ok = co_await start();
            (void)ok;
            break;
        }
    }
}

void RealtimeVoiceInputController::dispose() {
    if (_disposed) {
        return;
    }
    // Set before stop() to silence the signals; finishStop may still pass a changed final
    // transcript to onTranscript.
    _disposed = true;
    cancelTimers();
    if (!_session) {
        // With a stop under way, finishStop frees the slot itself once its session is disposed.
        if (_manager && !_stopping) {
            _manager->release(this);
        }
    } else {
        (void)stop();
    }
}

void RealtimeVoiceInputController::onSessionTranscript(const QString& text) {
    if (_disposed || text.isEmpty() || text == _transcript) {
        return;
    }
    _transcript = text;
    if (_options.onTranscript) {
        _options.onTranscript(text);
    }
    // Only a changed text gets this far, so repeats do not extend the silence limit. The hook may
    // have ended the recording, which the call checks again.
    restartNoTranscriptTimer();
    Q_EMIT transcriptChanged(text);
}

void RealtimeVoiceInputController::onSessionVolume(double level) {
    if (!_disposed) {
        setVolume(level);
    }
}

void RealtimeVoiceInputController::onSessionError(const QString& text) {
    if (_disposed || _errorReported) {
        return;
    }
    _errorReported = true;
    LogUtils::e(QStringLiteral("实时语音输入异常：") + text);
    const QString shown = text.isEmpty() ? kGeneralFailure : text;
    // While recording, automaticStop runs the owner's hook before the message. While preparing,
    // the message shows at once and stop() makes the pending start() end quietly, so the failure
    // is not shown twice.
    if (_state == RealtimeVoiceInputState::recording) {
        (void)automaticStop(shown);
        return;
    }
    message(shown);
    (void)stop();
}

QCoro::Task<> RealtimeVoiceInputController::automaticStop(QString text) {
    if (_disposed || _state != RealtimeVoiceInputState::recording) {
        co_return;
    }
    // Stopping before the hook is awaited leaves the recording state at once, so a second timer or
    // error cannot enter here during the wait.
    QPointer<RealtimeVoiceInputController> self(this);
    (void)stop();
    if (_options.onAutomaticStop) {
        co_await _options.onAutomaticStop();
        if (!self) {
            co_return;
        }
    }
    if (!_disposed) {
        message(text);
    }
}

void RealtimeVoiceInputController::restartNoTranscriptTimer() {
    if (_idleTimer != 0) {
        clock().cancel(_idleTimer);
        _idleTimer = 0;
    }
    if (_disposed || _state != RealtimeVoiceInputState::recording) {
        return;
    }
    _idleTimer = clock().schedule(_options.noTranscriptTimeoutMs, this, [this] {
        _idleTimer = 0;
        (void)automaticStop(kNoTranscript);
    });
}

void RealtimeVoiceInputController::cancelTimers() {
    if (_maxTimer != 0) {
        clock().cancel(_maxTimer);
        _maxTimer = 0;
    }
    if (_idleTimer != 0) {
        clock().cancel(_idleTimer);
        _idleTimer = 0;
    }
}

}  // namespace vorlen
