#include "platform/plugin_messenger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

// Opaque to plug-ins: lives from the delivery of a message until its one reply.
struct VorlenPluginReply {
    QPointer<vorlen::platform::PluginMessenger> messenger;
    vorlen::platform::PluginMessenger::ReplyCallback onReply;
};

namespace vorlen::platform {

PluginMessenger::PluginMessenger(QObject* parent) : QObject(parent) {}

PluginMessenger::~PluginMessenger() = default;

void PluginMessenger::setMessageHandler(const std::string& channel, VorlenMessageHandler handler,
                                        void* userData) {
    if (handler == nullptr) {
        _handlers.erase(channel);
        return;
    }
    _handlers[channel] = Handler{handler, userData};
}

bool PluginMessenger::hasHandler(const std::string& channel) const {
    return _handlers.count(channel) > 0;
}

void PluginMessenger::send(const std::string& channel, const QByteArray& message, ReplyCallback onReply) {
    const auto it = _handlers.find(channel);
    if (it == _handlers.end()) {
        onReply(std::nullopt);
        return;
    }
    // Copied first: the handler may replace itself while it runs.
    const Handler handler = it->second;
    auto* reply = new VorlenPluginReply{this, std::move(onReply)};
    handler.function(channel.c_str(), reinterpret_cast<const uint8_t*>(message.constData()),
                     static_cast<size_t>(message.size()), reply, handler.userData);
}

void PluginMessenger::sendReplyEntry(VorlenPluginReply* reply, const uint8_t* bytes, size_t size) {
    if (reply == nullptr)
        return;
    QByteArray copy(reinterpret_cast<const char*>(bytes),
                    bytes == nullptr ? 0 : static_cast<qsizetype>(size));
    auto callback = std::move(reply->onReply);
    QPointer<PluginMessenger> messenger = reply->messenger;
    delete reply;
    if (!callback)
        return;
    if (messenger && QThread::currentThread() != messenger->thread()) {
        QMetaObject::invokeMethod(
            messenger.data(), [callback = std::move(callback), copy]() { callback(copy); },
            Qt::QueuedConnection);
        return;
    }
    callback(copy);
}

}  // namespace vorlen::platform
