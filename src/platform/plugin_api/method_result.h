#pragma once

// The answer to one method call. It answers exactly once; a result dropped unanswered sends
// "not implemented" so that the caller never waits forever.

#include "encodable_value.h"
#include "standard_method_codec.h"
#include "vorlen_plugin_api.h"

#include <string>
#include <vector>

namespace vorlen::plugin {

class MethodResult final {
public:
    MethodResult(const VorlenPluginHostApi* api, VorlenPluginReply* reply) : _api(api), _reply(reply) {}
    ~MethodResult() { notImplemented(); }
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& result = EncodableValue()) {
        send(StandardMethodCodec::encodeSuccessEnvelope(result));
    }
    void error(const std::string& code, const std::string& message = {},
               const EncodableValue& details = EncodableValue()) {
        send(StandardMethodCodec::encodeErrorEnvelope(MethodError{code, message, details}));
    }
    void notImplemented() { send({}); }

    [[nodiscard]] bool answered() const { return _reply == nullptr; }

private:
    void send(const std::vector<uint8_t>& bytes) {
        if (_reply == nullptr)
            return;
        VorlenPluginReply* reply = _reply;
        _reply = nullptr;
        _api->send_reply(reply, bytes.data(), bytes.size());
    }

    const VorlenPluginHostApi* _api;
    VorlenPluginReply* _reply;
};

}  // namespace vorlen::plugin
