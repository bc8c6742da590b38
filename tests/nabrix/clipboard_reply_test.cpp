/*
 * Checks the reply that NabrixPlugin builds from the clipboard, using a scripted fake in place of
 * the system clipboard. Each test puts formats into the fake, calls ReadClipboard or
 * ReadPlainText, and inspects the reply map, or the value false when nothing usable was found. The
 * fake also records which formats were read and how often it was closed, so the tests can pin what
 * must stay untouched. The order in which formats are tried matters, since a format that is
 * present decides the reply even when reading it fails.
 */
#include "fake_clipboard_backend.h"
#include "nabrix_plugin.h"
#include "standard_message_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using nabrix::ClipboardFormat;
using nabrix::FakeClipboardBackend;
using nabrix::NabrixPlugin;
using vorlen::plugin::EncodableList;
using vorlen::plugin::EncodableMap;
using vorlen::plugin::EncodableValue;
using vorlen::plugin::StandardMessageCodec;
using Failure = FakeClipboardBackend::Failure;

namespace {

// The offsets count bytes from the start of this string. The three header lines take 63 bytes,
// <html><body> 12 and the marker 20, so the fragment starts at 95, and its 8 bytes end at 103. Any
// edit to the text means counting again.
const std::string kFragmentHtml =
    "Version:0.9\r\nStartFragment:0000000095\r\nEndFragment:0000000103\r\n<html><body><!--StartFragment--><b>"
    "x</b>";

// The result refers into value, which must therefore outlive it. A value that is not a map gives
// the shared empty map, whose at() throws, so an unexpected reply of false ends the test without a
// null pointer being used.
const EncodableMap& mapOf(const EncodableValue& value) {
    static const EncodableMap empty;
    const auto* map = value.getIf<EncodableMap>();
    return map != nullptr ? *map : empty;
}

EncodableValue read(FakeClipboardBackend& clipboard) {
    return NabrixPlugin::ReadClipboard(clipboard);
}

// Returns a copy on purpose: the reply from read() is a temporary, and a reference from mapOf
// would dangle once this function returns. Callers bind the copy to a const reference, which
// extends its life.
EncodableMap readMap(FakeClipboardBackend& clipboard) {
    return mapOf(read(clipboard));
}

}  // namespace

TEST(NabrixReply, HtmlWithTextGivesTheFragmentAndBothPlainTexts) {
    // Ends the test at once if the constant and its start offset drift apart, since the checks
    // below depend on both.
    ASSERT_EQ(kFragmentHtml.find("<b>"), 95u);
    FakeClipboardBackend clipboard;
    // The NUL is added as a separate one-character string, because a \0 within the literal would
    // end it during conversion. The text behind it must not reach the reply.
    clipboard.put(ClipboardFormat::Html, kFragmentHtml + std::string(1, '\0') + "junk after the NUL")
        .putUnicode(u"x plain")
        .put(ClipboardFormat::Rtf, "{\\rtf1 x}");
    // Taken before the read, so it is a lower bound for the timestamp as long as the system clock
    // is not set back.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Kept in a variable because map refers into it and the same reply is encoded further down.
    const EncodableValue reply = read(clipboard);
    const auto& map = mapOf(reply);
    EXPECT_EQ(map.at("type"), EncodableValue("html"));
    EXPECT_EQ(map.at("mimeType"), EncodableValue("text/html"));
    // Counts the fragment <b>x</b>, which has 8 bytes, and not the whole block with its header.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(8)));
    EXPECT_EQ(map.at("data"),
              EncodableValue(EncodableMap{{"formatted", "<b>x</b>"}, {"plainText", "x plain"}}));
    EXPECT_EQ(map.at("plainText"), EncodableValue("x plain"));
    const double* timestamp = map.at("timestamp").getIf<double>();
    ASSERT_NE(timestamp, nullptr);
    EXPECT_GE(*timestamp, double(before));
    EXPECT_EQ(*timestamp, double(int64_t(*timestamp)));  // whole milliseconds
    EXPECT_EQ(clipboard.closes, 1);

    // The entries go out in ascending key order.
    const auto bytes = StandardMessageCodec::encode(reply);
    const std::string wire(bytes.begin(), bytes.end());
    size_t at = 0;
    // Each entry is the length byte of a key followed by its name. The literals are split because
    // a hex escape takes in following hex digits, so "\x04data" would swallow the d and the a.
    for (const char* key : {"\x04"
                            "data",
                            "\x08"
                            "dataSize",
                            "\x08"
                            "mimeType",
                            "\x09"
                            "plainText",
                            "\x09"
                            "timestamp",
                            "\x04"
                            "type"}) {
        // In the standard message codec 0x07 marks a string. Together with the length byte it
        // keeps "data" from matching the start of "dataSize". Searching from the last hit enforces
        // the order, and key + 1 skips the length byte in the failure message.
        const size_t found = wire.find(std::string("\x07") + key, at);
        ASSERT_NE(found, std::string::npos) << key + 1;
        at = found + 1;
    }
}

TEST(NabrixReply, UnusableOffsetsGiveTheWholeHtmlAndItsFullSize) {
    // In turn the header is missing, has a start that is no number, has an end past the data, or
    // has its offsets reversed. In the last case 30 and 20 both lie within the 42 bytes, so it is
    // their order alone that rules them out.
    const std::string cases[] = {
        "<b>no header</b>",
        "StartFragment:x\r\nEndFragment:9\r\n<b>y</b>",
        "StartFragment:0\r\nEndFragment:999\r\n<b>y</b>",
        "StartFragment:30\r\nEndFragment:20\r\n<b>y</b>",
    };
    for (const auto& html : cases) {
        FakeClipboardBackend clipboard;
        clipboard.put(ClipboardFormat::Html, html);
        const auto& map = readMap(clipboard);
        EXPECT_EQ(mapOf(map.at("data")).at("formatted"), EncodableValue(html)) << html;
        EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(html.size()))) << html;
        EXPECT_EQ(map.at("plainText"), EncodableValue(""));  // no text on the clipboard
    }
}

TEST(NabrixReply, RtfWithTextKeepsTheSourceUnchanged) {
    FakeClipboardBackend clipboard;
    // The text contains StartFragment:1 to show that the header handling for HTML is not applied
    // to RTF, and the size covers all 30 bytes.
    clipboard.put(ClipboardFormat::Rtf, "{\\rtf1\\ansi StartFragment:1 x}").putUnicode(u"x");
    const auto& map = readMap(clipboard);
    EXPECT_EQ(map.at("type"), EncodableValue("rtf"));
    EXPECT_EQ(map.at("mimeType"), EncodableValue("text/rtf"));
    EXPECT_EQ(mapOf(map.at("data")).at("formatted"), EncodableValue("{\\rtf1\\ansi StartFragment:1 x}"));
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(30)));
    EXPECT_EQ(map.at("plainText"), EncodableValue("x"));
}

TEST(NabrixReply, BitmapBeforeTextGivesOnlyTheKind) {
    for (ClipboardFormat format : {ClipboardFormat::Bitmap, ClipboardFormat::Dib}) {
        FakeClipboardBackend clipboard;
        clipboard.put(format, "pixels").putUnicode(u"screenshot text");
        const auto& map = readMap(clipboard);
        // The timestamp cannot be known beforehand, so the map's own value is used on the expected
        // side. Comparing whole maps also proves that there is no plainText entry, although text
        // is on the clipboard.
        EXPECT_EQ(map, (EncodableMap{{"timestamp", map.at("timestamp")},
                                     {"type", "image"},
                                     {"data", "bitmap_data"},
                                     {"mimeType", "image/bitmap"},
                                     {"dataSize", int32_t(0)}}));
        EXPECT_EQ(clipboard.reads.count(format), 0u);  // no pixels are read
    }
}

TEST(NabrixReply, FilesGiveThePathsInOrder) {
    FakeClipboardBackend clipboard;
    // The paths are deliberately unsorted, and one has a name outside ASCII, so both sorting and a
    // damaged encoding would show.
    const std::vector<std::string> paths = {"C:\\b.txt", "C:\\\xE6\x96\x87\xE4\xBB\xB6.docx", "C:\\a.txt"};
    clipboard.putFiles(paths).putUnicode(u"text");
    const auto& map = readMap(clipboard);
    EXPECT_EQ(map.at("type"), EncodableValue("file"));
    EXPECT_EQ(map.at("mimeType"), EncodableValue("application/file"));
    EXPECT_EQ(map.at("data"), EncodableValue(EncodableList{paths[0], paths[1], paths[2]}));
    // For files dataSize is the number of paths, not of bytes.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(3)));
    EXPECT_EQ(map.count("plainText"), 0u);

    // A drop without paths is still a file reply with an empty list, and not false.
    FakeClipboardBackend empty;
    empty.putFiles({});
    const auto& none = readMap(empty);
    EXPECT_EQ(none.at("data"), EncodableValue(EncodableList{}));
    EXPECT_EQ(none.at("dataSize"), EncodableValue(int32_t(0)));
}

TEST(NabrixReply, TextIsSentInUtf8WithItsByteCount) {
    FakeClipboardBackend clipboard;
    clipboard.putUnicode(u"\u4F60\u597D");
    const auto& map = readMap(clipboard);
    EXPECT_EQ(map.at("type"), EncodableValue("text"));
    EXPECT_EQ(map.at("data"), EncodableValue("\xE4\xBD\xA0\xE5\xA5\xBD"));
    EXPECT_EQ(map.at("mimeType"), EncodableValue("text/plain"));
    // Two characters of three bytes each in UTF-8 give 6; counting UTF-16 units would give 2.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(6)));
}

TEST(NabrixReply, NothingUsableGivesFalse) {
    // closes states how often the clipboard must be closed. Once it has been opened it is closed
    // exactly once, on the failure paths too.
    const struct {
        const char* name;
        std::function<void(FakeClipboardBackend&)> script;
        int closes;
    } cases[] = {
        {"clipboard held elsewhere",
         [](auto& c) {
             // The open fails, so there is nothing to close and the expected count is 0.
             c.openSucceeds = false;
             c.putUnicode(u"x");
         },
         0},
        {"empty clipboard", [](auto&) {}, 1},
        {"empty text", [](auto& c) { c.putUnicode(u""); }, 1},
        {"text that starts with NUL", [](auto& c) { c.putUnicode(std::u16string(u"\0abc", 4)); }, 1},
        {"html with a null handle and text",
         [](auto& c) {
             // Readable text is present as well, but the failed HTML is not replaced by it.
             c.put(ClipboardFormat::Html, "<b>x</b>")
                 .fail(ClipboardFormat::Html, Failure::NullHandle)
                 .putUnicode(u"x");
         },
         1},
        {"rtf that cannot be locked",
         [](auto& c) {
             c.put(ClipboardFormat::Rtf, "{}")
                 .fail(ClipboardFormat::Rtf, Failure::LockFails)
                 .putUnicode(u"x");
         },
         1},
        {"drop with a null handle",
         [](auto& c) { c.putFiles({"a"}).fail(ClipboardFormat::HDrop, Failure::NullHandle); }, 1},
        {"unicode text that cannot be locked",
         [](auto& c) {
             // Unicode text that is present but unreadable does not lead to the ANSI text either.
             c.putUnicode(u"x")
                 .fail(ClipboardFormat::UnicodeText, Failure::LockFails)
                 .put(ClipboardFormat::Text, "x");
         },
         1},
    };
    for (const auto& c : cases) {
        FakeClipboardBackend clipboard;
        c.script(clipboard);
        EXPECT_EQ(read(clipboard), EncodableValue(false)) << c.name;
        EXPECT_EQ(clipboard.closes, c.closes) << c.name;
    }
}

TEST(NabrixReply, AFailedFirstFormatStopsTheSearch) {
    FakeClipboardBackend clipboard;
    clipboard.put(ClipboardFormat::Html, "")
        .fail(ClipboardFormat::Html, Failure::NullHandle)
        .put(ClipboardFormat::Rtf, "{}");
    EXPECT_EQ(read(clipboard), EncodableValue(false));
    // The set names each format that was read, so RTF was not even tried after the HTML failed.
    EXPECT_EQ(clipboard.reads, (std::set<ClipboardFormat>{ClipboardFormat::Html}));
}

TEST(NabrixReply, BlocksWithoutNulEndAtTheirSize) {
    FakeClipboardBackend html;
    html.put(ClipboardFormat::Html, "<i>no terminator</i>").putUnicode(u"no terminator either");
    const auto& map = readMap(html);
    EXPECT_EQ(mapOf(map.at("data")).at("formatted"), EncodableValue("<i>no terminator</i>"));
    EXPECT_EQ(map.at("plainText"), EncodableValue("no terminator either"));

    FakeClipboardBackend text;
    // The length 5 is passed so that the inner NUL and the "cd" behind it get into the block; the
    // reply must stop at "ab".
    text.putUnicode(std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(readMap(text).at("data"), EncodableValue("ab"));
}

TEST(NabrixPlainText, PrefersUnicodeAndConvertsAnsiTextToUtf8) {
    FakeClipboardBackend both;
    both.putUnicode(u"unicode").put(ClipboardFormat::Text, "ansi");
    EXPECT_EQ(NabrixPlugin::ReadPlainText(both), "unicode");
    // The ANSI text is not fetched when Unicode text is available.
    EXPECT_EQ(both.reads.count(ClipboardFormat::Text), 0u);

    // CF_TEXT alone: bytes of the active code page (Latin-1 here) become UTF-8, up to the NUL.
    FakeClipboardBackend ansi;
    ansi.put(ClipboardFormat::Text, std::string("caf\xE9\0tail", 9));
    EXPECT_EQ(NabrixPlugin::ReadPlainText(ansi), "caf\xC3\xA9");
    const auto& map = readMap(ansi);
    EXPECT_EQ(map.at("data"), EncodableValue("caf\xC3\xA9"));
    // The size is that of the converted text: "caf" plus two bytes for the last character make 5,
    // where the source had 4 before the NUL.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(5)));

    FakeClipboardBackend failedConversion;
    failedConversion.put(ClipboardFormat::Text, "x");
    // Replaces the fake's conversion with one that fails. The result is the same empty string as
    // for a clipboard without text.
    failedConversion.ansi = [](std::string_view) { return std::nullopt; };
    EXPECT_EQ(NabrixPlugin::ReadPlainText(failedConversion), "");
    FakeClipboardBackend none;
    EXPECT_EQ(NabrixPlugin::ReadPlainText(none), "");
}
