/*
 * Implements the clipboard primitives with Win32 calls. A successful open must come before the
 * data reads, since GetClipboardData works only while the clipboard is open, and close must follow
 * it. Memory formats are copied whole by copyBlock, the drop list is queried path by path, and the
 * paths and both text conversions end in wideToUtf8. Nothing returned refers to clipboard memory,
 * so results stay valid after close.
 */
#include "win32_clipboard_backend.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstring>

namespace nabrix {

namespace {

// Registered on first use, once per process; magic statics make the first use thread-safe.
UINT htmlFormatId() {
    static const UINT id = RegisterClipboardFormatW(L"HTML Format");
    return id;
}

UINT rtfFormatId() {
    static const UINT id = RegisterClipboardFormatW(L"Rich Text Format");
    return id;
}

UINT nativeFormat(ClipboardFormat format) {
    switch (format) {
        case ClipboardFormat::Html:
            return htmlFormatId();
        case ClipboardFormat::Rtf:
            return rtfFormatId();
        case ClipboardFormat::Bitmap:
            return CF_BITMAP;
        case ClipboardFormat::Dib:
            return CF_DIB;
        case ClipboardFormat::HDrop:
            return CF_HDROP;
        case ClipboardFormat::UnicodeText:
            return CF_UNICODETEXT;
        case ClipboardFormat::Text:
            return CF_TEXT;
    }
    // Reached only for a value outside the enum.
    return 0;
}

// Copies a locked block of `format` whole, at most GlobalSize bytes.
template <typename String>
std::optional<String> copyBlock(UINT format) {
    // The handle stays the clipboard's property, so it is locked and unlocked here but never
    // freed.
    HANDLE handle = GetClipboardData(format);
    if (handle == nullptr)
        return std::nullopt;
    const void* data = GlobalLock(handle);
    if (data == nullptr)
        return std::nullopt;
    const SIZE_T bytes = GlobalSize(handle);
    // The division drops an incomplete last unit: 7 bytes read as UTF-16 give 3 units. GlobalSize
    // may exceed what was stored, so text can be followed by leftover bytes that the caller has to
    // cut.
    String block(bytes / sizeof(typename String::value_type), typename String::value_type(0));
    if (!block.empty())
        std::memcpy(block.data(), data, block.size() * sizeof(typename String::value_type));
    // Must follow the copy, because the pointer is valid only while the block is locked.
    GlobalUnlock(handle);
    return block;
}

// NUL-terminated UTF-16 to UTF-8 in two calls: the size with the NUL, then into a zero-filled buffer.
std::optional<std::string> wideToUtf8(const wchar_t* text) {
    // With length -1 the count includes the NUL: "é" gives 3, and even empty text gives 1, so 0
    // can only mean failure.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    std::string buffer(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer.data(), size, nullptr, nullptr) <= 0)
        return std::nullopt;
    // Going through c_str leaves out the terminator that the buffer includes.
    return std::string(buffer.c_str());
}

}  // namespace

bool Win32ClipboardBackend::open() {
    if (OpenClipboard(nullptr) == 0)
        return false;
    htmlFormatId();
    rtfFormatId();
    return true;
}

void Win32ClipboardBackend::close() {
    CloseClipboard();
}

bool Win32ClipboardBackend::isFormatAvailable(ClipboardFormat format) {
    const UINT id = nativeFormat(format);
    // An id of 0 also results when registering a named format failed; it then counts as absent.
    return id != 0 && IsClipboardFormatAvailable(id) != 0;
}

std::optional<std::string> Win32ClipboardBackend::readBlock(ClipboardFormat format) {
    // Suits formats stored as global memory; a CF_BITMAP handle is a GDI object and cannot be
    // locked this way.
    return copyBlock<std::string>(nativeFormat(format));
}

std::optional<std::u16string> Win32ClipboardBackend::readUnicodeBlock() {
    // The raw copy, and the pointer cast in utf16ToUtf8, rely on both types having the same width.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return copyBlock<std::u16string>(CF_UNICODETEXT);
}

std::optional<std::vector<std::string>> Win32ClipboardBackend::readDroppedFiles() {
    HANDLE handle = GetClipboardData(CF_HDROP);
    if (handle == nullptr)
        return std::nullopt;
    auto* drop = static_cast<HDROP>(handle);
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> paths;
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The returned length leaves out the NUL, so a path of 4 characters needs a buffer of 5.
        std::wstring path(static_cast<size_t>(length) + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        // A path that cannot be converted becomes an empty string, which keeps the count and order
        // of the list.
        paths.push_back(wideToUtf8(path.c_str()).value_or(std::string()));
    }
    return paths;
}

std::optional<std::string> Win32ClipboardBackend::utf16ToUtf8(std::u16string_view text) {
    // A view need not end in NUL, but wideToUtf8 looks for one, so the text is copied first. A NUL
    // inside it would end the conversion there.
    const std::wstring terminated(reinterpret_cast<const wchar_t*>(text.data()), text.size());
    return wideToUtf8(terminated.c_str());
}

std::optional<std::string> Win32ClipboardBackend::ansiToUtf8(std::string_view text) {
    // CF_TEXT is in the active code page; the channel carries UTF-8 only.
    const std::string terminated(text);
    // There is no direct call from the code page to UTF-8, so the text passes through UTF-16: in
    // code page 1252, byte E9 becomes U+00E9 and then C3 A9.
    const int size = MultiByteToWideChar(CP_ACP, 0, terminated.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, terminated.c_str(), -1, wide.data(), size) <= 0)
        return std::nullopt;
    return wideToUtf8(wide.c_str());
}

std::unique_ptr<ClipboardBackend> CreatePlatformClipboardBackend() {
    return std::make_unique<Win32ClipboardBackend>();
}

}  // namespace nabrix
