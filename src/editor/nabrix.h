#pragma once

#include "editor/clipboard_data.h"
#include "platform/method_channel_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen::platform {
class PluginMessenger;
}

namespace vorlen::editor {

/// A reading, none, or the error that made the reading fail.
struct ClipboardReadResult {
    std::optional<ClipboardData> data;
    std::optional<QString> error;

    [[nodiscard]] bool failed() const { return error.has_value(); }
};

/// The program's side of the clipboard plug-in (channel "nabrix"), with a fallback to the
/// toolkit's text clipboard when the plug-in gives no reading.
class Nabrix final {
public:
    /// Reads the toolkit's plain-text clipboard; none when it cannot be read.
    using TextReader = std::function<std::optional<QString>()>;

    explicit Nabrix(platform::PluginMessenger* messenger, TextReader readText = &Nabrix::toolkitPlainText);

    /// One reading over the program's plug-in host.
    [[nodiscard]] static QCoro::Task<ClipboardReadResult> getCurrentClipboardData();
    /// The instance over the program's plug-in host, created on first use.
    [[nodiscard]] static std::shared_ptr<const Nabrix> application();
    [[nodiscard]] static std::optional<QString> toolkitPlainText();

    /// One reading through this channel. The object must outlive the returned task.
    [[nodiscard]] QCoro::Task<ClipboardReadResult> read() const;
    [[nodiscard]] std::optional<QString> readText() const { return _readText ? _readText() : std::nullopt; }

private:
    [[nodiscard]] ClipboardReadResult fallback(const QString& error) const;

    platform::MethodChannelClient _channel;
    TextReader _readText;
};

}  // namespace vorlen::editor
