#pragma once

#include "platform/plugin_api/encodable_value.h"
#include "platform/plugin_api/standard_method_codec.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <string>

namespace vorlen::platform {

class PluginMessenger;

/// The answer to one method call from the program's side.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented, MissingPlugin };
    Kind kind = Kind::MissingPlugin;
    plugin::EncodableValue value;  // the result of a success
    plugin::MethodError error;     // the error of an error reply

    [[nodiscard]] bool isSuccess() const { return kind == Kind::Success; }
};

/// Calls methods of a plug-in's channel with the standard method codec.
class MethodChannelClient final {
public:
    MethodChannelClient(PluginMessenger* messenger, std::string channel);

    /// Completes when the plug-in answers, also when it answers inside the call itself.
    /// MissingPlugin when no handler is set for the channel (or the messenger is gone).
    [[nodiscard]] QCoro::Task<MethodReply> invokeMethod(std::string method,
                                                        plugin::EncodableValue arguments = {}) const;

    [[nodiscard]] const std::string& channel() const { return _channel; }

private:
    QPointer<PluginMessenger> _messenger;
    std::string _channel;
};

}  // namespace vorlen::platform
