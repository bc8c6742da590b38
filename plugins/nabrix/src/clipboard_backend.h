#pragma once

// The clipboard primitives the plug-in's core reads through. The Win32 backend maps them one to one
// onto the Windows clipboard functions; the other backends stand in for them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nabrix {

enum class ClipboardFormat {
    Html,         // registered "HTML Format"
    Rtf,          // registered "Rich Text Format"
    Bitmap,       // CF_BITMAP (2)
    Dib,          // CF_DIB (8)
    HDrop,        // CF_HDROP (15)
    UnicodeText,  // CF_UNICODETEXT (13)
    Text,         // CF_TEXT (1), bytes in the active code page
};

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;

    /// Opens the clipboard without an owner window; false when another process holds it.
    virtual bool open() = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool isFormatAvailable(ClipboardFormat format) = 0;

    /// The whole memory block of a byte format (HTML, RTF, CF_TEXT), exactly its size long;
    /// none for a null handle or a failed lock.
    virtual std::optional<std::string> readBlock(ClipboardFormat format) = 0;
    /// The whole block of CF_UNICODETEXT in UTF-16 units; none for a null handle or a failed lock.
    virtual std::optional<std::u16string> readUnicodeBlock() = 0;
    /// The dropped paths of CF_HDROP in index order, in UTF-8; none for a null handle.
    virtual std::optional<std::vector<std::string>> readDroppedFiles() = 0;

    /// UTF-16 (without NUL) to UTF-8; none when the conversion fails.
    virtual std::optional<std::string> utf16ToUtf8(std::u16string_view text) = 0;
    /// Text of the active code page (without NUL) to UTF-8; none when the conversion fails.
    virtual std::optional<std::string> ansiToUtf8(std::string_view text) = 0;
};

/// The backend of the platform the library is built for.
std::unique_ptr<ClipboardBackend> CreatePlatformClipboardBackend();

}  // namespace nabrix
