#pragma once

#include <QString>

#include <functional>

namespace vorlen {
class DioManager;
class SocketManagerUtil;
}  // namespace vorlen

namespace vorlen::assistant {

class AiHelperConfigUtil;

/// What an assistant's controllers use of the window: its API client and sync socket, the
/// configuration kept for the process, the connectivity flag, toasts and usage events.
struct AssistantDeps {
    DioManager* client = nullptr;  // nullptr: the shared client
    SocketManagerUtil* socket = nullptr;
    AiHelperConfigUtil* config = nullptr;
    std::function<bool()> isOnline;
    /// A plain toast.
    std::function<void(const QString&)> toast;
    /// A usage event by its code ("0002", ...).
    std::function<void(const QString&)> sendAction;
    /// The longest silence of an answer stream before it counts as broken.
    int streamSilenceMs = 30000;
};

}  // namespace vorlen::assistant
