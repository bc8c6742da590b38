#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "platform/audio_input.h"
#include "voice/live_transcript.h"
#include "voice/recording_host.h"
#include "voice/speech_protocol.h"

namespace vorlen {

namespace test {
struct SoundRecordControllerProbe;
}

class DioManager;
class RealtimeMp3Encoder;
class SocketStreamManagerUtil;
class SpeechStreamer;
struct SendResponseModel;

struct SoundRecordDeps {
    AudioInputFactory audioInput;
    SocketStreamManagerUtil* stream = nullptr;
    DioManager* dio = nullptr;
    Clock* clock = nullptr;
    RecordingHost* host = nullptr;
    QString documentsFolder;  // recordings go to "record_cache" under it
    QString deviceId;
    QString streamUrl;
    std::function<QString()> token;
    std::function<bool()> online;
    /// A new id for the note, the file and the chunks.
    std::function<QString()> newId;
};

/// One recording with live transcription: the microphone's packets become durations, a level,
/// 100 ms chunks for the speech service, an MP3 file and its PCM copy. It watches the device,
/// the audio flow and the device list, and hands the recording to its host at the end.
class SoundRecordController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)

public:
    static constexpr qint64 kDeviceCheckMs = 2000;
    static constexpr qint64 kWatchdogTickMs = 2000;
    static constexpr qint64 kNoAudioMs = 5000;
    static constexpr qint64 kUserPauseWindowMs = 2000;
    static constexpr qint64 kPauseSettleMs = 500;
    static constexpr int kMp3BufferBytes = 16000;
    static constexpr int kSilenceStopSeconds = 10;
    static inline const QString kListUpdateId = QStringLiteral("VoiceTransitionController_list_id");
    static inline const QString kKind = QStringLiteral("VoiceTransitionController");

    explicit SoundRecordController(SoundRecordDeps deps, QObject* parent = nullptr);
    ~SoundRecordController() override;

    /// Starts the recording (socket, listener, devices, task, recorder).
    QCoro::Task<> init();
    QCoro::Task<> pauseRecorder();
    void resumeRecorder();
    /// The user's finish; the saved note or none.
    QCoro::Task<std::optional<ContentBean>> complete();
    /// Releases everything; the controller is unusable afterwards.
    void onClose();

    void onRecordStreamData(const QByteArray& packet);

    [[nodiscard]] bool isRecording() const { return _isRecording; }
    [[nodiscard]] double level() const { return _level; }
    [[nodiscard]] bool offline() const { return _offline; }
    [[nodiscard]] bool completed() const { return _completed; }
    [[nodiscard]] std::chrono::microseconds totalRecordDuration() const { return _accumulated + _segment; }
    [[nodiscard]] QList<RealtimeShowModel> showRealtimeList() const { return _transcript.showRealtimeList(); }
    [[nodiscard]] const LiveTranscript& transcript() const { return _transcript; }
    [[nodiscard]] const std::optional<RecordSceneModel>& scene() const { return _scene; }
    [[nodiscard]] const std::optional<VoiceTaskModel>& task() const { return _task; }
    [[nodiscard]] QString noteId() const { return _noteId; }
    [[nodiscard]] QString fileId() const { return _fileId; }
    [[nodiscard]] QString mp3Path() const { return _mp3Path; }
    [[nodiscard]] QString pcmPath() const { return _pcmPath; }
    [[nodiscard]] AudioInput* recorder() const { return _recorder.get(); }
    [[nodiscard]] const SpeechStreamer& streamer() const { return *_streamer; }
    [[nodiscard]] int watchdogDialogCount() const { return _watchdogCount; }

Q_SIGNALS:
    void isRecordingChanged(bool recording);
    void levelChanged(double level);
    void offlineChanged(bool offline);
    /// The current segment's duration changed (audio counted, or a pause closed the segment).
    void segmentDurationChanged();
    /// A named refresh: the transcript changed ("VoiceTransitionController_list_id").
    void updated(const QString& id);
    /// The watchdog's or an automatic stop's dialog was asked for (title, text).
    void dialogRequested(const QString& title, const QString& text);
    /// A recording stopped on its own and is over (no sound, or an interruption).
    void stoppedAutomatically(const QString& reason);

private:
    // Counts audio without its bytes: a test's recording of an hour.
    friend struct test::SoundRecordControllerProbe;

    void setRecording(bool on);
    void setLevel(double level);
    void resetLevelRange();
    void updateRmsLevel(const QByteArray& packet);
    void checkZeroPcm(const QByteArray& packet);
    void onResult(const SendResponseModel& answer);
    void registerListener();
    QCoro::Task<> startRecorder();
    QCoro::Task<> stopRecorder();
    void bindRecorder();
    void onRecorderState(AudioInputState state);
    void handleForcedPause();
    QCoro::Task<> stopDueToInterruption(QString reason);
    QCoro::Task<> stopForNoSound();
    void deviceCheck();
    void scheduleDeviceCheck();
    void startWatchdog();
    void stopWatchdog();
    void watchdogTick();
    void processMp3Buffer(const QByteArray& packet);
    QCoro::Task<> encodeMp3(QByteArray bytes);
    QCoro::Task<> fetchScene();
    [[nodiscard]] FinishedRecording finished() const;
    [[nodiscard]] qint64 nowMs() const { return _clock->monotonicMs(); }

    SoundRecordDeps _deps;
    Clock* _clock;
    std::unique_ptr<AudioInput> _recorder;
    std::unique_ptr<SpeechStreamer> _streamer;
    std::unique_ptr<RealtimeMp3Encoder> _encoder;
    LiveTranscript _transcript;
    std::optional<RecordSceneModel> _scene;
    std::optional<VoiceTaskModel> _task;
    QString _noteId;
    QString _fileId;
    QString _mp3Path;
    QString _pcmPath;
    bool _isRecording = false;
    double _level = 0.0;
    double _floor = 0.0008;
    double _ceiling = 0.06;
    std::chrono::microseconds _accumulated{0};
    std::chrono::microseconds _segment{0};
    bool _offline = false;
    bool _completed = false;
    bool _closed = false;
    std::optional<qint64> _userPauseMs;
    bool _interruptionRunning = false;
    bool _interruptionDialogShown = false;
    qint64 _lastAudioMs = 0;
    bool _watchdogShown = false;
    int _watchdogCount = 0;
    std::optional<qint64> _lastWatchdogMs;
    qint64 _nonSilentPackets = 0;
    std::optional<QList<AudioInputDevice>> _devices;
    Clock::TimerId _deviceTimer = 0;
    Clock::TimerId _watchdogTimer = 0;
    QByteArray _pendingChunk;
    QByteArray _pendingMp3;
    std::optional<ContentBean> _saved;
    QList<QMetaObject::Connection> _recorderConnections;
    QMetaObject::Connection _statusConnection;
};

}  // namespace vorlen
