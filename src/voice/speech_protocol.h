#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/http/http_types.h"

namespace websocket {
class Request;
}

namespace vorlen {

class CancelToken;
class DioManager;

/// Actions of an audio frame.
enum class RealTimeTypeEnum { plugFlow = 1, close = 4 };

/// The body of a speech task request.
struct VoiceCreateTaskModel {
    QString uniqueId;
    int sampleRate = 16000;
    bool diarizationEnabled = true;
    int speakerCount = 2;

    /// Keys in the server's order.
    [[nodiscard]] QByteArray toJsonText() const;
};

/// The handle of a created task.
struct VoiceTaskModel {
    std::optional<QString> taskId;
    std::optional<QString> url;

    [[nodiscard]] static VoiceTaskModel fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const VoiceTaskModel&) const = default;
};

/// The JSON request that travels with every audio frame.
struct VoicePlugFlowModel {
    std::optional<VoiceTaskModel> task;
    int sampleRate = 16000;
    RealTimeTypeEnum action = RealTimeTypeEnum::plugFlow;

    [[nodiscard]] QByteArray toJsonText() const;
};

/// How a task request ended.
struct VoiceTaskAnswer {
    enum class Kind {
        created,     // `task` holds the handle
        badData,     // 200/200 whose "data" is no object nor the JSON text of one
        busy,        // code 429
        refused,     // another code; `message` is the server's (may be empty)
        unreadable,  // the body is no JSON object
        transport,   // no answer (time-out, refused connection)
        cancelled,
    };
    Kind kind = Kind::transport;
    std::optional<VoiceTaskModel> task;
    int status = 0;
    int code = 0;
    QString message;
};

class SpeechProtocol final {
public:
    static constexpr int kChunkBytes = 3200;
    static constexpr int kTaskConnectTimeoutMs = 2000;
    static constexpr int kTaskReceiveTimeoutMs = 5000;
    static inline const QString kTransferEvent = QStringLiteral("transfer");
    static inline const QString kResultEvent = QStringLiteral("sync_transfer");
    static inline const QString kCreateTaskPath = QStringLiteral("/v1/nls/create_nls_task");

    /// One audio (or close) frame; the request id is "transfer", the time in microseconds and
    /// `chunkId`.
    [[nodiscard]] static websocket::Request frame(const VoicePlugFlowModel& plugFlow, const QByteArray& pcm,
                                                  const QString& chunkId);
    /// POSTs the task request to the API host of the current environment.
    static QCoro::Task<VoiceTaskAnswer> createTask(DioManager& dio, VoiceCreateTaskModel model,
                                                   CancelToken* cancel = nullptr);
    /// Reads an answer of the task request.
    [[nodiscard]] static VoiceTaskAnswer readTaskAnswer(const HttpOutcome& outcome);
    /// Ends a task on the server; the answer is only logged.
    static QCoro::Task<> endTask(DioManager& dio, QString taskId);
};

}  // namespace vorlen
