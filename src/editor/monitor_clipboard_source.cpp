/*
 * Adapts the clipboard monitor's data to the reading the editor expects; no data stays no reading.
 */
#include "editor/monitor_clipboard_source.h"

#include "editor/clipboard_monitor.h"

namespace vorlen::editor {

MonitorClipboardSource::MonitorClipboardSource(const ClipboardMonitor* monitor) : _monitor(monitor) {}

QCoro::Task<std::optional<ClipboardReading>> MonitorClipboardSource::currentClipboardData() {
    const ClipboardMonitor* monitor = _monitor;
    // The shared monitor is looked up at each read, not at construction.
    if (!monitor) {
        monitor = &ClipboardMonitor::instance();
    }
    const std::optional<ClipboardData> data = co_await monitor->getCurrentClipboardData();
    std::optional<ClipboardReading> reading;
    if (data) {
        ClipboardReading r;
        // Every type but html is reported as not HTML, yet its formatted content is still passed
        // on.
        r.isHtml = data->type() == ClipboardDataType::html;
        r.plainText = data->plainText();
        r.formattedContent = data->formattedContent();
        reading = r;
    }
    co_return reading;
}

}  // namespace vorlen::editor
