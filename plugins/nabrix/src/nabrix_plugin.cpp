/*
 * Answers one method call with a snapshot of the clipboard as a map, or with false. Registration
 * ties a channel handler to a plug-in instance; each matching call creates its own backend, and
 * ReadClipboard opens it, lets putFirstFormat pick the format and closes it again. The put helpers
 * fill one shared reply map and return whether it is usable, and ReadPlainText supplies the text
 * both on its own and beside markup. All backend reads have to happen between open and close.
 */
#include "nabrix_plugin.h"

#include "method_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace nabrix {

using vorlen::plugin::EncodableList;
using vorlen::plugin::EncodableMap;
using vorlen::plugin::EncodableValue;

namespace {

constexpr std::string_view kChannel = "nabrix";
constexpr std::string_view kMethod = "getCurrentClipboardData";

// Blocks need not hold a NUL: the text ends at the first NUL or at the end of the block.
template <typename String>
String upToNul(const String& block) {
    // A block "abc\0\0" gives "abc"; whatever follows the first NUL is dropped.
    const auto nul = block.find(typename String::value_type(0));
    return nul == String::npos ? block : block.substr(0, nul);
}

// Milliseconds since the epoch exceed 32 bits, while a double still holds them exactly.
double nowMilliseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Saturates instead of wrapping: a size above 2147483647 is reported as 2147483647.
int32_t sizeValue(size_t size) {
    return static_cast<int32_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
}

// A signed decimal 32-bit number as the C library reads it: blanks, a sign, digits to the first non-digit.
std::optional<int64_t> parseOffset(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t digitsFrom = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // One more than the maximum is let through because it is valid after a minus sign. Leaving
        // here also keeps a long run of digits from overflowing value.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    // Text without digits is an error, not zero, so the caller can tell a missing offset from
    // offset 0.
    if (i == digitsFrom)
        return std::nullopt;
    value = negative ? -value : value;
    // Now the sign is known: "-2147483648" passes and "2147483648" is rejected.
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    return value;
}

// Uses the first occurrence of the marker, so "StartFragment:0000000141\r\n" yields 141.
std::optional<int64_t> markerValue(std::string_view html, std::string_view marker) {
    const size_t at = html.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t from = at + marker.size();
    const size_t cr = html.find('\r', from);
    // Without a carriage return the rest of the text is passed on; parsing stops at the first
    // non-digit anyway, so lines ending in a bare line feed work too.
    return parseOffset(html.substr(from, cr == std::string_view::npos ? std::string_view::npos : cr - from));
}

// Writes to the reply only after the block was read. The plain text is optional here: if it cannot
// be read, the markup is still returned with an empty string beside it.
bool putMarkup(ClipboardBackend& backend, ClipboardFormat format, EncodableMap& reply) {
    const auto block = backend.readBlock(format);
    if (!block)
        return false;
    const std::string text = upToNul(*block);
    const bool html = format == ClipboardFormat::Html;
    std::string formatted = html ? NabrixPlugin::ExtractHtmlFragment(text) : text;
    const std::string plain = NabrixPlugin::ReadPlainText(backend);
    reply[EncodableValue("type")] = EncodableValue(html ? "html" : "rtf");
    reply[EncodableValue("mimeType")] = EncodableValue(html ? "text/html" : "text/rtf");
    // The size has to be taken before formatted is moved into the map below. It counts the bytes
    // of the extracted fragment, not of the whole block.
    reply[EncodableValue("dataSize")] = EncodableValue(sizeValue(formatted.size()));
    reply[EncodableValue("data")] = EncodableValue(EncodableMap{
        {EncodableValue("formatted"), EncodableValue(std::move(formatted))},
        {EncodableValue("plainText"), EncodableValue(plain)},
    });
    // The same text is repeated at the top level, besides the copy nested under "data".
    reply[EncodableValue("plainText")] = EncodableValue(plain);
    return true;
}

bool putFiles(ClipboardBackend& backend, EncodableMap& reply) {
    const auto paths = backend.readDroppedFiles();
    if (!paths)
        return false;
    EncodableList list;
    for (const auto& path : *paths)
        list.emplace_back(path);
    reply[EncodableValue("type")] = EncodableValue("file");
    reply[EncodableValue("data")] = EncodableValue(std::move(list));
    reply[EncodableValue("mimeType")] = EncodableValue("application/file");
    // For files this is the number of paths, not a byte count. An empty list is still a successful
    // reply.
    reply[EncodableValue("dataSize")] = EncodableValue(sizeValue(paths->size()));
    return true;
}

bool putText(ClipboardBackend& backend, EncodableMap& reply) {
    const std::string plain = NabrixPlugin::ReadPlainText(backend);
    // An empty string stands for empty text as well as for a failed read or conversion; each leads
    // to false.
    if (plain.empty())
        return false;
    reply[EncodableValue("type")] = EncodableValue("text");
    reply[EncodableValue("data")] = EncodableValue(plain);
    reply[EncodableValue("mimeType")] = EncodableValue("text/plain");
    reply[EncodableValue("dataSize")] = EncodableValue(sizeValue(plain.size()));
    return true;
}

// The first available format decides; when it cannot be read no later format is tried.
bool putFirstFormat(ClipboardBackend& backend, EncodableMap& reply) {
    if (backend.isFormatAvailable(ClipboardFormat::Html))
        return putMarkup(backend, ClipboardFormat::Html, reply);
    if (backend.isFormatAvailable(ClipboardFormat::Rtf))
        return putMarkup(backend, ClipboardFormat::Rtf, reply);
    // An image is only announced: its pixels are not read, and the data is a fixed string.
    if (backend.isFormatAvailable(ClipboardFormat::Bitmap) ||
        backend.isFormatAvailable(ClipboardFormat::Dib)) {
        reply[EncodableValue("type")] = EncodableValue("image");
        reply[EncodableValue("data")] = EncodableValue("bitmap_data");
        reply[EncodableValue("mimeType")] = EncodableValue("image/bitmap");
        reply[EncodableValue("dataSize")] = EncodableValue(int32_t(0));
        return true;
    }
    if (backend.isFormatAvailable(ClipboardFormat::HDrop))
        return putFiles(backend, reply);
    if (backend.isFormatAvailable(ClipboardFormat::UnicodeText) ||
        backend.isFormatAvailable(ClipboardFormat::Text)) {
        return putText(backend, reply);
    }
    return false;
}

}  // namespace

void NabrixPlugin::RegisterWithRegistrar(vorlen::plugin::PluginRegistrar* registrar) {
    vorlen::plugin::MethodChannel channel(registrar->messenger(), std::string(kChannel));
    auto plugin = std::make_unique<NabrixPlugin>();
    // Taken before the move below empties plugin. The handler does not own the instance, so it
    // depends on the registrar keeping it alive for as long as calls can arrive.
    NabrixPlugin* raw = plugin.get();
    channel.setMethodCallHandler([raw](const vorlen::plugin::MethodCall& call, auto result) {
        raw->HandleMethodCall(call, std::move(result));
    });
    registrar->addPlugin(std::move(plugin));
}

void NabrixPlugin::HandleMethodCall(const vorlen::plugin::MethodCall& call,
                                    std::unique_ptr<vorlen::plugin::MethodResult> result) {
    // The arguments are never read: any arguments are accepted and ignored.
    if (call.method == kMethod) {
        GetCurrentClipboardData(*result);
    } else {
        result->notImplemented();
    }
}

void NabrixPlugin::GetCurrentClipboardData(vorlen::plugin::MethodResult& result) {
    const auto backend = CreatePlatformClipboardBackend();
    result.success(ReadClipboard(*backend));
}

EncodableValue NabrixPlugin::ReadClipboard(ClipboardBackend& backend) {
    if (!backend.open())
        return EncodableValue(false);  // never opened, so not closed
    EncodableMap reply;
    reply[EncodableValue("timestamp")] = EncodableValue(nowMilliseconds());
    // The result is held in a variable so that close runs whether or not a format was found. On
    // false the map, with its timestamp, is discarded.
    const bool found = putFirstFormat(backend, reply);
    backend.close();
    return found ? EncodableValue(std::move(reply)) : EncodableValue(false);
}

std::string NabrixPlugin::ExtractHtmlFragment(std::string_view html) {
    const auto start = markerValue(html, "StartFragment:");
    const auto end = markerValue(html, "EndFragment:");
    if (!start || !end)
        return std::string(html);
    // Compared as unsigned values, so a negative offset is out of range.
    const auto from = static_cast<uint64_t>(*start);
    const auto to = static_cast<uint64_t>(*end);
    // The end may equal the size, as it is exclusive. Offsets 141 and 149 in a 185-byte text give
    // 8 bytes; -1 becomes 2^64 - 1 and fails. An empty range also fails, and the whole text is
    // returned, header included.
    if (from < html.size() && to <= html.size() && from < to)
        return std::string(html.substr(from, to - from));
    return std::string(html);
}

std::string NabrixPlugin::ReadPlainText(ClipboardBackend& backend) {
    // Once Unicode text is offered it is decisive: if reading or converting it fails, the result
    // is empty and CF_TEXT is not tried.
    if (backend.isFormatAvailable(ClipboardFormat::UnicodeText)) {
        const auto block = backend.readUnicodeBlock();
        if (!block)
            return {};
        return backend.utf16ToUtf8(upToNul(*block)).value_or(std::string());
    }
    if (backend.isFormatAvailable(ClipboardFormat::Text)) {
        const auto block = backend.readBlock(ClipboardFormat::Text);
        if (!block)
            return {};
        return backend.ansiToUtf8(upToNul(*block)).value_or(std::string());
    }
    return {};
}

}  // namespace nabrix
