/*
 * Runs one live dictation: it connects the stream socket, creates a speech task over HTTP, sends
 * microphone audio as frames and gathers the result events into a transcript. start() and stop()
 * each do their work once and share the outcome through a OneShot. stop() also interrupts a start
 * in progress and waits for it before tearing down. Failed starts and finished stops both end in
 * cleanup(). Coroutines that use members after a suspension first check a QPointer, as the session
 * may be gone by then.
 */
#include "voice/desktop_realtime_voice_input_session.h"

#include <QJsonDocument>

#include <cmath>

#include "foundation/http/cancel_token.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "models/model_creator.h"
#include "sync/socket_models.h"
#include "sync/socket_stream_manager_util.h"
#include "websocket.pb.h"

namespace vorlen {

namespace {

VoiceInputStart failure(const QString& message) {
    return VoiceInputStart{VoiceInputStart::Kind::failed, message};
}

VoiceInputStart cancelled() {
    return VoiceInputStart{VoiceInputStart::Kind::cancelled, {}};
}

}  // namespace

DesktopRealtimeVoiceInputSession::DesktopRealtimeVoiceInputSession(DesktopVoiceInputDeps deps,
                                                                   QObject* parent)
    : RealtimeVoiceInputSession(parent), _deps(std::move(deps)) {
    if (!_deps.newId) {
        _deps.newId = [] { return ModelCreator::newId(); };
    }
    // Without a factory the recorder stays null, which runStart() answers with the no-permission
    // failure.
    _recorder = _deps.audioInput ? _deps.audioInput() : nullptr;
}

DesktopRealtimeVoiceInputSession::~DesktopRealtimeVoiceInputSession() {
    cleanup();
}

bool DesktopRealtimeVoiceInputSession::connected() const {
    return _deps.stream->status() == SocketStatus::socketStatusConnected;
}

void DesktopRealtimeVoiceInputSession::emitError(const QString& message) {
    if (!_disposed) {
        Q_EMIT failed(message);
    }
}

QCoro::Task<VoiceInputStart> DesktopRealtimeVoiceInputSession::start() {
    // The share stays set after the run, so a later call gets the first outcome again, a failure
    // included.
    if (_startShare) {
        const OneShot<VoiceInputStart> running = *_startShare;
        const VoiceInputStart result = co_await running;
        co_return result;
    }
    OneShot<VoiceInputStart> share;
    // Stored before runStart() begins, so that a stop() during the start finds something to wait
    // for.
    _startShare = share;
    const VoiceInputStart result = co_await runStart();
    share.set(result);
    co_return result;
}

// Undoes a partial start and hands the result back unchanged, so each exit of runStart() can clean
// up and answer in one statement.
VoiceInputStart DesktopRealtimeVoiceInputSession::failStart(VoiceInputStart result) {
    if (_task && _task->taskId) {
        (void)SpeechProtocol::endTask(*_deps.dio, *_task->taskId);
    }
    cleanup();
    return result;
}

void DesktopRealtimeVoiceInputSession::registerHandler() {
    QPointer<DesktopRealtimeVoiceInputSession> self(this);
    _deps.stream->addPermanentSubscribe(
        SpeechProtocol::kResultEvent,
        [self](const SendResponseModel& answer) {
            if (self) {
                self->onResult(answer);
            }
        },
        this);
}

QCoro::Task<VoiceInputStart> DesktopRealtimeVoiceInputSession::runStart() {
    if (_disposed) {
        co_return failure(kDisposed);
    }
    if (_recording) {
        co_return VoiceInputStart{VoiceInputStart::Kind::started, {}};
    }
    // These checks return without failStart() because neither the handler, the socket nor the task
    // exists yet.
    if (_deps.recordingActive && _deps.recordingActive()) {
        co_return failure(kRecordingActive);
    }
    if (_deps.online && !_deps.online()) {
        co_return failure(kNoNetwork);
    }
    if (!_recorder || !_recorder->hasPermission()) {
        co_return failure(kNoPermission);
    }
    const std::optional<QList<AudioInputDevice>> devices = _recorder->inputDevices();
    if (!devices || devices->isEmpty()) {
        co_return failure(kNoDevice);
    }
    if (_stopRequested) {
        co_return cancelled();
    }
    QPointer<DesktopRealtimeVoiceInputSession> self(this);
    // Cleared so that cleanup() does its work for this start; the signal is renewed because
    // cleanup() settles the old one.
    _cleanedUp = false;
    _completedSignal = OneShot<bool>();
    registerHandler();
    _deps.stream->init(_deps.deviceId, _deps.streamUrl, _deps.token);
    if (!connected()) {
        // The wait answers 1 when connected, 2 when stop() interrupts it and 3 when the time is
        // up.
        OneShot<int> wait;
        _connectWait = wait;
        const QMetaObject::Connection c =
            connect(_deps.stream, &SocketStreamManagerUtil::socketStatusStream, this, [wait](SocketStatus s) {
                if (s == SocketStatus::socketStatusConnected) {
                    wait.set(1);
                }
            });
        const Clock::TimerId timer =
            clock().schedule(_deps.socketConnectTimeoutMs, this, [wait] { wait.set(3); });
        const int how = co_await wait;
        if (!self) {
            co_return cancelled();
        }
        disconnect(c);
        clock().cancel(timer);
        _connectWait.reset();
        if (how == 2) {
            co_return failStart(cancelled());
        }
        if (how == 3) {
            co_return failStart(failure(kConnectTimeout));
        }
    }
    _monitorRecording = false;
    _monitorStopping = false;
    _monitorReported = false;
    // onStatus() stays silent until _monitorRecording is set, so a connection lost during the
    // remaining setup is not reported at once.
    _monitor = connect(_deps.stream, &SocketStreamManagerUtil::socketStatusStream, this,
                       &DesktopRealtimeVoiceInputSession::onStatus);
    if (_stopRequested) {
        co_return failStart(cancelled());
    }
    VoiceCreateTaskModel model;
    model.uniqueId = _deps.newId();
    model.sampleRate = _deps.sampleRate;
    model.diarizationEnabled = false;
    model.speakerCount = 0;
    // stop() cancels the request through _cancel. As a child of the session, the token also goes
    // when the session does.
    auto* token = new CancelToken(this);
    _cancel = token;
    const VoiceTaskAnswer answer = co_await SpeechProtocol::createTask(*_deps.dio, model, token);
    if (!self) {
        co_return cancelled();
    }
    token->deleteLater();
    if (_stopRequested || answer.kind == VoiceTaskAnswer::Kind::cancelled) {
        co_return failStart(cancelled());
    }
    switch (answer.kind) {
        case VoiceTaskAnswer::Kind::created:
            _task = answer.task;
            break;
        case VoiceTaskAnswer::Kind::badData:
            co_return failStart(failure(kTaskData));
        case VoiceTaskAnswer::Kind::busy:
        case VoiceTaskAnswer::Kind::refused:
            // The server's own message is preferred; the general text stands in when it is empty.
            co_return failStart(failure(answer.message.isEmpty() ? kTaskFailed : answer.message));
        default:
            co_return failStart(failure(QString()));
    }
    if (_stopRequested) {
        co_return failStart(cancelled());
    }
    // Connected before the recorder starts, so an early streamEnded is heard. onAudio() still
    // drops packets until _recording is set.
    _audioConnections << connect(_recorder.get(), &AudioInput::pcm, this,
                                 &DesktopRealtimeVoiceInputSession::onAudio);
    _audioConnections << connect(_recorder.get(), &AudioInput::streamEnded, this,
                                 [this](const QString& error) {
                                     if (!error.isEmpty()) {
                                         emitError(QStringLiteral("麦克风录音异常：") + error);
                                     }
                                 });
    if (!_recorder->start()) {
        co_return failStart(failure(QStringLiteral("麦克风录音异常：") + _recorder->errorText()));
    }
    if (_stopRequested) {
        // cleanup() doesn't stop the recorder, so it has to be done here.
        _recorder->stop();
        co_return failStart(cancelled());
    }
    _recording = true;
    _monitorRecording = true;
    // The socket may have dropped during the setup, when the watch was silent, so the present
    // status is checked once by hand.
    onStatus(_deps.stream->status());
    co_return VoiceInputStart{VoiceInputStart::Kind::started, {}};
}

void DesktopRealtimeVoiceInputSession::onStatus(SocketStatus status) {
    // Reports a lost connection once per recording, and not while stopping, when the socket is
    // closed on purpose.
    if (_monitorRecording && !_monitorStopping && !_monitorReported &&
        status != SocketStatus::socketStatusConnected) {
        _monitorReported = true;
        emitError(kDisconnected);
    }
}

void DesktopRealtimeVoiceInputSession::onAudio(const QByteArray& packet) {
    if (!_recording || packet.isEmpty()) {
        return;
    }
    // Two bytes make a sample. An odd last byte is left out of the loudness but still goes into
    // the buffer.
    const qsizetype samples = packet.size() / 2;
    if (samples > 0 && !_disposed) {
        const auto* p = reinterpret_cast<const uchar*>(packet.constData());
        double sum = 0;
        for (qsizetype i = 0; i < samples; ++i) {
            // Low byte first: the bytes 0x00 0x40 give 0x4000, that is 16,384, or 0.5 after the
            // division.
            const double s = double(qint16(quint16(p[2 * i]) | (quint16(p[2 * i + 1]) << 8))) / 32768.0;
            sum += s * s;
        }
        // The root mean square times ten, so quiet speech shows too: a level of 0.05 gives 0.5,
        // and anything from 0.1 up gives the full 1.0.
        Q_EMIT volume(std::clamp(std::sqrt(sum / double(samples)) * 10.0, 0.0, 1.0));
    }
    _buffer.append(packet);
    // The whole buffer goes out as one frame, so a frame may exceed kChunkBytes; the swap leaves
    // the buffer empty for the next packet.
    if (_buffer.size() >= SpeechProtocol::kChunkBytes) {
        QByteArray frame;
        frame.swap(_buffer);
        sendFrame(frame, RealTimeTypeEnum::plugFlow);
    }
}

void DesktopRealtimeVoiceInputSession::sendFrame(const QByteArray& pcm, RealTimeTypeEnum action) {
    // Empty audio frames are skipped, but a close frame carries no audio by design and must pass.
    if ((action == RealTimeTypeEnum::plugFlow && pcm.isEmpty()) || !connected()) {
        return;  // no queue: audio while the socket is down is lost
    }
    VoicePlugFlowModel plugFlow;
    plugFlow.task = _task;
    plugFlow.sampleRate = _deps.sampleRate;
    plugFlow.action = action;
    _deps.stream->sendProtoMsg(SpeechProtocol::frame(plugFlow, pcm, _deps.newId()));
}

void DesktopRealtimeVoiceInputSession::onResult(const SendResponseModel& answer) {
    const int code = answer.code.value_or(-1);
    const QString content = answer.content.value_or(QString());
    if (code == 100 && !content.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
        const ReadResult<RealtimeSpeechModel> model = RealtimeSpeechModel::fromJson(doc.object());
        // For text that is not a JSON object, doc.object() is merely empty, so the parse above
        // does no harm and the error text tells the two cases apart.
        if (!doc.isObject() || !model.ok()) {
            emitError(QStringLiteral("实时转写结果解析失败：") +
                      (doc.isObject() ? QStringLiteral("unreadable message") : error.errorString()));
            return;
        }
        if (_accumulator.add(model.value()) && !_disposed) {
            Q_EMIT transcript(_accumulator.transcript());
        }
        // Checked whether or not the transcript changed, since runStop() waits on this signal for
        // the final text.
        if (model.value().header.name == QLatin1String(speech_event::transcriptionCompleted)) {
            _completedSignal.set(true);
        }
        return;
    }
    // A 200 has no text to show. A 100 without content passes both checks and is reported as an
    // error below.
    if (code == 200) {
        return;
    }
    if (code == socket_code::kTokenInvalid && !_cleanedUp) {
        registerHandler();  // a rejected token clears every handler; this dictation still listens
    }
    emitError(answer.message && !answer.message->isEmpty() ? *answer.message : kRecognitionFailed);
}

QCoro::Task<VoiceInputStop> DesktopRealtimeVoiceInputSession::stop() {
    // The flags are set before the first suspension, so a start in progress sees them at its next
    // check. Waking the connect wait and cancelling the task request let that start return early,
    // which runStop() depends on.
    _monitorStopping = true;
    _stopRequested = true;
    if (_connectWait) {
        _connectWait->set(2);
    }
    if (_cancel) {
        _cancel->cancel();
    }
    // The first call does the work; later ones wait for the same text.
    if (!_stopShare) {
        OneShot<QString> share;
        _stopShare = share;
        const QString text = co_await runStop();
        share.set(text);
        co_return VoiceInputStop{text, std::nullopt};
    }
    const OneShot<QString> running = *_stopShare;
    const QString text = co_await running;
    co_return VoiceInputStop{text, std::nullopt};
}

QCoro::Task<QString> DesktopRealtimeVoiceInputSession::runStop() {
    // After dispose() the text gathered so far is still available, without touching the recorder
    // or the network.
    if (_disposed) {
        const QString text = _accumulator.transcript();
        co_return text;
    }
    QPointer<DesktopRealtimeVoiceInputSession> self(this);
    // The start has to be over before the teardown, or its remaining steps could switch the
    // microphone on afterwards.
    if (_startShare) {
        const OneShot<VoiceInputStart> started = *_startShare;
        co_await started;
        if (!self) {
            co_return QString();
        }
    }
    if (_recorder) {
        // Stopped while the audio connections still stand, so a packet emitted during the stop
        // still reaches _buffer.
        _recorder->stop();
    }
    for (const auto& c : _audioConnections) {
        disconnect(c);
    }
    _audioConnections.clear();
    // The rest is below the chunk size and was never sent. It has to go before the close frame or
    // the last words would be missing.
    if (!_buffer.isEmpty()) {
        QByteArray rest;
        rest.swap(_buffer);
        sendFrame(rest, RealTimeTypeEnum::plugFlow);
    }
    if (_task) {
        // With the socket down no final result can arrive, so the wait is skipped and the text
        // gathered so far is used.
        if (connected()) {
            sendFrame(QByteArray(), RealTimeTypeEnum::close);
            OneShot<bool> completed = _completedSignal;
            // Bounds the wait: if the completed event doesn't come, the timer answers false and
            // the stop goes on with the text it has.
            const Clock::TimerId timer =
                clock().schedule(_deps.finalTranscriptTimeoutMs, this, [completed] { completed.set(false); });
            const bool inTime = co_await completed;
            if (!self) {
                co_return QString();
            }
            clock().cancel(timer);
            if (!inTime) {
                LogUtils::w(QStringLiteral("final transcript not in time"));
            }
        }
        // Done even when the socket is down or the final text was late, so the task doesn't stay
        // open on the server.
        co_await SpeechProtocol::endTask(*_deps.dio, _task->taskId.value_or(QString()));
        if (!self) {
            co_return QString();
        }
    }
    const QString text = _accumulator.transcript();
    cleanup();
    co_return text;
}

void DesktopRealtimeVoiceInputSession::cleanup() {
    // Several paths lead here, among them the destructor; the flag makes repeated calls harmless.
    if (_cleanedUp) {
        return;
    }
    _cleanedUp = true;
    _recording = false;
    // Releases a runStop() that is still waiting for the final text.
    _completedSignal.set(true);
    _monitorStopping = true;
    disconnect(_monitor);
    for (const auto& c : _audioConnections) {
        disconnect(c);
    }
    _audioConnections.clear();
    if (_deps.stream && _deps.stream->ownsSubscribe(SpeechProtocol::kResultEvent, this)) {
        // A recording that took the socket since keeps its handler and its connection.
        _deps.stream->removeSubscribe(SpeechProtocol::kResultEvent, this);
        _deps.stream->closeSocket(QStringLiteral("实时语音输入结束"), true);
    }
}

QCoro::Task<> DesktopRealtimeVoiceInputSession::dispose() {
    if (_disposed || _disposing) {
        co_return;
    }
    QPointer<DesktopRealtimeVoiceInputSession> self(this);
    _disposing = true;
    // A running recording is ended through stop(), which sends the remaining audio and ends the
    // task. If a stop is already under way, cleanup() cuts its wait short instead.
    if (_recording && !_stopShare) {
        const VoiceInputStop stopped = co_await stop();
        (void)stopped;
        if (!self) {
            co_return;
        }
    } else {
        cleanup();
    }
    _recorder.reset();
    // Set only now because runStop() returns early on a disposed session and would skip the
    // orderly end.
    _disposed = true;
    _disposing = false;
}

}  // namespace vorlen
