#pragma once

#include "clipboard_backend.h"

class QMimeData;

namespace nabrix {

/// The stand-in over the toolkit's clipboard: text/html becomes the HTML format (with a header, so
/// that the fragment is cut as on Windows), text/rtf or application/rtf the RTF format, an image the
/// bitmap, local file URLs the drop list and text the Unicode text. There is no ANSI text here.
class LinuxClipboardBackend final : public ClipboardBackend {
public:
    bool open() override;
    void close() override;
    [[nodiscard]] bool isFormatAvailable(ClipboardFormat format) override;
    std::optional<std::string> readBlock(ClipboardFormat format) override;
    std::optional<std::u16string> readUnicodeBlock() override;
    std::optional<std::vector<std::string>> readDroppedFiles() override;
    std::optional<std::string> utf16ToUtf8(std::u16string_view text) override;
    std::optional<std::string> ansiToUtf8(std::string_view text) override;

    /// `html` wrapped in the Windows "HTML Format" header with its byte offsets.
    static std::string windowsHtmlFormat(const std::string& html);

private:
    const QMimeData* _mime = nullptr;
    bool _open = false;
};

}  // namespace nabrix
