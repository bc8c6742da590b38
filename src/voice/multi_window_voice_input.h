#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "voice/one_shot.h"
#include "voice/realtime_voice_input_session.h"

namespace vorlen {

namespace editor {
class WindowCallSender;
}
class RealtimeVoiceInputController;
class RealtimeVoiceInputManager;

/// The dictation messages between a sub-window and the main window (window 0).
namespace voice_call {
inline const QString start = QStringLiteral("multiWindowRealtimeVoiceInputStart");
inline const QString stop = QStringLiteral("multiWindowRealtimeVoiceInputStop");
inline const QString startResult = QStringLiteral("multiWindowRealtimeVoiceInputStartResult");
inline const QString transcript = QStringLiteral("multiWindowRealtimeVoiceInputTranscript");
inline const QString volume = QStringLiteral("multiWindowRealtimeVoiceInputVolume");
inline const QString error = QStringLiteral("multiWindowRealtimeVoiceInputError");
inline const QString stopResult = QStringLiteral("multiWindowRealtimeVoiceInputStopResult");
/// A call's argument as an object: JSON text of an object, an object, else empty.
[[nodiscard]] QJsonObject argumentOf(const QVariant& argument);
}  // namespace voice_call

struct MultiWindowVoiceInputDeps {
    editor::WindowCallSender* sender = nullptr;
    EventBus* bus = nullptr;
    qint64 ownWindowId = 0;
    Clock* clock = nullptr;
    qint64 startTimeoutMs = 30'000;
    qint64 stopTimeoutMs = 15'000;
};

/// A sub-window's dictation session: the main window records and recognises on its behalf.
class MultiWindowRealtimeVoiceInputSession final : public RealtimeVoiceInputSession {
    Q_OBJECT

public:
    static inline const QString kSendFailed = QStringLiteral("多窗口语音服务连接失败，请稍后重试");
    static inline const QString kStartTimeout = QStringLiteral("多窗口语音服务响应超时，请稍后重试");
    static inline const QString kStartFailed = QStringLiteral("语音输入启动失败，请稍后重试");

    explicit MultiWindowRealtimeVoiceInputSession(MultiWindowVoiceInputDeps deps, QObject* parent = nullptr);
    ~MultiWindowRealtimeVoiceInputSession() override;

    QCoro::Task<VoiceInputStart> start() override;
    QCoro::Task<VoiceInputStop> stop() override;
    QCoro::Task<> dispose() override;

    [[nodiscard]] QString sessionId() const { return _sessionId; }

private:
    void onWindowEvent(const QVariantMap& event);
    void send(const QString& method);
    [[nodiscard]] Clock& clock() const { return _deps.clock ? *_deps.clock : Clock::instance(); }

    MultiWindowVoiceInputDeps _deps;
    QString _sessionId;
    QString _transcript;
    OneShot<VoiceInputStart> _started;
    OneShot<QString> _stopped;
    bool _startRequested = false;
    bool _stopRequested = false;
    bool _disposed = false;
    EventBus::ListenerId _listener = 0;
};

struct VoiceInputBrokerDeps {
    editor::WindowCallSender* sender = nullptr;
    /// The main window's dictation slot: a sub-window's dictation takes it.
    RealtimeVoiceInputManager* manager = nullptr;
    std::function<std::unique_ptr<RealtimeVoiceInputSession>()> sessionFactory;
    Clock* clock = nullptr;
};

/// The main window's side: runs one sub-window dictation at a time with the desktop session
/// and sends back its start result, transcripts, level (at most every 80 ms), failures and
/// final transcript.
class MultiWindowRealtimeVoiceInputBroker final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kVolumeIntervalMs = 80;

    explicit MultiWindowRealtimeVoiceInputBroker(VoiceInputBrokerDeps deps, QObject* parent = nullptr);
    ~MultiWindowRealtimeVoiceInputBroker() override;

    /// Takes the two dictation requests (true); any other call is not the broker's.
    bool handleMethodCall(const QVariantMap& call, qint64 fromWindowId);
    /// Ends the dictation of `windowId` (it closed or saved its note).
    QCoro::Task<> stopForWindow(qint64 windowId);
    [[nodiscard]] bool hasActiveSession() const { return _active != nullptr; }
    [[nodiscard]] std::optional<qint64> activeWindow() const;

    struct Active;

private:
    QCoro::Task<> onStart(qint64 windowId, QString sessionId);
    QCoro::Task<> onStop(qint64 windowId, QString sessionId);
    QCoro::Task<> finish(std::shared_ptr<Active> active);
    void onControllerChange(const std::shared_ptr<Active>& active);
    void clearActive(const std::shared_ptr<Active>& active);
    void send(qint64 windowId, const QString& method, const QJsonObject& body);
    [[nodiscard]] Clock& clock() const { return _deps.clock ? *_deps.clock : Clock::instance(); }

    VoiceInputBrokerDeps _deps;
    std::shared_ptr<Active> _active;
};

}  // namespace vorlen
