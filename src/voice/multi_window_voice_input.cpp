/*
 * Lets a sub-window dictate through the main window by passing messages between a session and a
 * broker. The session sends start and stop to window 0 and turns the replies that carry its
 * session id into results and signals. The broker runs one real controller at a time, forwards its
 * transcript, volume and errors, and sends a stop result when the dictation ends, whether the
 * sub-window asked for it or not. Both sides await coroutines during which their object can be
 * deleted, so they hold QPointers and check them after the wait.
 */
#include "voice/multi_window_voice_input.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>

#include "editor/media_hosts.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "voice/realtime_voice_input_controller.h"
#include "voice/realtime_voice_input_manager.h"

namespace vorlen {

// Accepts arguments either as JSON text or as a map. Empty text, invalid JSON, a JSON array and
// other types all give an empty object, so callers see a missing session id instead of an error.
QJsonObject voice_call::argumentOf(const QVariant& argument) {
    if (argument.typeId() == QMetaType::QString) {
        const QString text = argument.toString();
        if (!text.isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            return doc.isObject() ? doc.object() : QJsonObject();
        }
        return {};
    }
    if (argument.canConvert<QVariantMap>()) {
        return QJsonObject::fromVariantMap(argument.toMap());
    }
    return {};
}

namespace {

QString jsonText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

// ---- the sub-window's session ----

MultiWindowRealtimeVoiceInputSession::MultiWindowRealtimeVoiceInputSession(MultiWindowVoiceInputDeps deps,
                                                                           QObject* parent)
    : RealtimeVoiceInputSession(parent), _deps(std::move(deps)) {
    // Window id, time and a random number together keep late replies to an earlier session of the
    // same window from matching this one. The time has millisecond resolution even though it is
    // scaled by 1000.
    _sessionId = QStringLiteral("%1_%2_%3")
                     .arg(_deps.ownWindowId)
                     .arg(QDateTime::currentMSecsSinceEpoch() * 1000)
                     .arg(QRandomGenerator::global()->generate());
    EventBus& bus = _deps.bus ? *_deps.bus : eventBus();
    _listener = onEvent(
        bus::multiWindowManager, this, [this](const QVariantMap& event) { onWindowEvent(event); }, bus);
}

MultiWindowRealtimeVoiceInputSession::~MultiWindowRealtimeVoiceInputSession() {
    // dispose() sets the listener to 0 after removing it, so it is not removed a second time here.
    if (_listener) {
        offEvent(bus::multiWindowManager, _listener, _deps.bus ? *_deps.bus : eventBus());
    }
}

void MultiWindowRealtimeVoiceInputSession::send(const QString& method) {
    if (_deps.sender) {
        // Window 0 is the main window, the same id that onWindowEvent requires as the sender of
        // replies.
        _deps.sender->send(0, method, jsonText({{"sessionId", _sessionId}}));
    }
}

QCoro::Task<VoiceInputStart> MultiWindowRealtimeVoiceInputSession::start() {
    if (_disposed) {
        co_return VoiceInputStart{VoiceInputStart::Kind::failed,
                                  QStringLiteral("Multi-window voice input session is disposed.")};
    }
    // This relies on copies of a OneShot sharing one result. Repeated calls wait on the same
    // answer, and just the first one sends the message and sets the timer.
    const OneShot<VoiceInputStart> started = _started;
    if (!_startRequested) {
        _startRequested = true;
        if (!_deps.sender) {
            started.set({VoiceInputStart::Kind::failed, kSendFailed});
        } else {
            send(voice_call::start);
        }
        // The timer captures the copy and not the session, so it can still resolve the wait if the
        // session has been deleted.
        const Clock::TimerId timer = clock().schedule(_deps.startTimeoutMs, this, [started] {
            started.set({VoiceInputStart::Kind::failed, kStartTimeout});
        });
        QPointer<MultiWindowRealtimeVoiceInputSession> self(this);
        const VoiceInputStart result = co_await started;
        if (self) {
            clock().cancel(timer);
        }
        co_return result;
    }
    const VoiceInputStart result = co_await started;
    co_return result;
}

QCoro::Task<VoiceInputStop> MultiWindowRealtimeVoiceInputSession::stop() {
    // Without a start request the broker has nothing to stop, so the held text is returned without
    // a message.
    if (!_startRequested) {
        const QString held = _transcript;
        co_return VoiceInputStop{held, std::nullopt};
    }
    const OneShot<QString> stopped = _stopped;
    QPointer<MultiWindowRealtimeVoiceInputSession> self(this);
    // Stays 0 in a call that joins a stop already under way; the call that set the timer is the
    // one to cancel it.
    Clock::TimerId timer = 0;
    if (!_stopRequested) {
        _stopRequested = true;
        if (!_deps.sender) {
            stopped.set(_transcript);
        } else {
            send(voice_call::stop);
        }
        // When no reply comes in time, the text received so far becomes the result, or an empty
        // string if the session is gone.
        timer = clock().schedule(_deps.stopTimeoutMs, this, [self, stopped] {
            LogUtils::w(QStringLiteral("multi-window dictation: no stop result in time"));
            stopped.set(self ? self->_transcript : QString());
        });
    }
    const QString text = co_await stopped;
    if (self && timer) {
        clock().cancel(timer);
    }
    co_return VoiceInputStop{text, std::nullopt};
}

QCoro::Task<> MultiWindowRealtimeVoiceInputSession::dispose() {
    if (_disposed) {
        co_return;
    }
    QPointer<MultiWindowRealtimeVoiceInputSession> self(this);
    // A requested start is stopped first, so the broker can release its controller for other
    // windows.
    if (_startRequested && !_stopRequested) {
        const VoiceInputStop stopped = co_await stop();
        (void)stopped;
        if (!self) {
            co_return;
        }
    }
    // Set after the stop and not before it, because onWindowEvent ignores events once this is true
    // and the stop result would be lost.
    _disposed = true;
    if (_listener) {
        offEvent(bus::multiWindowManager, _listener, _deps.bus ? *_deps.bus : eventBus());
        _listener = 0;
    }
}

void MultiWindowRealtimeVoiceInputSession::onWindowEvent(const QVariantMap& event) {
    if (_disposed || !event.contains(QStringLiteral("fromWindowId")) ||
        event.value(QStringLiteral("fromWindowId")).toLongLong() != 0) {
        return;
    }
    const QVariantMap call = event.value(QStringLiteral("call")).toMap();
    if (call.isEmpty()) {
        return;
    }
    const QJsonObject arg = voice_call::argumentOf(call.value(QStringLiteral("arguments")));
    // The bus can carry messages for other sessions too, so a differing or missing id ends the
    // handling here.
    if (arg.value("sessionId").toString() != _sessionId) {
        return;
    }
    const QString method = call.value(QStringLiteral("method")).toString();
    if (method == voice_call::startResult) {
        if (arg.value("started").toBool()) {
            _started.set({VoiceInputStart::Kind::started, {}});
        } else if (arg.value("cancelled").toBool()) {
            _started.set({VoiceInputStart::Kind::cancelled, {}});
        } else {
            _started.set({VoiceInputStart::Kind::failed,
                          arg.contains("message") ? arg.value("message").toString() : kStartFailed});
        }
    } else if (method == voice_call::transcript) {
        const QString text = arg.value("transcript").toString();
        // Empty and repeated texts are skipped, so the signal fires when the text really changes.
        if (!text.isEmpty() && text != _transcript) {
            _transcript = text;
            Q_EMIT transcript(text);
        }
    } else if (method == voice_call::volume) {
        Q_EMIT volume(arg.value("volume").toDouble());
    } else if (method == voice_call::error) {
        Q_EMIT failed(arg.contains("message") ? arg.value("message").toString()
                                              : QStringLiteral("语音输入失败，请稍后重试"));
    } else if (method == voice_call::stopResult) {
        const QString text = arg.contains("transcript") ? arg.value("transcript").toString() : _transcript;
        // An empty result does not erase what was already heard. The broker answers a stop for an
        // unknown session with an empty transcript, and the last text received here is then
        // returned.
        if (!text.isEmpty()) {
            _transcript = text;
        }
        _stopped.set(_transcript);
    }
}

// ---- the main window's broker ----

struct MultiWindowRealtimeVoiceInputBroker::Active {
    qint64 windowId = 0;
    QString sessionId;
    std::unique_ptr<RealtimeVoiceInputController> controller;
    // Kept so that a failed start can carry the message in its start result.
    std::optional<QString> lastError;
    bool started = false;
    // True once a successful start has been reported. Before that, errors are stored in lastError
    // and not sent on their own.
    bool acknowledged = false;
    bool stopRequested = false;
    // Far enough in the past that the first volume passes the interval check. Half the minimum is
    // used because subtracting the full minimum from a positive time would overflow.
    qint64 lastVolumeMs = std::numeric_limits<qint64>::min() / 2;
    // Empty until finish() first runs; later callers wait on it instead of stopping the controller
    // again.
    std::optional<OneShot<bool>> finishing;
};

MultiWindowRealtimeVoiceInputBroker::MultiWindowRealtimeVoiceInputBroker(VoiceInputBrokerDeps deps,
                                                                         QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

MultiWindowRealtimeVoiceInputBroker::~MultiWindowRealtimeVoiceInputBroker() {
    if (_active && _active->controller) {
        // Disposes the controller explicitly before the shared state, and the controller with it,
        // is released.
        _active->controller->dispose();
    }
}

std::optional<qint64> MultiWindowRealtimeVoiceInputBroker::activeWindow() const {
    return _active ? std::optional<qint64>(_active->windowId) : std::nullopt;
}

void MultiWindowRealtimeVoiceInputBroker::send(qint64 windowId, const QString& method,
                                               const QJsonObject& body) {
    if (!_deps.sender) {
        LogUtils::e(QStringLiteral("多窗口语音消息发送失败：no channel"));
        return;
    }
    _deps.sender->send(int(windowId), method, jsonText(body));
}

bool MultiWindowRealtimeVoiceInputBroker::handleMethodCall(const QVariantMap& call, qint64 fromWindowId) {
    const QString method = call.value(QStringLiteral("method")).toString();
    // Returning false tells the caller that the method is not one of the two handled here. True
    // means that the call was taken, not that it succeeded: the outcome is sent to the window as a
    // message.
    if (method != voice_call::start && method != voice_call::stop) {
        return false;
    }
    const QString sessionId =
        voice_call::argumentOf(call.value(QStringLiteral("arguments"))).value("sessionId").toString();
    if (method == voice_call::start) {
        (void)onStart(fromWindowId, sessionId);
    } else {
        (void)onStop(fromWindowId, sessionId);
    }
    return true;
}

// The session id is taken by value because the coroutine continues after the caller's local string
// is gone.
QCoro::Task<> MultiWindowRealtimeVoiceInputBroker::onStart(qint64 windowId, QString sessionId) {
    // Without an id no reply could be matched to a session, so nothing is sent.
    if (sessionId.isEmpty()) {
        co_return;
    }
    // One dictation runs at a time for all windows, so a second start is refused even when it
    // comes from the same window. The message depends on whether the current one is already
    // stopping.
    if (_active) {
        send(windowId, voice_call::startResult,
             {{"sessionId", sessionId},
              {"started", false},
              {"cancelled", false},
              {"message", _active->controller && _active->controller->isStopping()
                              ? RealtimeVoiceInputController::kPreparing
                              : RealtimeVoiceInputController::kBusyOtherField}});
        co_return;
    }
    auto active = std::make_shared<Active>();
    active->windowId = windowId;
    active->sessionId = sessionId;
    // The callbacks end up in the controller, which this state owns. A shared_ptr inside them
    // would form a cycle and keep both alive.
    std::weak_ptr<Active> weak = active;
    QPointer<MultiWindowRealtimeVoiceInputBroker> self(this);
    RealtimeVoiceInputOptions o;
    o.onTranscript = [self, weak](const QString& text) {
        const auto a = weak.lock();
        if (self && a) {
            self->send(a->windowId, voice_call::transcript,
                       {{"sessionId", a->sessionId}, {"transcript", text}});
        }
    };
    o.onErrorMessage = [self, weak](const QString& message) {
        const auto a = weak.lock();
        if (!self || !a) {
            return;
        }
        a->lastError = message;
        if (a->acknowledged) {
            self->send(a->windowId, voice_call::error, {{"sessionId", a->sessionId}, {"message", message}});
        }
    };
    // Limits and messages belong to the sub-window's own controller.
    o.maxDurationMs = 86'400'000;
    // 86,400,000 ms is 24 hours, so in practice neither limit ends a dictation on this side.
    o.noTranscriptTimeoutMs = 86'400'000;
    o.sessionFactory = _deps.sessionFactory;
    o.manager = _deps.manager;
    o.clock = _deps.clock;
    active->controller = std::make_unique<RealtimeVoiceInputController>(o);
    RealtimeVoiceInputController* c = active->controller.get();
    // Published before the wait below, so that a second start is refused and a stop can find this
    // session while it is still starting.
    _active = active;
    auto changed = [self, weak] {
        const auto a = weak.lock();
        if (self && a) {
            self->onControllerChange(a);
        }
    };
    connect(c, &RealtimeVoiceInputController::stateChanged, this, changed);
    connect(c, &RealtimeVoiceInputController::transcriptChanged, this, changed);
    connect(c, &RealtimeVoiceInputController::volumeChanged, this, changed);
    const bool started = co_await c->start();
    // A finish that ran during the wait has already sent the stop result and cleared the state, so
    // no start result follows it.
    if (!self || _active != active) {
        co_return;
    }
    if (started) {
        active->started = true;
        active->acknowledged = true;
        send(windowId, voice_call::startResult,
             {{"sessionId", sessionId}, {"started", true}, {"cancelled", false}});
        co_return;
    }
    // A stop that arrived while starting turns the failure into a cancellation for the sub-window.
    QJsonObject result{{"sessionId", sessionId}, {"started", false}, {"cancelled", active->stopRequested}};
    if (active->lastError) {
        result.insert("message", *active->lastError);
    }
    send(windowId, voice_call::startResult, result);
    // After a stop request, finish() does the clearing, once it has sent the stop result.
    if (!active->stopRequested) {
        clearActive(active);
    }
}

void MultiWindowRealtimeVoiceInputBroker::onControllerChange(const std::shared_ptr<Active>& active) {
    // Drops signals from a controller whose session has already been cleared or replaced.
    if (active != _active || !active->controller) {
        return;
    }
    // Idle or error after a start means that the dictation has ended, so finish() reports it even
    // if no stop was asked for. Before a start these states are ignored, since onStart reports
    // that failure itself.
    const RealtimeVoiceInputState state = active->controller->state();
    if (state == RealtimeVoiceInputState::recording) {
        active->started = true;
        const qint64 now = clock().monotonicMs();
        // Transcript and state changes lead here as well, so the interval limits how often a
        // volume message is sent, whichever signal came.
        if (now - active->lastVolumeMs >= kVolumeIntervalMs) {
            active->lastVolumeMs = now;
            send(active->windowId, voice_call::volume,
                 {{"sessionId", active->sessionId}, {"volume", active->controller->volume()}});
        }
    } else if ((state == RealtimeVoiceInputState::idle || state == RealtimeVoiceInputState::error) &&
               active->started) {
        (void)finish(active);
    }
}

// The shared_ptr is taken by value so that the state outlives the wait even after _active has been
// reset.
QCoro::Task<> MultiWindowRealtimeVoiceInputBroker::finish(std::shared_ptr<Active> active) {
    if (active->finishing) {
        const OneShot<bool> running = *active->finishing;
        co_await running;
        co_return;
    }
    OneShot<bool> done;
    // Set before the controller is stopped, because a state change during the stop can call
    // finish() again through onControllerChange.
    active->finishing = done;
    QPointer<MultiWindowRealtimeVoiceInputBroker> self(this);
    const QString text = co_await active->controller->stop();
    if (self) {
        send(active->windowId, voice_call::stopResult,
             {{"sessionId", active->sessionId}, {"transcript", text}});
        clearActive(active);
    }
    // Runs even if the broker is gone, so that other callers waiting on this finish are resumed.
    done.set(true);
}

void MultiWindowRealtimeVoiceInputBroker::clearActive(const std::shared_ptr<Active>& active) {
    if (_active != active) {
        return;
    }
    // Reset before dispose(), so that signals sent during the disposal no longer match in
    // onControllerChange.
    _active.reset();
    if (active->controller) {
        active->controller->dispose();
        // The controller may still be on the stack of its own signal: delete it later.
        active->controller.release()->deleteLater();
    }
}

QCoro::Task<> MultiWindowRealtimeVoiceInputBroker::onStop(qint64 windowId, QString sessionId) {
    if (_active && _active->windowId == windowId && _active->sessionId == sessionId) {
        // Set before finish() so that an onStart still waiting reports a cancellation and leaves
        // the clearing to finish().
        _active->stopRequested = true;
        co_await finish(_active);
        co_return;
    }
    // Nothing matches, but an answer is still sent so that the sub-window need not wait for its
    // timeout.
    send(windowId, voice_call::stopResult, {{"sessionId", sessionId}, {"transcript", QString()}});
}

QCoro::Task<> MultiWindowRealtimeVoiceInputBroker::stopForWindow(qint64 windowId) {
    // Matches by window alone, so it ends that window's dictation whatever its session id, and
    // does nothing when another window holds it.
    if (_active && _active->windowId == windowId) {
        _active->stopRequested = true;
        co_await finish(_active);
    }
}

}  // namespace vorlen
