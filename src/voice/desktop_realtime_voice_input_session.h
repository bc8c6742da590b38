/*
 * Declares the voice input session that holds the audio recorder and works with a speech socket,
 * together with the struct of dependencies it is built from. Callers drive it through the start,
 * stop and dispose coroutines, while answers, audio packets and socket status changes enter
 * through private handlers. Optional one-shot results for start, stop and the connection sit
 * beside flags for how far the session has come. Collaborators arrive as pointers and callables,
 * so another clock, microphone or id source can be used without changing the class.
 */
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "platform/audio_input.h"
#include "sync/socket_status.h"
#include "voice/one_shot.h"
#include "voice/realtime_transcript_accumulator.h"
#include "voice/realtime_voice_input_session.h"
#include "voice/speech_protocol.h"

namespace vorlen {

class CancelToken;
class DioManager;
class SocketStreamManagerUtil;
struct SendResponseModel;

// The three raw pointers start as null, and copying the struct copies the pointers and not the
// objects, so those objects must outlive a session that uses them. The callables are empty until
// set, and calling an empty std::function throws std::bad_function_call.
struct DesktopVoiceInputDeps {
    SocketStreamManagerUtil* stream = nullptr;
    DioManager* dio = nullptr;
    Clock* clock = nullptr;
    AudioInputFactory audioInput;
    std::function<bool()> online;
    /// True while a recording exists (it has the microphone and the socket's handler).
    std::function<bool()> recordingActive;
    QString deviceId;
    QString streamUrl;
    std::function<QString()> token;
    std::function<QString()> newId;
    // Samples per second: at 16000, a frame of 100 ms holds 1600 samples.
    int sampleRate = 16000;
    qint64 socketConnectTimeoutMs = 8000;
    qint64 finalTranscriptTimeoutMs = 1500;
};

/// The session that really dictates in this window: checks, connects the speech socket,
/// creates a task, records, streams 100 ms frames, assembles the transcript and at the end
/// flushes, waits briefly for the last words, ends the task and closes the socket.
class DesktopRealtimeVoiceInputSession final : public RealtimeVoiceInputSession {
    Q_OBJECT

public:
    static inline const QString kDisposed = QStringLiteral("Realtime voice input session is disposed.");
    static inline const QString kRecordingActive = QStringLiteral("录音总结进行中，暂不可使用语音输入");
    static inline const QString kNoNetwork = QStringLiteral("当前网络不可用，无法实时转写");
    static inline const QString kNoPermission = QStringLiteral("请开启麦克风权限");
    static inline const QString kNoDevice = QStringLiteral("未检测到麦克风");
    static inline const QString kConnectTimeout = QStringLiteral("实时转写服务连接超时，请稍后重试");
    static inline const QString kTaskFailed = QStringLiteral("创建实时转写任务失败");
    static inline const QString kTaskData = QStringLiteral("实时转写任务数据异常");
    static inline const QString kDisconnected = QStringLiteral("实时转写连接已断开，请重试");
    static inline const QString kRecognitionFailed = QStringLiteral("实时语音转写失败");

    explicit DesktopRealtimeVoiceInputSession(DesktopVoiceInputDeps deps, QObject* parent = nullptr);
    ~DesktopRealtimeVoiceInputSession() override;

    QCoro::Task<VoiceInputStart> start() override;
    QCoro::Task<VoiceInputStop> stop() override;
    QCoro::Task<> dispose() override;

    [[nodiscard]] bool recording() const { return _recording; }
    [[nodiscard]] const std::optional<VoiceTaskModel>& task() const { return _task; }
    // Reads the accumulator at the time of the call, so two calls during a dictation can return
    // different texts.
    [[nodiscard]] QString currentTranscript() const { return _accumulator.transcript(); }

private:
    QCoro::Task<VoiceInputStart> runStart();
    QCoro::Task<QString> runStop();
    VoiceInputStart failStart(VoiceInputStart failure);
    void onResult(const SendResponseModel& answer);
    void onAudio(const QByteArray& packet);
    void onStatus(SocketStatus status);
    void sendFrame(const QByteArray& pcm, RealTimeTypeEnum action);
    void cleanup();
    void emitError(const QString& message);
    void registerHandler();
    [[nodiscard]] bool connected() const;
    // A null clock in the dependencies falls back to the shared instance, so callers of this need
    // no null check.
    [[nodiscard]] Clock& clock() const { return _deps.clock ? *_deps.clock : Clock::instance(); }

    DesktopVoiceInputDeps _deps;
    std::unique_ptr<AudioInput> _recorder;
    RealtimeTranscriptAccumulator _accumulator;
    QByteArray _buffer;
    std::optional<VoiceTaskModel> _task;
    OneShot<bool> _completedSignal;
    // An empty optional means that there is no wait at all, which is different from a wait that
    // has no result yet.
    std::optional<OneShot<int>> _connectWait;  // 1 connected, 2 stop asked, 3 timed out
    // QPointer becomes null when the token is destroyed, and it does not keep the token alive.
    QPointer<CancelToken> _cancel;
    std::optional<OneShot<VoiceInputStart>> _startShare;
    std::optional<OneShot<QString>> _stopShare;
    QList<QMetaObject::Connection> _audioConnections;
    QMetaObject::Connection _monitor;
    bool _monitorRecording = false;
    bool _monitorStopping = false;
    bool _monitorReported = false;
    bool _stopRequested = false;
    bool _recording = false;
    bool _disposing = false;
    bool _disposed = false;
    bool _cleanedUp = false;
};

}  // namespace vorlen
