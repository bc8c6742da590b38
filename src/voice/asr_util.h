#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/clock.h"
#include "voice/one_shot.h"

namespace vorlen {

class SocketManagerUtil;
struct SendResponseModel;

/// The server's category of an audio: short voice notes and recordings.
enum class AsrType { shortVoice = 1, realtimeVoice = 3 };

/// An audio file already in the object storage, turned into text by the server: asked over the
/// note-sync socket ("audio_asr"), answered later by the event "sync_audio_asr". One request per
/// id at a time; every caller of that id gets the same text. Failures are toasted; the result is
/// then none.
class AsrUtil final : public QObject {
    Q_OBJECT

public:
    static inline const QString kRequestEvent = QStringLiteral("audio_asr");
    static inline const QString kResultEvent = QStringLiteral("sync_audio_asr");

    AsrUtil(SocketManagerUtil& socket, Clock& clock, QObject* parent = nullptr);
    ~AsrUtil() override;

    QCoro::Task<std::optional<QString>> start(QString id, QString path, AsrType type,
                                              std::optional<qint64> lengthSeconds = std::nullopt);
    /// The wait for an audio of `lengthSeconds`: half its length within 60 s to 1,200 s; 120 s
    /// without a length.
    [[nodiscard]] static qint64 dynamicTimeoutMs(std::optional<qint64> lengthSeconds);
    [[nodiscard]] bool running(const QString& id) const { return _running.contains(id); }
    [[nodiscard]] bool subscribed() const { return _subscribed; }

private:
    struct Task {
        OneShot<std::optional<QString>> result;
        Clock::TimerId timer = 0;
    };
    void onEvent(const SendResponseModel& frame);
    void onReply(const QString& id, const SendResponseModel& answer);
    void end(const QString& id, std::optional<QString> text);
    void tryRemoveSubscribe();

    SocketManagerUtil& _socket;
    Clock& _clock;
    QHash<QString, Task> _running;
    bool _subscribed = false;
};

}  // namespace vorlen
