/*
 * Serves clipboard content that a test sets up in memory through the ClipboardBackend interface,
 * so the calling code runs without a real clipboard. The put helpers and fail fill one map of
 * entries; a format counts as available once it has an entry, and the data reads go through
 * readable, which logs the request before looking it up. Opening and closing are just counted, so
 * a read outside an open and close pair still works. The conversions build UTF-8 by hand, unless a
 * test supplies its own ansi function.
 */
#pragma once

// A scripted clipboard for the unit tests of the plug-in's core.

#include "clipboard_backend.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace nabrix {

class FakeClipboardBackend final : public ClipboardBackend {
public:
    enum class Failure { None, NullHandle, LockFails };

    // One shape for all formats: a read returns just the member that belongs to it, so a format
    // filled through the wrong helper reads as an empty value, not as nullopt.
    struct Entry {
        Failure failure = Failure::None;
        std::string bytes;     // HTML, RTF, CF_TEXT blocks
        std::u16string units;  // the CF_UNICODETEXT block
        std::vector<std::string> files;
    };

    bool openSucceeds = true;
    int opens = 0;
    int closes = 0;
    std::map<ClipboardFormat, Entry> formats;
    std::set<ClipboardFormat> reads;  // every format whose data was asked for
    // How CF_TEXT bytes are converted; the default takes them as Latin-1.
    std::function<std::optional<std::string>(std::string_view)> ansi;

    FakeClipboardBackend& put(ClipboardFormat format, std::string bytes) {
        formats[format].bytes = std::move(bytes);
        return *this;
    }
    FakeClipboardBackend& putUnicode(std::u16string units) {
        formats[ClipboardFormat::UnicodeText].units = std::move(units);
        return *this;
    }
    FakeClipboardBackend& putFiles(std::vector<std::string> files) {
        formats[ClipboardFormat::HDrop].files = std::move(files);
        return *this;
    }
    // Creates the entry if there is none, so the format is then available yet unreadable, unlike a
    // format that is absent. The flag survives later put calls, so the order of put and fail does
    // not matter.
    FakeClipboardBackend& fail(ClipboardFormat format, Failure failure) {
        formats[format].failure = failure;
        return *this;
    }

    bool open() override {
        ++opens;
        return openSucceeds;
    }
    void close() override { ++closes; }
    bool isFormatAvailable(ClipboardFormat format) override { return formats.count(format) > 0; }

    std::optional<std::string> readBlock(ClipboardFormat format) override {
        const Entry* entry = readable(format);
        if (entry == nullptr)
            return std::nullopt;
        return entry->bytes;
    }
    std::optional<std::u16string> readUnicodeBlock() override {
        const Entry* entry = readable(ClipboardFormat::UnicodeText);
        if (entry == nullptr)
            return std::nullopt;
        return entry->units;
    }
    std::optional<std::vector<std::string>> readDroppedFiles() override {
        const Entry* entry = readable(ClipboardFormat::HDrop);
        if (entry == nullptr)
            return std::nullopt;
        return entry->files;
    }

    std::optional<std::string> utf16ToUtf8(std::u16string_view text) override {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            uint32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000) {
                // The pre-increment consumes the low half too. D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else if (c >= 0xD800 && c < 0xE000) {
                // A surrogate without its partner becomes U+FFFD, so this conversion does not
                // return nullopt.
                c = 0xFFFD;
            }
            appendUtf8(out, c);
        }
        return out;
    }
    std::optional<std::string> ansiToUtf8(std::string_view text) override {
        if (ansi)
            return ansi(text);
        std::string out;
        for (unsigned char c : text)
            appendUtf8(out, c);
        return out;
    }

private:
    const Entry* readable(ClipboardFormat format) {
        // Recorded before the lookup, so requests for missing or failing formats show up as well.
        reads.insert(format);
        const auto it = formats.find(format);
        if (it == formats.end() || it->second.failure != Failure::None)
            return nullptr;
        return &it->second;
    }

    static void appendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
};

}  // namespace nabrix
