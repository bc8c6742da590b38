#pragma once

// The plug-in's side of the host's messenger: channel handlers over the registrar's function table.

#include "vorlen_plugin_api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::plugin {

class BinaryMessenger final {
public:
    /// One message; the handler must answer `reply` exactly once through sendReply.
    using MessageHandler = std::function<void(const uint8_t* message, size_t size, VorlenPluginReply* reply)>;

    explicit BinaryMessenger(VorlenPluginRegistrar* registrar) : _registrar(registrar) {}
    ~BinaryMessenger() {
        for (const auto& entry : _handlers) {
            _registrar->api->set_message_handler(_registrar, entry.first.c_str(), nullptr, nullptr);
        }
    }
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    /// Sets the handler of a channel, or removes it when `handler` is empty.
    void setMessageHandler(const std::string& channel, MessageHandler handler) {
        if (!handler) {
            _registrar->api->set_message_handler(_registrar, channel.c_str(), nullptr, nullptr);
            _handlers.erase(channel);
            return;
        }
        auto owned = std::make_unique<MessageHandler>(std::move(handler));
        _registrar->api->set_message_handler(_registrar, channel.c_str(), &BinaryMessenger::dispatch,
                                             owned.get());
        _handlers[channel] = std::move(owned);
    }

    [[nodiscard]] const VorlenPluginHostApi* api() const { return _registrar->api; }

private:
    // Called by the host through the C function table: no exception may leave it. A method
    // channel's result answers "not implemented" while the exception unwinds past it.
    static void dispatch(const char*, const uint8_t* message, size_t size, VorlenPluginReply* reply,
                         void* user) noexcept {
        try {
            (*static_cast<MessageHandler*>(user))(message, size, reply);
        } catch (...) {
        }
    }

    VorlenPluginRegistrar* _registrar;
    std::map<std::string, std::unique_ptr<MessageHandler>> _handlers;
};

}  // namespace vorlen::plugin
