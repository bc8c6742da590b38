#pragma once

// The standard method codec over the message codec: a call is the method name followed by its
// arguments; a success envelope is 0 and the result; an error envelope is 1, code, message, details.

#include "encodable_value.h"
#include "standard_message_codec.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlen::plugin {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

struct MethodError {
    std::string code;
    std::string message;
    EncodableValue details;
};

/// A decoded reply envelope: a result, or an error.
struct MethodEnvelope {
    std::optional<MethodError> error;
    EncodableValue result;
};

class StandardMethodCodec final {
public:
    [[nodiscard]] static std::vector<uint8_t> encodeMethodCall(const MethodCall& call) {
        std::vector<uint8_t> out;
        ByteWriter writer(out);
        StandardMessageCodec::writeValue(writer, EncodableValue(call.method));
        StandardMessageCodec::writeValue(writer, call.arguments);
        return out;
    }

    [[nodiscard]] static std::optional<MethodCall> decodeMethodCall(const uint8_t* data, size_t size) {
        ByteReader reader(data, size);
        EncodableValue name;
        MethodCall call;
        if (!StandardMessageCodec::readValue(reader, name) || !name.getIf<std::string>())
            return std::nullopt;
        if (!StandardMessageCodec::readValue(reader, call.arguments) || !reader.atEnd())
            return std::nullopt;
        call.method = *name.getIf<std::string>();
        return call;
    }

    [[nodiscard]] static std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result) {
        std::vector<uint8_t> out{0};
        ByteWriter writer(out);
        StandardMessageCodec::writeValue(writer, result);
        return out;
    }

    [[nodiscard]] static std::vector<uint8_t> encodeErrorEnvelope(const MethodError& error) {
        std::vector<uint8_t> out{1};
        ByteWriter writer(out);
        StandardMessageCodec::writeValue(writer, EncodableValue(error.code));
        // An empty message goes out as null, as peers of the standard codec expect.
        StandardMessageCodec::writeValue(
            writer, error.message.empty() ? EncodableValue() : EncodableValue(error.message));
        StandardMessageCodec::writeValue(writer, error.details);
        return out;
    }

    /// None when the bytes are not a well-formed envelope (an empty reply is "not implemented"
    /// and is told apart by the caller before decoding).
    [[nodiscard]] static std::optional<MethodEnvelope> decodeEnvelope(const uint8_t* data, size_t size) {
        ByteReader reader(data, size);
        uint8_t kind = 0;
        if (!reader.byte(kind))
            return std::nullopt;
        MethodEnvelope envelope;
        if (kind == 0) {
            if (!StandardMessageCodec::readValue(reader, envelope.result) || !reader.atEnd())
                return std::nullopt;
            return envelope;
        }
        if (kind != 1)
            return std::nullopt;
        EncodableValue code;
        EncodableValue message;
        MethodError error;
        if (!StandardMessageCodec::readValue(reader, code) || !code.getIf<std::string>())
            return std::nullopt;
        if (!StandardMessageCodec::readValue(reader, message))
            return std::nullopt;
        if (!message.isNull() && !message.getIf<std::string>())
            return std::nullopt;
        if (!StandardMessageCodec::readValue(reader, error.details) || !reader.atEnd())
            return std::nullopt;
        error.code = *code.getIf<std::string>();
        if (const auto* text = message.getIf<std::string>())
            error.message = *text;
        envelope.error = std::move(error);
        return envelope;
    }
};

}  // namespace vorlen::plugin
