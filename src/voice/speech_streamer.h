#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

#include "foundation/clock.h"
#include "voice/speech_protocol.h"

namespace vorlen {

class SocketStreamManagerUtil;

/// About 100 ms of PCM waiting for the stream socket.
struct AudioChunk {
    QString id;
    QByteArray bytes;
    qint64 timeMs = 0;  // when it was made, on the clock
};

/// A recording's send queue: chunks go out oldest first while the stream socket is connected;
/// while it is down they wait (up to 5 minutes) and a 10 ms drain timer sends the backlog one
/// chunk a tick once it is back. In offline mode chunks are dropped unsent.
class SpeechStreamer final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kDrainMs = 10;
    static constexpr qint64 kMaxAgeMinutes = 5;

    SpeechStreamer(SocketStreamManagerUtil& socket, Clock& clock, QObject* parent = nullptr);
    ~SpeechStreamer() override;

    void setTask(std::optional<VoiceTaskModel> task) { _task = std::move(task); }
    [[nodiscard]] const std::optional<VoiceTaskModel>& task() const { return _task; }
    void setOffline(bool offline) { _offline = offline; }
    [[nodiscard]] bool offline() const { return _offline; }

    /// Queues a chunk and tries to send (`trySendAudioChunk`).
    void add(QByteArray bytes);
    void trySendAudioChunk();
    /// The close frame, at once and not behind the queue; lost when the socket is down.
    void sendClose();
    void stopDrain();

    [[nodiscard]] qsizetype queued() const { return qsizetype(_queue.size()); }
    [[nodiscard]] bool draining() const { return _drainTimer != 0; }
    [[nodiscard]] qint64 sentFrames() const { return _sent; }

private:
    [[nodiscard]] bool connected() const;
    [[nodiscard]] VoicePlugFlowModel plugFlow(RealTimeTypeEnum action) const;
    void sendAudioChunk();
    void scheduleDrain();

    SocketStreamManagerUtil& _socket;
    Clock& _clock;
    std::deque<AudioChunk> _queue;
    std::optional<VoiceTaskModel> _task;
    bool _offline = false;
    Clock::TimerId _drainTimer = 0;
    qint64 _sent = 0;
};

}  // namespace vorlen
