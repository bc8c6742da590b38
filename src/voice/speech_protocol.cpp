/*
 * Turns speech task data into the bytes the service reads, and its answers back into values. A
 * task begins with createTask, whose outcome readTaskAnswer sorts into one VoiceTaskAnswer kind;
 * the handle found there goes into a VoicePlugFlowModel, which frame writes as JSON beside the raw
 * PCM of a protobuf request. endTask later ends the task by its id. SpeechProtocol keeps no state
 * of its own, so callers hold the task handle between these steps.
 */
#include "voice/speech_protocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/environment.h"
#include "foundation/http/cancel_token.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "websocket.pb.h"

namespace vorlen {

namespace {

QByteArray quoted(const QString& text) {
    // A JSON string literal of `text`, through Qt's writer so that escaping is right.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The compact array for the text hi is ["hi"]; cutting the first and last byte drops the
    // brackets and leaves the quoted literal.
    return array.mid(1, array.size() - 2);
}

QByteArray nullableText(const std::optional<QString>& text) {
    return text ? quoted(*text) : QByteArray("null");
}

// Takes both an object and a string that holds the text of one, so {"a":1} and "{\"a\":1}" give
// the same result. Just one level is unwrapped: text that parses to something other than an object
// gives nullopt.
std::optional<QJsonObject> objectOf(const QJsonValue& value) {
    if (value.isObject()) {
        return value.toObject();
    }
    if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject()) {
            return doc.object();
        }
    }
    return std::nullopt;
}

}  // namespace

QByteArray VoiceCreateTaskModel::toJsonText() const {
    // Written by hand: Qt's JSON objects sort their keys, the server reads them in this order.
    QByteArray out = "{\"feature_type\":3,\"unique_id\":" + quoted(uniqueId);
    out += ",\"source_language\":\"multilingual\",\"language_hints\":\"cn,en,yue,ja,ko,de,fr,ru\"";
    out += ",\"format\":\"pcm\",\"sample_rate\":" + QByteArray::number(sampleRate);
    out += ",\"types\":\"realtime\",\"diarization_enabled\":";
    out += diarizationEnabled ? "true" : "false";
    out += ",\"speaker_count\":" + QByteArray::number(speakerCount) + "}";
    return out;
}

VoiceTaskModel VoiceTaskModel::fromJson(const QJsonObject& o) {
    VoiceTaskModel m;
    if (o.value("task_id").isString()) {
        m.taskId = o.value("task_id").toString();
    }
    if (o.value("url").isString()) {
        m.url = o.value("url").toString();
    }
    return m;
}

QJsonObject VoiceTaskModel::toJson() const {
    return {{"task_id", taskId ? QJsonValue(*taskId) : QJsonValue()},
            {"url", url ? QJsonValue(*url) : QJsonValue()}};
}

QByteArray VoicePlugFlowModel::toJsonText() const {
    QByteArray out = "{\"task_id\":" + nullableText(task ? task->taskId : std::nullopt);
    out += ",\"url\":" + nullableText(task ? task->url : std::nullopt);
    out += ",\"format\":\"pcm\",\"sample_rate\":" + QByteArray::number(sampleRate);
    out += ",\"action\":" + QByteArray::number(static_cast<int>(action)) + "}";
    return out;
}

websocket::Request SpeechProtocol::frame(const VoicePlugFlowModel& plugFlow, const QByteArray& pcm,
                                         const QString& chunkId) {
    websocket::Request r;
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    // The clock's milliseconds are multiplied, so the last three digits are 0 and two frames of
    // one millisecond differ in their id only through chunkId.
    r.set_request_id((kTransferEvent + QString::number(micros) + chunkId).toStdString());
    r.set_event(kTransferEvent.toStdString());
    const QByteArray json = plugFlow.toJsonText();
    r.set_request(json.constData(), size_t(json.size()));
    r.set_data(pcm.constData(), size_t(pcm.size()));
    return r;
}

VoiceTaskAnswer SpeechProtocol::readTaskAnswer(const HttpOutcome& outcome) {
    VoiceTaskAnswer a;
    // A failure can carry a response too, so an error status still gives its code and message. The
    // conditional makes a temporary copy, which this reference keeps alive until the function
    // returns.
    const std::optional<HttpResponse>& response =
        outcome.response ? outcome.response : (outcome.failure ? outcome.failure->response : std::nullopt);
    if (!response || !response->status) {
        a.kind = VoiceTaskAnswer::Kind::transport;
        a.message = outcome.failure ? outcome.failure->message : QString();
        return a;
    }
    a.status = *response->status;
    std::optional<QJsonObject> body;
    if (response->decoded) {
        body = objectOf(response->json);
    }
    if (!body) {
        // Reached when nothing was decoded or the decoded value is no object: the raw bytes get a
        // second try as UTF-8 JSON text.
        body = objectOf(QJsonValue(QString::fromUtf8(response->bytes)));
    }
    if (!body) {
        a.kind = VoiceTaskAnswer::Kind::unreadable;
        return a;
    }
    a.code = body->value("code").toInt();
    a.message = body->value("message").toString();
    // A missing code reads as 0. Both numbers must be 200: status 200 with code 429 is busy,
    // status 500 with code 200 is refused.
    if (a.status == 200 && a.code == 200) {
        const std::optional<QJsonObject> data = objectOf(body->value("data"));
        if (!data) {
            a.kind = VoiceTaskAnswer::Kind::badData;
            return a;
        }
        a.kind = VoiceTaskAnswer::Kind::created;
        // The kind created promises a data object, not an id: taskId stays unset when the field is
        // absent or no string.
        a.task = VoiceTaskModel::fromJson(*data);
        return a;
    }
    a.kind = a.code == 429 ? VoiceTaskAnswer::Kind::busy : VoiceTaskAnswer::Kind::refused;
    return a;
}

// The model is a by-value parameter and lives in the coroutine frame; dio and cancel are not
// copied and must outlive the await.
QCoro::Task<VoiceTaskAnswer> SpeechProtocol::createTask(DioManager& dio, VoiceCreateTaskModel model,
                                                        CancelToken* cancel) {
    RequestOptions options;
    options.connectTimeoutMs = kTaskConnectTimeoutMs;
    options.receiveTimeoutMs = kTaskReceiveTimeoutMs;
    options.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    options.cancel = cancel;
    const QString url = Environment::instance().serverHost() + kCreateTaskPath;
    const QByteArray body = model.toJsonText();
    const HttpOutcome outcome = co_await dio.send("POST", url, body, {}, options);
    // Checked before the outcome is read, so a request cancelled while it was under way reports
    // cancelled even if an answer came.
    if (cancel && cancel->isCancelled()) {
        VoiceTaskAnswer cancelled;
        cancelled.kind = VoiceTaskAnswer::Kind::cancelled;
        co_return cancelled;
    }
    VoiceTaskAnswer answer = readTaskAnswer(outcome);
    LogUtils::i(QStringLiteral("speech task answer: status %1 code %2").arg(answer.status).arg(answer.code));
    co_return answer;
}

QCoro::Task<> SpeechProtocol::endTask(DioManager& dio, QString taskId) {
    if (taskId.isEmpty()) {
        co_return;
    }
    const QString path = endpoint(VLApi::aiEndDialogueTask).url();
    QJsonObject body;
    body.insert(QStringLiteral("task_id"), taskId);
    const HttpResponse response = co_await dio.post(path, body);
    if (!response.isSuccessStatus()) {
        LogUtils::w(QStringLiteral("end of speech task failed: status %1").arg(response.status.value_or(0)));
    }
}

}  // namespace vorlen
