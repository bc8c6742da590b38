#pragma once

#include "clipboard_backend.h"

namespace nabrix {

/// The Windows clipboard. Every read is bounded by the size of the locked block.
class Win32ClipboardBackend final : public ClipboardBackend {
public:
    bool open() override;
    void close() override;
    [[nodiscard]] bool isFormatAvailable(ClipboardFormat format) override;
    std::optional<std::string> readBlock(ClipboardFormat format) override;
    std::optional<std::u16string> readUnicodeBlock() override;
    std::optional<std::vector<std::string>> readDroppedFiles() override;
    std::optional<std::string> utf16ToUtf8(std::u16string_view text) override;
    std::optional<std::string> ansiToUtf8(std::string_view text) override;
};

}  // namespace nabrix
