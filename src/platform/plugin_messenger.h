#pragma once

#include "platform/plugin_api/vorlen_plugin_api.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vorlen::platform {

/// The messenger of one window: routes messages to the channel handlers that plug-ins set and
/// hands their replies back. Lives on the UI thread; replies from other threads are posted to it.
class PluginMessenger final : public QObject {
    Q_OBJECT
public:
    /// The reply bytes, or none when no handler is set for the channel. Empty bytes mean
    /// "not implemented". May run inside send() when the handler answers at once.
    using ReplyCallback = std::function<void(std::optional<QByteArray> reply)>;

    explicit PluginMessenger(QObject* parent = nullptr);
    ~PluginMessenger() override;

    void setMessageHandler(const std::string& channel, VorlenMessageHandler handler, void* userData);
    [[nodiscard]] bool hasHandler(const std::string& channel) const;
    void send(const std::string& channel, const QByteArray& message, ReplyCallback onReply);

    /// The host's send_reply entry of the C function table.
    static void sendReplyEntry(VorlenPluginReply* reply, const uint8_t* bytes, size_t size);

private:
    struct Handler {
        VorlenMessageHandler function = nullptr;
        void* userData = nullptr;
    };
    std::map<std::string, Handler> _handlers;
};

}  // namespace vorlen::platform
