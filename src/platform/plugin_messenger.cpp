#include "platform/plugin_messenger.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

// Opaque to plug-ins: lives from the delivery of a message until its one reply.
// Whoever claims it first answers the caller: the plug-in's reply, or send() after a handler
// that threw.
struct VorlenReplyState {
    std::atomic<bool> claimed = false;
    vorlen::platform::PluginMessenger::ReplyCallback onReply;
};

struct VorlenPluginReply {
    QPointer<vorlen::platform::PluginMessenger> messenger;
    std::shared_ptr<VorlenReplyState> state;
};

Q_LOGGING_CATEGORY(lcPluginMessenger, "vorlen.platform.plugin", QtInfoMsg)

namespace vorlen::platform {

namespace {

// The reply callback is host code called from inside the plug-in's frames: nothing may unwind
// into them.
void deliver(const PluginMessenger::ReplyCallback& callback, const std::optional<QByteArray>& reply) {
    try {
        callback(reply);
    } catch (const std::exception& e) {
        qCWarning(lcPluginMessenger) << "plug-in reply handler threw:" << e.what();
    } catch (...) {
        qCWarning(lcPluginMessenger) << "plug-in reply handler threw";
    }
}

}  // namespace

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
    auto state = std::make_shared<VorlenReplyState>();
    state->onReply = std::move(onReply);
    auto* reply = new VorlenPluginReply{this, state};
    try {
        handler.function(channel.c_str(), reinterpret_cast<const uint8_t*>(message.constData()),
                         static_cast<size_t>(message.size()), reply, handler.userData);
    } catch (...) {
        // A plug-in that throws across the C boundary: the caller still gets one answer, "not
        // implemented"; a late reply from the plug-in then only frees its handle.
        qCWarning(lcPluginMessenger) << "plug-in handler threw on channel" << channel.c_str();
        if (!state->claimed.exchange(true)) {
            const auto callback = std::move(state->onReply);
            if (callback) {
                deliver(callback, QByteArray());
            }
        }
    }
}

void PluginMessenger::sendReplyEntry(VorlenPluginReply* reply, const uint8_t* bytes, size_t size) {
    if (reply == nullptr)
        return;
    QByteArray copy(reinterpret_cast<const char*>(bytes),
                    bytes == nullptr ? 0 : static_cast<qsizetype>(size));
    const std::shared_ptr<VorlenReplyState> state = std::move(reply->state);
    QPointer<PluginMessenger> messenger = reply->messenger;
    delete reply;
    if (!state || state->claimed.exchange(true))
        return;
    auto callback = std::move(state->onReply);
    if (!callback)
        return;
    if (messenger && QThread::currentThread() != messenger->thread()) {
        QMetaObject::invokeMethod(
            messenger.data(), [callback = std::move(callback), copy]() { deliver(callback, copy); },
            Qt::QueuedConnection);
        return;
    }
    deliver(callback, copy);
}

}  // namespace vorlen::platform
