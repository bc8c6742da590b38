#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "voice/one_shot.h"

namespace vorlen {

class RealtimeVoiceInputManager;
class RealtimeVoiceInputSession;

enum class RealtimeVoiceInputState { idle, preparing, recording, error };

struct RealtimeVoiceInputOptions {
    std::function<void(const QString&)> onTranscript;
    /// Every failure the user should read; a plain toast by default.
    std::function<void(const QString&)> onErrorMessage;
    qint64 maxDurationMs = 600'000;
    qint64 noTranscriptTimeoutMs = 30'000;
    /// Awaited before an automatic stop's message shows (the owner brings its window forward).
    std::function<QCoro::Task<>()> onAutomaticStop;
    std::function<std::unique_ptr<RealtimeVoiceInputSession>()> sessionFactory;
    RealtimeVoiceInputManager* manager = nullptr;
    Clock* clock = nullptr;
};

/// One text field's dictation: starts and stops a speech session, holds its transcript and
/// level, applies the time limits and lets only one field of a window dictate at a time.
class RealtimeVoiceInputController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vorlen::RealtimeVoiceInputState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)

public:
    static inline const QString kBusyOtherField = QStringLiteral("其他输入框正在语音输入，请先结束后再试");
    static inline const QString kPreparing = QStringLiteral("录音正在准备中，请稍后");
    static inline const QString kGeneralFailure = QStringLiteral("语音输入失败，请稍后重试");
    static inline const QString kMaxDuration = QStringLiteral("语音输入已达到最长录制时长，已自动结束");
    static inline const QString kNoTranscript = QStringLiteral("长时间未检测到语音，已自动结束");
    static constexpr double kVolumeStep = 0.02;

    explicit RealtimeVoiceInputController(RealtimeVoiceInputOptions options, QObject* parent = nullptr);
    ~RealtimeVoiceInputController() override;

    /// True once recording; false when refused or failed (the reason went to onErrorMessage
    /// unless it was a cancellation).
    QCoro::Task<bool> start();
    /// The final transcript; callers during a running stop get the same result.
    QCoro::Task<QString> stop();
    QCoro::Task<> toggle();
    void dispose();

    [[nodiscard]] bool isBusy() const {
        return _state == RealtimeVoiceInputState::preparing || _state == RealtimeVoiceInputState::recording;
    }
    [[nodiscard]] bool isStopping() const { return _stopping.has_value(); }
    [[nodiscard]] RealtimeVoiceInputState state() const { return _state; }
    [[nodiscard]] QString transcript() const { return _transcript; }
    [[nodiscard]] double volume() const { return _volume; }
    [[nodiscard]] bool disposed() const { return _disposed; }

Q_SIGNALS:
    void stateChanged(vorlen::RealtimeVoiceInputState state);
    void transcriptChanged(const QString& transcript);
    void volumeChanged(double volume);

private:
    void setState(RealtimeVoiceInputState state);
    void setVolume(double volume, bool force = false);
    void onSessionTranscript(const QString& text);
    void onSessionVolume(double level);
    void onSessionError(const QString& message);
    QCoro::Task<> finishStop(std::unique_ptr<RealtimeVoiceInputSession> session, OneShot<QString> done);
    QCoro::Task<> releaseSession(RealtimeVoiceInputSession* session);
    QCoro::Task<> automaticStop(QString message);
    void restartNoTranscriptTimer();
    void cancelTimers();
    void message(const QString& text);
    [[nodiscard]] Clock& clock() const { return _options.clock ? *_options.clock : Clock::instance(); }

    RealtimeVoiceInputOptions _options;
    QPointer<RealtimeVoiceInputManager> _manager;  // the window's; it may end before us
    RealtimeVoiceInputState _state = RealtimeVoiceInputState::idle;
    QString _transcript;
    double _volume = 0.0;
    std::unique_ptr<RealtimeVoiceInputSession> _session;
    std::optional<OneShot<QString>> _stopping;
    Clock::TimerId _maxTimer = 0;
    Clock::TimerId _idleTimer = 0;
    bool _errorReported = false;
    bool _disposed = false;
    quint64 _generation = 0;  // a new one for every session
};

}  // namespace vorlen
