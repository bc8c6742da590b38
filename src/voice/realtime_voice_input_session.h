#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

/// How a session's start ended.
struct VoiceInputStart {
    enum class Kind { started, cancelled, failed };
    Kind kind = Kind::failed;
    /// For the user; empty for a failure that has no message of its own.
    QString message;
};

/// How a session's stop ended: the final transcript, or the failure's message.
struct VoiceInputStop {
    std::optional<QString> transcript;
    std::optional<QString> failure;
};

/// One dictation's speech session: audio in, whole transcripts out.
class RealtimeVoiceInputSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~RealtimeVoiceInputSession() override = default;

    /// Completes when audio flows, or with why not.
    virtual QCoro::Task<VoiceInputStart> start() = 0;
    /// Ends the dictation; the final transcript (maybe empty).
    virtual QCoro::Task<VoiceInputStop> stop() = 0;
    /// Releases everything; the session is unusable afterwards.
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    /// The whole transcript so far, after every change.
    void transcript(const QString& whole);
    /// A failure of the running session, for the user.
    void failed(const QString& message);
    /// The input level, 0 to 1.
    void volume(double level);
};

}  // namespace vorlen
