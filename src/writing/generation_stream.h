#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "foundation/http/http_sse.h"
#include "writing/government_writing_wire.h"

namespace vorlen::writing {

/// The reading of one generation stream: meta, delta and done events in order, the caller's
/// callbacks inside the read, and how the run ended. The first failure cancels the stream;
/// nothing is called after it or after a cancellation.
class GenerationStream final : public QObject {
    Q_OBJECT

public:
    using MetaCallback =
        std::function<void(const QString& generationId, const std::optional<QString>& noteUniqueId)>;
    using DeltaCallback = std::function<void(const QString& content)>;

    GenerationStream(MetaCallback onMeta, DeltaCallback onDelta);

    /// The subscription to cancel on a failure (events may arrive before it is known).
    void attach(QPointer<SseSubscription> subscription);
    void onEvent(const SseEvent& event);
    void onEnd(const SseSubscription::End& end);
    /// The caller's cancel token fired: the run ends as a cancellation.
    void cancel();
    /// Ends the run with a failure found outside the stream (a refused answer).
    void fail(GovernmentWritingException exception);

    [[nodiscard]] bool isFinished() const { return _finished; }
    /// The result once finished: the "done" event's, or the failure.
    [[nodiscard]] WritingResult<GovernmentWritingGenerationResult> result() const;

Q_SIGNALS:
    void finished();

private:
    void dispatch(const QJsonObject& event, const QString& eventName);
    void finish();

    MetaCallback _onMeta;
    DeltaCallback _onDelta;
    QPointer<SseSubscription> _subscription;
    bool _finished = false;
    bool _done = false;
    bool _noteSaved = false;
    std::optional<QString> _generationId;
    std::optional<QString> _noteUniqueId;
    std::optional<GovernmentWritingFailure> _failure;
};

}  // namespace vorlen::writing
