/*
 * Runs one voice recording from microphone start to saved note, with live transcription beside it.
 * Start-up opens the socket, registers the result handler, asks the server for a speech task and
 * then starts the recorder, going on in offline mode when no task is obtained. Each accepted
 * packet moves the level meter, lengthens the current segment and fills two separate buffers, one
 * drained to the speech streamer and one to the MP3 encoder. Recognition answers feed the
 * transcript, which in turn triggers scene requests. A recording ends by the user, a server code,
 * an interruption or pure silence, and `_completed` lets one of these endings win. Coroutines hold
 * a QPointer and test it with `_closed` or `_completed` after waiting, because the controller may
 * be gone or finished by then.
 */
#include "voice/sound_record_controller.h"
#include "foundation/remote_log/user_action_manager.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QSysInfo>

#include <cmath>

#include "foundation/dialog_presenter.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/note_service.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"
#include "foundation/toast_util.h"
#include "models/model_creator.h"
#include "platform/wake_lock.h"
#include "sync/socket_models.h"
#include "sync/socket_stream_manager_util.h"
#include "voice/realtime_mp3_encoder.h"
#include "voice/speech_streamer.h"

namespace vorlen {

namespace {

const QString kBusy = QStringLiteral("服务繁忙，请稍后重试");
// Makes onResult show the server's message, or the busy text when there is none, and then complete
// the recording as if the user had finished it.
constexpr int kServerStopCode = 400013;
constexpr int kResultCode = 100;
constexpr int kIgnoredCode = 200;

void report(const QString& method, const QString& title, const QString& content) {
    RemoteErrorModel::sendError(SoundRecordController::kKind, method, title, content);
}

// Whole seconds are truncated and minutes are not folded into hours: 75.9 s gives "1:15" and one
// hour gives "60:00".
QString minutesAndSeconds(std::chrono::microseconds d) {
    const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// `_deps` is declared before `_clock`, so the clock's initialiser may read it. The stream is
// dereferenced here and must not be null, whereas a missing clock or id source gets a default, and
// a missing recorder is tolerated until startRecorder reports it.
SoundRecordController::SoundRecordController(SoundRecordDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _clock(_deps.clock ? _deps.clock : &Clock::instance()) {
    if (!_deps.newId) {
        _deps.newId = [] { return ModelCreator::newId(); };
    }
    _recorder = _deps.audioInput ? _deps.audioInput() : nullptr;
    _streamer = std::make_unique<SpeechStreamer>(*_deps.stream, *_clock);
    _noteId = _deps.newId();
    _fileId = _deps.newId();
}

// onClose returns at once on a second call, so an owner may close explicitly before destroying the
// controller.
SoundRecordController::~SoundRecordController() {
    onClose();
}

// Signals real changes alone. Starting, resuming and the recorder's own state signal can each set
// the same value in a row.
void SoundRecordController::setRecording(bool on) {
    if (_isRecording != on) {
        _isRecording = on;
        Q_EMIT isRecordingChanged(on);
    }
}

void SoundRecordController::setLevel(double level) {
    if (_level != level) {
        _level = level;
        Q_EMIT levelChanged(level);
    }
}

// Puts back the same bounds the members start with, so a level range learnt before a pause or stop
// does not scale the audio that follows.
void SoundRecordController::resetLevelRange() {
    _floor = 0.0008;
    _ceiling = 0.06;
}

// ---- start ----

QCoro::Task<> SoundRecordController::init() {
    // The coroutine can be resumed after the controller was deleted. The QPointer is then null and
    // must be tested before any member is touched.
    QPointer<SoundRecordController> self(this);
    _statusConnection = connect(
        _deps.stream, &SocketStreamManagerUtil::socketStatusStream, this,
        [](SocketStatus s) { LogUtils::i(QStringLiteral("当前流socket状态：") + socketStatusName(s)); });
    _deps.stream->init(_deps.deviceId, _deps.streamUrl, _deps.token);
    // Registered before the task is requested, so the handler is in place by the time results can
    // come.
    registerListener();
    if (_recorder) {
        // The baseline for deviceCheck. If the list cannot be read here, the first successful
        // check supplies it instead.
        _devices = _recorder->inputDevices();
    }
    scheduleDeviceCheck();
    WakeLock::enable();
    // Without an `online` callback the device counts as online and the task request decides.
    if (_deps.online && !_deps.online()) {
        LogUtils::i(QStringLiteral("offline at start: recording without a speech task"));
        _offline = true;
        _streamer->setOffline(true);
        Q_EMIT offlineChanged(true);
        co_await startRecorder();
        co_return;
    }
    VoiceCreateTaskModel model;
    model.uniqueId = _fileId;
    const VoiceTaskAnswer answer = co_await SpeechProtocol::createTask(*_deps.dio, model);
    if (!self || _closed) {
        co_return;
    }
    // Any answer other than a created task switches to offline mode but still reaches
    // startRecorder below, so a server failure does not cost the user the recording. The cases
    // differ in what is shown or reported, and a cancelled request stays silent.
    if (answer.kind == VoiceTaskAnswer::Kind::created) {
        _task = answer.task;
        _streamer->setTask(_task);
    } else {
        switch (answer.kind) {
            case VoiceTaskAnswer::Kind::refused:
                ToastUtil::showToast(answer.message.isEmpty() ? kBusy : answer.message);
                break;
            case VoiceTaskAnswer::Kind::transport:
                LogUtils::w(QStringLiteral("任务创建异常；") + answer.message);
                report(QStringLiteral("createVoiceTask"), QStringLiteral("创建ai语音笔记任务 异常"),
                       answer.message);
                break;
            case VoiceTaskAnswer::Kind::cancelled:
                break;
            default:
                LogUtils::w(QStringLiteral("创建语音转换任务错误：code %1").arg(answer.code));
                ToastUtil::showToast(kBusy);
                break;
        }
        _offline = true;
        _streamer->setOffline(true);
        Q_EMIT offlineChanged(true);
    }
    co_await startRecorder();
}

// Passes `this` as the owner of the subscription. onClose uses the same pointer to find out
// whether the handler still belongs to this controller.
void SoundRecordController::registerListener() {
    QPointer<SoundRecordController> self(this);
    _deps.stream->addPermanentSubscribe(
        SpeechProtocol::kResultEvent,
        [self](const SendResponseModel& answer) {
            if (self) {
                self->onResult(answer);
            }
        },
        this);
}

// Runs at the start and again after a change of input devices. On the second run the paths and the
// encoder already exist and are reused, so the audio goes on into the same MP3 file.
QCoro::Task<> SoundRecordController::startRecorder() {
    QPointer<SoundRecordController> self(this);
    resetLevelRange();
    if (_mp3Path.isEmpty()) {
        const QString folder = _deps.documentsFolder + QStringLiteral("/record_cache");
        QDir().mkpath(folder);
        _mp3Path = folder + QLatin1Char('/') + _fileId + QStringLiteral(".mp3");
        _pcmPath = folder + QLatin1Char('/') + _fileId + QStringLiteral(".pcm");
    }
    if (!_encoder) {
        RealtimeMp3Encoder::Settings settings;
        settings.outputPath = _mp3Path;
        settings.pcmCopyPath = _pcmPath;
        _encoder = std::make_unique<RealtimeMp3Encoder>(settings);
        const bool started = co_await _encoder->start();
        if (!self || _closed) {
            co_return;
        }
        // An encoder that fails to start is reported without ending the method; the microphone is
        // still started and its chunks still go to the streamer.
        if (!started) {
            LogUtils::e(QStringLiteral("启动语音失败：MP3 encoder"));
            report(QStringLiteral("_startRecorder"), QStringLiteral("启动录音失败"),
                   QStringLiteral("mp3 encoder"));
        }
    }
    // Connected before start() so that the first packets and state changes find their handlers.
    bindRecorder();
    if (!_recorder || !_recorder->start()) {
        const QString error = _recorder ? _recorder->errorText() : QStringLiteral("no recorder");
        LogUtils::e(QStringLiteral("启动语音失败：") + error);
        report(QStringLiteral("_startRecorder"), QStringLiteral("启动录音失败"), error);
        co_return;
    }
    // onRecordStreamData drops packets while this flag is false, so it must be set for audio to
    // count.
    setRecording(true);
    startWatchdog();
}

// Drops the old connections first. Without that, a restart on the same recorder would deliver each
// packet twice and double the duration and the audio.
void SoundRecordController::bindRecorder() {
    for (const auto& c : _recorderConnections) {
        disconnect(c);
    }
    _recorderConnections.clear();
    if (!_recorder) {
        return;
    }
    AudioInput* r = _recorder.get();
    _recorderConnections << connect(r, &AudioInput::pcm, this, &SoundRecordController::onRecordStreamData);
    // An end of the stream, with or without an error text, leads to a device check, which restarts
    // the recorder if the set of inputs has changed.
    _recorderConnections << connect(r, &AudioInput::streamEnded, this, [this](const QString& error) {
        if (!error.isEmpty()) {
            LogUtils::e(QStringLiteral("音频流异常：") + error);
            report(QStringLiteral("_startRecorder"), QStringLiteral("音频流异常"), error);
        }
        deviceCheck();
    });
    _recorderConnections << connect(r, &AudioInput::stateChanged, this,
                                    &SoundRecordController::onRecorderState);
}

// ---- packets ----

void SoundRecordController::onRecordStreamData(const QByteArray& packet) {
    // Noted before the packet can be dropped, because the watchdog asks whether audio flows at
    // all, not whether it is used.
    _lastAudioMs = nowMs();
    // Audio is back, so the growing gaps between warnings start over and the next silence can warn
    // without an extra delay. A dialog still open keeps `_watchdogShown` until the user closes it.
    if (_watchdogShown || _lastWatchdogMs) {
        _watchdogCount = 0;
        _lastWatchdogMs.reset();
    }
    if (!_isRecording || _completed || _closed) {
        LogUtils::w(
            QStringLiteral("audio packet of %1 bytes while not recording: dropped").arg(packet.size()));
        return;
    }
    updateRmsLevel(packet);
    checkZeroPcm(packet);
    // checkZeroPcm may have just ended the recording, in which case this packet must not be
    // counted or buffered.
    if (_completed) {
        return;
    }
    // Time is measured by bytes, not by the clock, so gaps in the audio do not lengthen the
    // recording. A packet of a tenth of kBytesPerSecond adds 100,000 microseconds.
    _segment +=
        std::chrono::microseconds(std::llround(double(packet.size()) * 1e6 / AudioInput::kBytesPerSecond));
    if (!packet.isEmpty()) {
        Q_EMIT segmentDurationChanged();
    }
    _pendingChunk.append(packet);
    // The whole buffer is handed over once it reaches the limit, so a chunk can be larger than
    // kChunkBytes. The swap leaves the buffer empty for the next packet.
    if (_pendingChunk.size() >= SpeechProtocol::kChunkBytes) {
        QByteArray chunk;
        chunk.swap(_pendingChunk);
        _streamer->add(std::move(chunk));
    }
    processMp3Buffer(packet);
}

// Computes the loudness of one packet and scales it against a floor and a ceiling that adapt to
// the room and microphone. Samples are read as little-endian signed 16-bit values; an odd last
// byte is ignored.
void SoundRecordController::updateRmsLevel(const QByteArray& packet) {
    const qsizetype samples = packet.size() / 2;
    if (samples < 1) {
        return;
    }
    const auto* p = reinterpret_cast<const uchar*>(packet.constData());
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double s = double(qint16(quint16(p[2 * i]) | (quint16(p[2 * i + 1]) << 8))) / 32768.0;
        sum += s * s;
    }
    const double rms = std::sqrt(sum / double(samples));
    // The floor drops quickly towards quieter audio (1.5 % per packet) and creeps up slowly (0.1
    // %). The ceiling does the reverse, 15 % up and 0.2 % down, so a short pause in speech barely
    // moves the range.
    _floor = rms < _floor ? 0.985 * _floor + 0.015 * rms : 0.999 * _floor + 0.001 * rms;
    _ceiling = rms > _ceiling ? 0.85 * _ceiling + 0.15 * rms : 0.998 * _ceiling + 0.002 * rms;
    // Keeps the divisor below from reaching zero and stops faint noise in a narrow range from
    // filling the meter.
    if (_ceiling - _floor < 0.003) {
        _ceiling = _floor + 0.003;
    }
    const double x = std::clamp((rms - _floor) / (_ceiling - _floor), 0.0, 1.0);
    // The square root lifts quiet speech, and the offset keeps the target at 0.06 even at the
    // floor. For x = 0.25 the target is 1.35 * 0.5 + 0.06 = 0.735.
    const double target = std::clamp(1.35 * std::sqrt(x) + 0.06, 0.0, 1.0);
    // Rises fast and falls slowly. From level 0 a target of 0.735 gives 0.735 * 0.42 = 0.309 after
    // one packet, while on the way down 14 % of the distance is covered per packet.
    const double k = target >= _level ? 0.42 : 0.14;
    setLevel(std::clamp(_level + (target - _level) * k, 0.0, 1.0));
}

// Looks for a microphone that delivers nothing but zero bytes. A single non-zero byte turns the
// check off for the rest of the recording, so a quiet room with some noise does not trigger it.
void SoundRecordController::checkZeroPcm(const QByteArray& packet) {
    if (_nonSilentPackets > 0) {
        return;
    }
    for (const char c : packet) {
        if (c != 0) {
            ++_nonSilentPackets;
            return;
        }
    }
    // The current packet is added by hand because `_segment` does not include it yet. Truncation
    // to whole seconds means 9.9 s goes on and 10.0 s stops.
    const auto total = std::chrono::duration_cast<std::chrono::seconds>(
        totalRecordDuration() +
        std::chrono::microseconds(std::llround(double(packet.size()) * 1e6 / AudioInput::kBytesPerSecond)));
    if (total.count() >= kSilenceStopSeconds) {
        (void)stopForNoSound();
    }
}

void SoundRecordController::processMp3Buffer(const QByteArray& packet) {
    _pendingMp3.append(packet);
    // Collects small packets so that the encoder is called with at least kMp3BufferBytes at a
    // time; stopRecorder encodes what is left over.
    if (_pendingMp3.size() >= kMp3BufferBytes) {
        QByteArray taken;
        taken.swap(_pendingMp3);
        (void)encodeMp3(std::move(taken));
    }
}

// Takes the bytes by value so that they live in the coroutine while it waits. After the wait it
// uses locals alone, which is why no QPointer is needed.
QCoro::Task<> SoundRecordController::encodeMp3(QByteArray bytes) {
    if (!_encoder) {
        LogUtils::w(QStringLiteral("❌ MP3编码器为空，无法编码本地缓存: %1字节").arg(bytes.size()));
        co_return;
    }
    // Read before the move, since the array can no longer be relied on for the log afterwards.
    const qsizetype n = bytes.size();
    const RealtimeMp3Encoder::ChunkResult result = co_await _encoder->encode(std::move(bytes));
    if (result == RealtimeMp3Encoder::ChunkResult::failed) {
        LogUtils::e(QStringLiteral("❌ 本地MP3编码失败: %1").arg(n));
        report(QStringLiteral("_encodeLocalMp3AudioBuffer"), QStringLiteral("本地MP3编码失败"),
               QStringLiteral("数据长度: %1").arg(n));
    }
}

// ---- recorder state, automatic stops ----

void SoundRecordController::onRecorderState(AudioInputState state) {
    switch (state) {
        case AudioInputState::stopped:
            LogUtils::i(QStringLiteral("recorder stopped"));
            break;
        case AudioInputState::recording:
            LogUtils::i(QStringLiteral("recorder recording"));
            // Covers a recorder that starts again without resumeRecorder being called, so its
            // packets are accepted.
            if (!_isRecording && !_completed) {
                setRecording(true);
            }
            break;
        case AudioInputState::paused:
            LogUtils::i(QStringLiteral("recorder paused"));
            // Tells the user's pause from one made by the system. pauseRecorder sets the mark,
            // waits 500 ms and then pauses, so the signal arrives inside the 2000 ms window. The
            // mark is used up here; a later pause while recording is treated as forced.
            if (_userPauseMs && nowMs() - *_userPauseMs < kUserPauseWindowMs) {
                _userPauseMs.reset();
                return;
            }
            if (_isRecording) {
                handleForcedPause();
            }
            break;
    }
}

void SoundRecordController::handleForcedPause() {
    if (!_recorder || _completed) {
        return;
    }
    // Three outcomes: no answer counts as an interruption, true confirms the pause and stops, and
    // false means the recorder runs on and nothing happens. deviceCheck also comes here when the
    // device list cannot be read.
    const std::optional<bool> paused = _recorder->queryPaused();
    if (!paused) {
        report(QStringLiteral("_handleRecorderForcedPause"), QStringLiteral("检查录音状态失败"),
               QStringLiteral("query failed"));
        (void)stopDueToInterruption(QStringLiteral("录音状态异常"));
        return;
    }
    if (*paused) {
        (void)stopDueToInterruption(QStringLiteral("系统录音被中断"));
    }
}

// Ends the recording after a system interruption, saving it if it is long enough. The reason is
// taken by value because it is emitted after several waits.
QCoro::Task<> SoundRecordController::stopDueToInterruption(QString reason) {
    if (_interruptionRunning || _completed) {
        co_return;
    }
    QPointer<SoundRecordController> self(this);
    _interruptionRunning = true;
    LogUtils::w(QStringLiteral("🛑 自动停止录音：") + reason);
    (void)UserActionManager::instance().sendAction(QStringLiteral("0043"));
    // Set before the first wait, so packets, device checks and a further stop that arrive
    // meanwhile find the recording over.
    _completed = true;
    co_await stopRecorder();
    if (!self) {
        co_return;
    }
    const QString taskId = _task && _task->taskId ? *_task->taskId : QString();
    co_await SpeechProtocol::endTask(*_deps.dio, taskId);
    if (!self) {
        co_return;
    }
    // Two whole seconds or more are saved: an interruption never costs the user a recording.
    const bool keep = std::chrono::duration_cast<std::chrono::seconds>(totalRecordDuration()).count() >= 2;
    // finish() needs the final MP3 path, so it runs after stopRecorder. A length of 1.9 s
    // truncates to 1 and is not saved.
    if (keep && _deps.host) {
        std::optional<ContentBean> saved = co_await _deps.host->finish(finished());
        if (!self) {
            co_return;
        }
        // Kept for complete(), which returns this note if the user presses finish after the
        // automatic stop.
        _saved = std::move(saved);
    }
    if (_deps.host) {
        _deps.host->destroyRecording();
    }
    // The host may delete this controller while destroying the recording, so even this call
    // without a wait needs the check.
    if (!self) {
        co_return;
    }
    if (!_interruptionDialogShown) {
        _interruptionDialogShown = true;
        const QString title = QStringLiteral("提示");
        const QString text = QStringLiteral("录音已因系统状态变化自动停止，请重新点击开始录制。");
        Q_EMIT dialogRequested(title, text);
        DialogUtil::showCommonDialogOneButton(text, {}, title, false, QStringLiteral("知道了"));
        _clock->schedule(300, this, [this] { _interruptionDialogShown = false; });
    }
    _interruptionRunning = false;
    Q_EMIT stoppedAutomatically(reason);
}

// Ends a recording that held no sound. Unlike the interruption path it does not call finish(), so
// no note is saved, and it does not wait for the recorder or the server before closing the page.
QCoro::Task<> SoundRecordController::stopForNoSound() {
    if (_completed) {
        co_return;
    }
    QPointer<SoundRecordController> self(this);
    _completed = true;
    (void)stopRecorder();
    const QString taskId = _task && _task->taskId ? *_task->taskId : QString();
    (void)SpeechProtocol::endTask(*_deps.dio, taskId);
    if (_deps.host) {
        _deps.host->destroyRecording();
        _deps.host->closeRecordingPage();
    }
    if (!self) {
        co_return;
    }
    const QString title = QStringLiteral("未检测到声音");
    const QStringList lines{
        QStringLiteral("可能是以下原因造成的："),   QStringLiteral("- 麦克风被其他应用占用"),
        QStringLiteral("- 未开启麦克风权限"),       QStringLiteral("- 麦克风被静音了"),
        QStringLiteral("- 设备暂时未能采集到音频"), QStringLiteral("请检查后重新尝试录音。")};
    const QString text = lines.join(QLatin1Char('\n'));
    Q_EMIT dialogRequested(title, text);
    DialogUtil::showCommonDialogOneButton(text, {}, title);
    report(QStringLiteral("checkZeroPcm"), title,
           QStringLiteral("device:") + QSysInfo::prettyProductName() + QLatin1Char(' ') +
               QSysInfo::productType());
    Q_EMIT stoppedAutomatically(title);
}

// ---- pause, resume, stop ----

QCoro::Task<> SoundRecordController::pauseRecorder() {
    LogUtils::i(QStringLiteral("pause asked; recording: %1").arg(_isRecording));
    QPointer<SoundRecordController> self(this);
    if (_recorder && _recorder->state() == AudioInputState::paused) {
        LogUtils::w(QStringLiteral("recorder already paused"));
    } else if (_recorder) {
        // Set before the settle time so that the paused signal, whenever it comes in the window,
        // is recognised as the user's own.
        _userPauseMs = nowMs();
        // Recording continues during this delay, so packets that arrive in it still count. The
        // recording can end or close meanwhile, hence the check below.
        co_await sleepFor(*_clock, kPauseSettleMs, this);
        if (!self || _closed || _completed) {
            co_return;
        }
        _recorder->pause();
        // One more try for a recorder that still says it is recording after the first request.
        if (_recorder->state() == AudioInputState::recording) {
            _recorder->pause();
        }
        setLevel(0);
        resetLevelRange();
        setRecording(false);
        // Closes the segment without changing the total: 30 s accumulated plus a 12 s segment
        // becomes 42 s plus 0.
        _accumulated += _segment;
        _segment = std::chrono::microseconds(0);
        Q_EMIT segmentDurationChanged();
    }
    LogUtils::i(QStringLiteral("💾 暂停时立即保存草稿，当前录音时长: ") +
                minutesAndSeconds(totalRecordDuration()));
}

void SoundRecordController::resumeRecorder() {
    LogUtils::i(QStringLiteral("resume asked"));
    // Without this, a system pause shortly after resuming would fall in the old window and pass as
    // the user's.
    _userPauseMs.reset();
    if (_recorder && _recorder->state() == AudioInputState::paused) {
        _recorder->resume();
        setRecording(true);
    } else {
        LogUtils::w(QStringLiteral("resume while the recorder is ") +
                    (_recorder && _recorder->state() == AudioInputState::recording
                         ? QStringLiteral("recording")
                         : QStringLiteral("stopped")));
    }
}

// Shared by the three ways a recording ends. The order matters: the recorder stops first so no
// audio follows, the remaining bytes go to the streamer and encoder, the encoder closes its file,
// and the streamer's close comes last, after the final chunk.
QCoro::Task<> SoundRecordController::stopRecorder() {
    QPointer<SoundRecordController> self(this);
    stopWatchdog();
    setLevel(0);
    resetLevelRange();
    if (_recorder) {
        _recorder->stop();
    }
    if (!_pendingChunk.isEmpty()) {
        // The last partial chunk still belongs to the recording.
        QByteArray rest;
        rest.swap(_pendingChunk);
        _streamer->add(std::move(rest));
    }
    if (!_pendingMp3.isEmpty()) {
        QByteArray rest;
        rest.swap(_pendingMp3);
        // Awaited so that the tail is encoded before the encoder is stopped.
        co_await encodeMp3(std::move(rest));
        if (!self) {
            co_return;
        }
    }
    if (_encoder) {
        const std::optional<QString> path = co_await _encoder->stop();
        if (!self) {
            co_return;
        }
        // Without a path from the encoder `_mp3Path` keeps the planned name, so finished() still
        // hands over a path, whether or not a file was written there.
        if (path) {
            _mp3Path = *path;
            LogUtils::i(QStringLiteral("使用MP3文件：") + *path);
        } else {
            LogUtils::w(QStringLiteral("no MP3 file from the encoder"));
        }
        _encoder.reset();
    }
    setRecording(false);
    _streamer->sendClose();
}

QCoro::Task<std::optional<ContentBean>> SoundRecordController::complete() {
    // Uses whole seconds, so 1.9 s is refused and 2.0 s passes, the same limit as for an
    // interrupted recording. Nothing is stopped here, and the user can go on recording.
    if (std::chrono::duration_cast<std::chrono::seconds>(totalRecordDuration()).count() <= 1) {
        ToastUtil::showToast(QStringLiteral("说话时间太短了"));
        co_return std::nullopt;
    }
    // Already ended, by the user or automatically. Returns the stored note, which is empty if
    // nothing was saved or saving has not finished.
    if (_completed) {
        const std::optional<ContentBean> saved = _saved;
        co_return saved;
    }
    QPointer<SoundRecordController> self(this);
    _completed = true;
    co_await stopRecorder();
    if (!self) {
        co_return std::nullopt;
    }
    const QString taskId = _task && _task->taskId ? *_task->taskId : QString();
    (void)SpeechProtocol::endTask(*_deps.dio, taskId);
    if (!_deps.host) {
        co_return std::nullopt;
    }
    std::optional<ContentBean> saved = co_await _deps.host->finish(finished());
    // The note is returned to the caller even if the controller was deleted during the save;
    // storing it is what needs the controller.
    if (self) {
        _saved = saved;
    }
    co_return saved;
}

// Taken after stopRecorder, when the MP3 path is final. Transcript, task and scene are as they
// stand at this moment; results arriving later are not in it.
FinishedRecording SoundRecordController::finished() const {
    FinishedRecording f;
    f.noteId = _noteId;
    f.fileId = _fileId;
    f.mp3Path = _mp3Path;
    f.pcmPath = _pcmPath;
    f.duration = std::chrono::duration_cast<std::chrono::milliseconds>(totalRecordDuration());
    f.transcript = _transcript.showRealtimeList();
    f.text = _transcript.text();
    f.task = _task;
    f.scene = _scene;
    f.offline = _offline;
    return f;
}

// ---- results ----

void SoundRecordController::onResult(const SendResponseModel& answer) {
    // A missing code becomes -1, which matches none of the codes defined above.
    const int code = answer.code.value_or(-1);
    if (code == socket_code::kTokenInvalid) {
        // A rejected token clears every handler of the socket; the recording keeps listening.
        registerListener();
        return;
    }
    const QString content = answer.content.value_or(QString());
    if (code == kResultCode && !content.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
        const ReadResult<RealtimeSpeechModel> model = RealtimeSpeechModel::fromJson(doc.object());
        if (!doc.isObject() || !model.ok()) {
            LogUtils::w(QStringLiteral("unreadable recognition message of %1 chars").arg(content.size()));
            return;
        }
        // The recorded length at arrival goes in with the result, as the transcript's time
        // reference.
        _transcript.analysisText(
            model.value(), std::chrono::duration_cast<std::chrono::milliseconds>(totalRecordDuration()));
        Q_EMIT updated(kListUpdateId);
        (void)fetchScene();
        return;
    }
    if (code == kIgnoredCode) {
        return;
    }
    // No return follows, so a stop by the server is also reported below, as is a result code with
    // empty content.
    if (code == kServerStopCode) {
        ToastUtil::showToast(answer.message && !answer.message->isEmpty() ? *answer.message : kBusy);
        (void)complete();
    }
    report(QStringLiteral("syncStreamTransfer.addSubscribe"), QStringLiteral("实时语音转文字失败"),
           QStringLiteral("code %1, content %2 chars %3").arg(code).arg(content.size()).arg(_isRecording));
}

QCoro::Task<> SoundRecordController::fetchScene() {
    if (_completed || _offline) {
        co_return;
    }
    // Called after each readable result, but a request goes out only when the transcript yields a
    // step, which spares the server a call per message.
    const std::optional<int> step = _transcript.takeSceneStep();
    if (!step) {
        co_return;
    }
    const QString text = _transcript.text();
    LogUtils::i(QStringLiteral("累计文本长度超过%1（%2），请求场景API").arg(*step).arg(text.size()));
    QPointer<SoundRecordController> self(this);
    const APIResponse<QJsonObject> r =
        co_await NoteService::recognizeRecordingScene(_noteId, text, _deps.dio);
    if (!self || _closed) {
        co_return;
    }
    // Refused when the code is not 200 and the status is false as well, or when there is no data.
    // One good sign of the two is enough.
    if ((r.code != 200 && !r.status) || !r.data) {
        LogUtils::w(QStringLiteral("获取场景失败: %1 %2").arg(r.code).arg(r.msg));
        co_return;
    }
    // The answer keeps the whole body: the scene is under "data"."scene_data".
    const QJsonValue sceneData =
        r.data->value(QStringLiteral("data")).toObject().value(QStringLiteral("scene_data"));
    if (!sceneData.isObject()) {
        co_return;
    }
    const ReadResult<RecordSceneModel> scene = RecordSceneModel::fromJson(sceneData.toObject());
    if (!scene.ok()) {
        report(QStringLiteral("_fetchSceneFromServer"), QStringLiteral("解析场景数据失败"),
               QStringLiteral("scene"));
        co_return;
    }
    // Replaces an earlier scene. The failure exits above leave the previous one in place.
    _scene = scene.value();
    LogUtils::i(QStringLiteral("获取场景成功: scene %1").arg(_scene->id));
}

// ---- device check and watchdog ----

void SoundRecordController::scheduleDeviceCheck() {
    // A one-shot timer that arms itself again. The id is cleared first because a fired timer must
    // not be cancelled by onClose.
    _deviceTimer = _clock->schedule(kDeviceCheckMs, this, [this] {
        _deviceTimer = 0;
        deviceCheck();
        if (!_closed) {
            scheduleDeviceCheck();
        }
    });
}

void SoundRecordController::deviceCheck() {
    if (_completed || _closed || !_recorder) {
        return;
    }
    const std::optional<QList<AudioInputDevice>> now = _recorder->inputDevices();
    if (!now) {
        LogUtils::w(QStringLiteral("device check failed"));
        handleForcedPause();
        return;
    }
    // The first list that could be read becomes the baseline, with nothing to compare it to yet.
    if (!_devices) {
        _devices = now;
        return;
    }
    auto ids = [](const QList<AudioInputDevice>& list) {
        QSet<QString> out;
        for (const auto& d : list) {
            out.insert(d.id);
        }
        return out;
    };
    // Compared as sets of ids, so a new order or a renamed device does not restart the recorder:
    // A, B against B, A is equal.
    if (ids(*now) == ids(*_devices)) {
        return;
    }
    LogUtils::i(QStringLiteral("input devices changed: %1 -> %2").arg(_devices->size()).arg(now->size()));
    // Updated before the restart; otherwise the next check would see the same difference and
    // restart again.
    _devices = now;
    _recorder->stop();
    (void)startRecorder();
}

void SoundRecordController::startWatchdog() {
    stopWatchdog();
    // Counts from now, which gives the recorder kNoAudioMs to deliver its first packet before a
    // warning.
    _lastAudioMs = nowMs();
    _watchdogShown = false;
    _watchdogCount = 0;
    _lastWatchdogMs.reset();
    _watchdogTimer = _clock->schedule(kWatchdogTickMs, this, [this] {
        _watchdogTimer = 0;
        watchdogTick();
    });
}

void SoundRecordController::stopWatchdog() {
    if (_watchdogTimer != 0) {
        _clock->cancel(_watchdogTimer);
        _watchdogTimer = 0;
    }
}

void SoundRecordController::watchdogTick() {
    // Armed before the early returns below, so the ticks go on while paused or while a dialog is
    // open, until stopWatchdog cancels them.
    _watchdogTimer = _clock->schedule(kWatchdogTickMs, this, [this] {
        _watchdogTimer = 0;
        watchdogTick();
    });
    if (_completed || !_isRecording || nowMs() - _lastAudioMs < kNoAudioMs || _watchdogShown) {
        return;
    }
    // Waiting time since the last warning, by the number already shown: none before the first,
    // then 1, 10 and 30 minutes. The index is capped at 3, so a sixth warning also waits 30
    // minutes.
    static constexpr qint64 kGapsS[4] = {0, 60, 600, 1800};
    const qint64 gapMs = kGapsS[std::min(_watchdogCount, 3)] * 1000;
    if (_lastWatchdogMs && nowMs() - *_lastWatchdogMs < gapMs) {
        return;
    }
    _watchdogShown = true;
    _lastWatchdogMs = nowMs();
    ++_watchdogCount;
    LogUtils::w(
        QStringLiteral("no audio for %1 ms: dialog %2").arg(nowMs() - _lastAudioMs).arg(_watchdogCount));
    const QString title = QStringLiteral("提示");
    const QString text = QStringLiteral("检测到音频输入异常，请检查麦克风或系统状态。");
    Q_EMIT dialogRequested(title, text);
    QPointer<SoundRecordController> self(this);
    DialogUtil::showCommonDialogOneButton(
        text,
        [self] {
            // The dialog can outlive the controller, so the button's handler checks before
            // clearing the flag that holds back further warnings.
            if (self) {
                self->_watchdogShown = false;
            }
        },
        title, false, QStringLiteral("知道了"));
}

// ---- close ----

void SoundRecordController::onClose() {
    if (_closed) {
        return;
    }
    // Set before anything is released, so coroutines that resume later leave early and the device
    // timer is not armed again.
    _closed = true;
    if (_encoder) {
        _encoder->stopWithoutWaiting();
    }
    _pendingMp3.clear();
    disconnect(_statusConnection);
    if (_deps.stream && _deps.stream->ownsSubscribe(SpeechProtocol::kResultEvent, this)) {
        // Only while the handler is still ours: a dictation that took the socket keeps it.
        _deps.stream->removeSubscribe(SpeechProtocol::kResultEvent, this);
        _deps.stream->closeSocket(QStringLiteral("任务结束"), true);
    }
    setLevel(0);
    resetLevelRange();
    stopWatchdog();
    if (_deviceTimer != 0) {
        _clock->cancel(_deviceTimer);
        _deviceTimer = 0;
    }
    // Disconnected before stop(), so the recorder's last signals do not start a device check or
    // state handling on a closing controller.
    for (const auto& c : _recorderConnections) {
        disconnect(c);
    }
    _recorderConnections.clear();
    if (_recorder) {
        _recorder->stop();
    }
    if (_streamer) {
        _streamer->stopDrain();
    }
    WakeLock::disable();
}

}  // namespace vorlen
