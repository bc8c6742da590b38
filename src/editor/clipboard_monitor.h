#pragma once

#include "editor/clipboard_data.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen::editor {

class Nabrix;

enum class ClipboardLogLevel { Info, Error };

/// The one entry the paste code reads the clipboard through: a reading or none, never an error.
class ClipboardMonitor final {
public:
    /// Where the monitor's lines go; the default writes to the "vorlen.clipboard" log category.
    using LogSink = std::function<void(ClipboardLogLevel level, const QString& line)>;

    /// `nabrix` null means the program's channel (created on first use).
    explicit ClipboardMonitor(std::shared_ptr<const Nabrix> nabrix = nullptr,
                              LogSink log = &ClipboardMonitor::defaultLog);

    /// The program's monitor, created on first use.
    static ClipboardMonitor& instance();
    static void defaultLog(ClipboardLogLevel level, const QString& line);

    [[nodiscard]] QCoro::Task<std::optional<ClipboardData>> getCurrentClipboardData() const;

private:
    [[nodiscard]] static std::optional<ClipboardData> fallback(const Nabrix& nabrix, const LogSink& log);

    std::shared_ptr<const Nabrix> _nabrix;
    LogSink _log;
};

}  // namespace vorlen::editor
