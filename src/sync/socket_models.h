#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace websocket {
class Respond;
}

namespace vorlen {

/// Answer codes of the sync and stream sockets; -1 and -2 are made by the client itself.
namespace socket_code {
inline constexpr int kSuccess = 200;
inline constexpr int kPush = 100;
inline constexpr int kTokenInvalid = 401;
inline constexpr int kUpgrade = 403;
inline constexpr int kNotConnected = -1;
inline constexpr int kTimeout = -2;
}  // namespace socket_code

/// What a published change carries.
enum class SocketDataType { noteAndTag, note, tag, userPortrait, folder };
[[nodiscard]] QString socketDataTypeName(SocketDataType type);

/// One request on a socket. Only request id, event and body travel.
struct SendRequestModel {
    QString requestId;
    QString event;
    std::optional<QString> request;
    qint64 sendTime = 0;
    qint64 timeout = 3000;

    /// {"request_id","event","request"} in that order.
    [[nodiscard]] QByteArray toJsonText() const;
    /// Stamps the send time with the process clock.
    SendRequestModel& createTime();
    [[nodiscard]] static SendRequestModel ping(const QString& requestId);
};

/// One answer: the server's, or one the client made up.
struct SendResponseModel {
    std::optional<QString> requestId;
    std::optional<QString> event;
    std::optional<int> code;
    std::optional<QString> message;
    std::optional<QString> content;

    /// Reads a frame object; a key present with another JSON type makes the frame unreadable.
    [[nodiscard]] static std::optional<SendResponseModel> fromJson(const QJsonObject& map);
    [[nodiscard]] static SendResponseModel proto(const websocket::Respond& respond);
    [[nodiscard]] static SendResponseModel socketNotConnect(const QString& requestId, const QString& event);
    [[nodiscard]] static SendResponseModel socketTimeoutCall(const QString& requestId, const QString& event);
    [[nodiscard]] static SendResponseModel socketConnected();
    [[nodiscard]] static SendResponseModel socketClosed();
    [[nodiscard]] static SendResponseModel socketFailure(std::optional<int> code,
                                                         std::optional<QString> message);

    [[nodiscard]] QJsonObject toJson() const;
    /// The log form: event, request id, code and sizes, never the payload.
    [[nodiscard]] QString summary() const;
    [[nodiscard]] QString eventOrEmpty() const { return event.value_or(QString()); }
    [[nodiscard]] QString requestIdOrEmpty() const { return requestId.value_or(QString()); }
};

using SocketCallback = std::function<void(const SendResponseModel&)>;

/// Request builders. Ids keep their meaningful prefix and end with a per-process counter, so
/// two requests never share an id (and never replace each other's callback).
class ScoketHepper final {
public:
    ScoketHepper() = delete;
    /// prefix + "_" + microseconds + "0" + "-" + counter.
    [[nodiscard]] static SendRequestModel getSendRequestModel(const QString& event, const QString& prefix,
                                                              const QString& request);
    /// Appends the per-process counter to `base`.
    [[nodiscard]] static QString uniqueId(const QString& base);
    [[nodiscard]] static qint64 nowMicros();
};

/// Requests sent with `sendModel`.
enum class SocketSend { stopChat, cancelParse, videoParseInfo };
[[nodiscard]] QString socketSendName(SocketSend value);
[[nodiscard]] QString socketSendEvent(SocketSend value);

}  // namespace vorlen
