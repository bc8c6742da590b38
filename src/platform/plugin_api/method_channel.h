#pragma once

// A named method channel with the standard method codec on the plug-in's side.

#include "binary_messenger.h"
#include "method_result.h"
#include "standard_method_codec.h"

#include <functional>
#include <memory>
#include <string>

namespace vorlen::plugin {

class MethodChannel final {
public:
    using MethodCallHandler =
        std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(BinaryMessenger* messenger, std::string name)
        : _messenger(messenger), _name(std::move(name)) {}

    /// The handler stays registered with the messenger after this object is gone.
    void setMethodCallHandler(MethodCallHandler handler) {
        if (!handler) {
            _messenger->setMessageHandler(_name, nullptr);
            return;
        }
        const VorlenPluginHostApi* api = _messenger->api();
        _messenger->setMessageHandler(
            _name, [api, handler = std::move(handler)](const uint8_t* message, size_t size,
                                                       VorlenPluginReply* reply) {
                auto result = std::make_unique<MethodResult>(api, reply);
                auto call = StandardMethodCodec::decodeMethodCall(message, size);
                if (!call)
                    return;  // a malformed call is answered "not implemented" by the result
                handler(*call, std::move(result));
            });
    }

    [[nodiscard]] const std::string& name() const { return _name; }

private:
    BinaryMessenger* _messenger;
    std::string _name;
};

}  // namespace vorlen::plugin
