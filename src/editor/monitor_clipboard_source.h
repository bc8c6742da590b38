#pragma once

#include "editor/clipboard_source.h"

namespace vorlen::editor {

class ClipboardMonitor;

/// `ClipboardSource` over the clipboard monitor (the plug-in's reader with its text fallback).
class MonitorClipboardSource final : public ClipboardSource {
public:
    /// `monitor` null means the program's monitor; it must outlive this source.
    explicit MonitorClipboardSource(const ClipboardMonitor* monitor = nullptr);

    QCoro::Task<std::optional<ClipboardReading>> currentClipboardData() override;

private:
    const ClipboardMonitor* _monitor = nullptr;
};

}  // namespace vorlen::editor
