/*
 * Builds the requests and answers that the sockets exchange and turns them into and out of their
 * wire forms. A request takes its send time from the shared clock and goes out as JSON text. An
 * answer is read from a JSON object or a protobuf message, or made locally, and ends up in the
 * same struct either way, so callbacks need not know its source.
 */
#include "sync/socket_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <atomic>
#include <cmath>

#include "foundation/clock.h"
#include "websocket.pb.h"

namespace vorlen {

namespace {

// A key that is absent or null reads as none; any other type than `want` fails the frame.
bool readText(const QJsonObject& map, const char* key, std::optional<QString>& out) {
    const QJsonValue v = map.value(QLatin1String(key));
    // Returns true with `out` untouched, so the caller sees none and the rest of the frame is
    // still read.
    if (v.isUndefined() || v.isNull()) {
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.toString();
    return true;
}

bool readCode(const QJsonObject& map, std::optional<int>& out) {
    const QJsonValue v = map.value(QStringLiteral("code"));
    if (v.isUndefined() || v.isNull()) {
        return true;
    }
    if (!v.isDouble()) {
        return false;
    }
    const double d = v.toDouble();
    // JSON numbers arrive as doubles, so 200.0 passes and 200.5 is refused. The range check must
    // come before the cast, because converting an out-of-range double to int is undefined.
    if (std::floor(d) != d || std::abs(d) > 2147483647.0) {
        return false;
    }
    out = static_cast<int>(d);
    return true;
}

QJsonValue orNull(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// The enum value indexes the table, so both must keep the same order and length: `tag` is 2 and
// gives "SocketDataType.tag".
QString socketDataTypeName(SocketDataType type) {
    static const char* names[] = {"noteAndTag", "note", "tag", "userPortrait", "folder"};
    return QStringLiteral("SocketDataType.") + QLatin1String(names[static_cast<int>(type)]);
}

QByteArray SendRequestModel::toJsonText() const {
    // Written by hand so the keys keep their order on the wire.
    const auto quoted = [](const QString& s) {
        // QJsonDocument takes only an array or object at the top, so the string is wrapped in an
        // array and the two brackets are cut off. What remains is quoted and escaped: a"b becomes
        // ["a\"b"] and then "a\"b".
        QByteArray doc = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
        return doc.mid(1, doc.size() - 2);
    };
    QByteArray out = "{\"request_id\":" + quoted(requestId) + ",\"event\":" + quoted(event) + ",\"request\":";
    // No body is written as a bare null, while an empty body is written as "".
    out += request ? quoted(*request) : QByteArray("null");
    out += '}';
    return out;
}

SendRequestModel& SendRequestModel::createTime() {
    sendTime = Clock::instance().nowMs();
    return *this;
}

SendRequestModel SendRequestModel::ping(const QString& requestId) {
    SendRequestModel m;
    m.requestId = requestId;
    m.event = QStringLiteral("ping");
    m.timeout = 3000;
    m.createTime();
    return m;
}

// Missing keys are accepted, so an empty object yields an answer with every field none; callers
// must check the fields they need.
std::optional<SendResponseModel> SendResponseModel::fromJson(const QJsonObject& map) {
    SendResponseModel m;
    if (!readText(map, "request_id", m.requestId) || !readText(map, "event", m.event) ||
        !readCode(map, m.code) || !readText(map, "message", m.message) ||
        !readText(map, "content", m.content)) {
        return std::nullopt;
    }
    return m;
}

// Fills all five fields, so an empty text is present but empty here, where `fromJson` leaves a
// missing key as none.
SendResponseModel SendResponseModel::proto(const websocket::Respond& respond) {
    SendResponseModel m;
    m.requestId = QString::fromStdString(respond.request_id());
    m.event = QString::fromStdString(respond.event());
    m.code = static_cast<int>(respond.code());
    m.message = QString::fromStdString(respond.message());
    m.content = QString::fromStdString(respond.content());
    return m;
}

SendResponseModel SendResponseModel::socketNotConnect(const QString& requestId, const QString& event) {
    return SendResponseModel{requestId, event, socket_code::kNotConnected, std::nullopt, std::nullopt};
}

SendResponseModel SendResponseModel::socketTimeoutCall(const QString& requestId, const QString& event) {
    return SendResponseModel{requestId, event, socket_code::kTimeout, std::nullopt, std::nullopt};
}

SendResponseModel SendResponseModel::socketConnected() {
    SendResponseModel m;
    m.event = QStringLiteral("socketConnected");
    return m;
}

SendResponseModel SendResponseModel::socketClosed() {
    SendResponseModel m;
    m.event = QStringLiteral("socketClosed");
    return m;
}

// Carries no request id or event, so it cannot be matched to a waiting request by id.
SendResponseModel SendResponseModel::socketFailure(std::optional<int> code, std::optional<QString> message) {
    SendResponseModel m;
    m.code = code;
    m.message = std::move(message);
    return m;
}

// Absent fields are kept as null. The id key is "requestId" while `fromJson` reads "request_id",
// so the id is lost if this output is fed back.
QJsonObject SendResponseModel::toJson() const {
    return QJsonObject{{"requestId", orNull(requestId)},
                       {"event", orNull(event)},
                       {"code", code ? QJsonValue(*code) : QJsonValue(QJsonValue::Null)},
                       {"message", orNull(message)},
                       {"content", orNull(content)}};
}

QString SendResponseModel::summary() const {
    return QStringLiteral("event=%1 request_id=%2 code=%3 message_size=%4 content_size=%5")
        .arg(eventOrEmpty(), requestIdOrEmpty(), code ? QString::number(*code) : QStringLiteral("none"))
        .arg(message ? message->size() : 0)
        .arg(content ? content->size() : 0);
}

// The clock gives milliseconds, so the last three digits are always 0 and two calls can return the
// same value.
qint64 ScoketHepper::nowMicros() {
    return Clock::instance().nowMs() * 1000;
}

QString ScoketHepper::uniqueId(const QString& base) {
    static std::atomic<quint64> counter{0};
    // The atomic increment gives each call its own number, even across threads; the first id made
    // from "a" is "a-1".
    return base + QLatin1Char('-') + QString::number(++counter);
}

SendRequestModel ScoketHepper::getSendRequestModel(const QString& event, const QString& prefix,
                                                   const QString& request) {
    SendRequestModel m;
    // With prefix "note", a clock at 5 ms and a first use of the counter, the id is
    // "note_50000-1": 5000 microseconds, the extra 0, then the counter.
    m.requestId = uniqueId(prefix + QLatin1Char('_') + QString::number(nowMicros()) + QLatin1Char('0'));
    m.event = event;
    m.request = request;
    m.timeout = 3000;
    m.createTime();
    return m;
}

// Indexed by enum value like the events below. The two tables differ in the third entry, so a name
// cannot stand in for an event.
QString socketSendName(SocketSend value) {
    static const char* names[] = {"stop_chat", "cancel_parse", "updateVaultBlock"};
    return QLatin1String(names[static_cast<int>(value)]);
}

QString socketSendEvent(SocketSend value) {
    static const char* events[] = {"stop_chat", "cancel_parse", "video_parse_info"};
    return QLatin1String(events[static_cast<int>(value)]);
}

}  // namespace vorlen
