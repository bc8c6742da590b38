/*
 * Sends an encoded method call through a messenger and lets a coroutine wait for the answer. The
 * reply callback and the awaiter share one PendingReply, so the answer may come during the send,
 * later, or after the caller is gone. deliver stores the bytes and, if someone waits, queues the
 * resumption on the application's event loop; decodeReply then sorts the bytes into a result kind.
 */
#include "platform/method_channel_client.h"

#include "platform/plugin_messenger.h"

#include <QCoreApplication>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace vorlen::platform {

namespace {

// Held by shared_ptr on both sides, so it outlives whichever of the callback and the awaiter goes
// first.
struct PendingReply {
    bool arrived = false;
    std::optional<QByteArray> bytes;
    std::coroutine_handle<> waiter;
};

// Resumes the caller from the event loop, never from inside the plug-in's reply call.
struct ReplyAwaiter {
    std::shared_ptr<PendingReply> pending;

    ReplyAwaiter(std::shared_ptr<PendingReply> p) : pending(std::move(p)) {}
    // The moved-from awaiter is left with a null pointer, so its destructor does not clear the
    // waiter of the live one.
    ReplyAwaiter(ReplyAwaiter&& other) noexcept : pending(std::move(other.pending)) {}
    ReplyAwaiter(const ReplyAwaiter&) = delete;
    ReplyAwaiter& operator=(const ReplyAwaiter&) = delete;
    ReplyAwaiter& operator=(ReplyAwaiter&&) = delete;
    ~ReplyAwaiter() {
        // A caller destroyed while waiting must not be resumed by a late reply.
        if (pending)
            pending->waiter = {};
    }

    [[nodiscard]] bool await_ready() const noexcept { return pending->arrived; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    std::optional<QByteArray> await_resume() { return std::move(pending->bytes); }
};

void deliver(const std::shared_ptr<PendingReply>& pending, std::optional<QByteArray> bytes) {
    pending->arrived = true;
    pending->bytes = std::move(bytes);
    if (!pending->waiter)
        return;  // answered inside the call: the awaiter will not suspend
    // The waiter is looked up when the queued call runs, not now: the awaiter may be destroyed in
    // between and will have cleared it.
    auto resume = [pending]() {
        if (auto handle = std::exchange(pending->waiter, {}))
            handle.resume();
    };
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
    } else {
        // Without an application object there is no event loop to queue on, so the caller resumes
        // at once.
        resume();
    }
}

// No bytes at all mean that no plug-in answered, and an empty reply that it does not know the
// method. Bytes that cannot be decoded become an error with the code malformed_reply.
MethodReply decodeReply(const std::optional<QByteArray>& bytes) {
    MethodReply reply;
    if (!bytes) {
        reply.kind = MethodReply::Kind::MissingPlugin;
        return reply;
    }
    if (bytes->isEmpty()) {
        reply.kind = MethodReply::Kind::NotImplemented;
        return reply;
    }
    auto envelope = plugin::StandardMethodCodec::decodeEnvelope(
        reinterpret_cast<const uint8_t*>(bytes->constData()), static_cast<size_t>(bytes->size()));
    if (!envelope) {
        reply.kind = MethodReply::Kind::Error;
        reply.error = plugin::MethodError{"malformed_reply", "the reply is not a method envelope", {}};
        return reply;
    }
    if (envelope->error) {
        reply.kind = MethodReply::Kind::Error;
        reply.error = std::move(*envelope->error);
        return reply;
    }
    reply.kind = MethodReply::Kind::Success;
    reply.value = std::move(envelope->result);
    return reply;
}

}  // namespace

MethodChannelClient::MethodChannelClient(PluginMessenger* messenger, std::string channel)
    : _messenger(messenger), _channel(std::move(channel)) {}

QCoro::Task<MethodReply> MethodChannelClient::invokeMethod(std::string method,
                                                           plugin::EncodableValue arguments) const {
    if (!_messenger)
        co_return decodeReply(std::nullopt);
    const auto encoded =
        plugin::StandardMethodCodec::encodeMethodCall({std::move(method), std::move(arguments)});
    const QByteArray message(reinterpret_cast<const char*>(encoded.data()),
                             static_cast<qsizetype>(encoded.size()));
    // The reply state must exist before the send, because the callback may run inside it;
    // await_ready then sees arrived and does not suspend.
    auto pending = std::make_shared<PendingReply>();
    _messenger->send(_channel, message,
                     [pending](std::optional<QByteArray> bytes) { deliver(pending, std::move(bytes)); });
    const auto bytes = co_await ReplyAwaiter(pending);
    co_return decodeReply(bytes);
}

}  // namespace vorlen::platform
