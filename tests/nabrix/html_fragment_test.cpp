#include "nabrix_plugin.h"

#include <gtest/gtest.h>

#include <string>

using nabrix::NabrixPlugin;

namespace {

// A header with offsets that point at "<b>x</b>" in the text built around it.
std::string withHeader(const std::string& startLine, const std::string& endLine) {
    return "Version:0.9\r\n" + startLine + endLine + "<!--StartFragment--><b>x</b><!--EndFragment-->";
}

}  // namespace

TEST(ExtractHtmlFragment, CutsTheFragmentBetweenTheHeaderOffsets) {
    // "Version:0.9\r\n" is 13 bytes; each offset line below is 26 or 24 bytes.
    const std::string start = "StartFragment:0000000083\r\n";
    const std::string end = "EndFragment:0000000091\r\n";
    const std::string html = withHeader(start, end);
    ASSERT_EQ(html.find("<b>"), 83u);
    EXPECT_EQ(NabrixPlugin::ExtractHtmlFragment(html), "<b>x</b>");

    // Lines ending in a bare line feed, blanks and a plus sign before the digits still read.
    EXPECT_EQ(
        NabrixPlugin::ExtractHtmlFragment(withHeader("StartFragment: +000000076\n", "EndFragment:84\n\r\n")),
        "<b>x</b>");
}

TEST(ExtractHtmlFragment, GivesTheWholeTextWhenTheOffsetsAreMissingUnreadableOrOutOfRange) {
    const struct {
        const char* name;
        std::string start;
        std::string end;
    } cases[] = {
        {"no markers", "", ""},
        {"no end marker", "StartFragment:83\r\n", ""},
        {"not numbers", "StartFragment:abc\r\n", "EndFragment:91\r\n"},
        {"digits after the carriage return", "StartFragment:\r\n83", "EndFragment:91\r\n"},
        {"beyond 32 bits", "StartFragment:4294967379\r\n", "EndFragment:91\r\n"},
        {"negative start", "StartFragment:-1\r\n", "EndFragment:91\r\n"},
        {"end beyond the text", "StartFragment:83\r\n", "EndFragment:5000\r\n"},
        {"start after end", "StartFragment:91\r\n", "EndFragment:83\r\n"},
        {"empty fragment", "StartFragment:83\r\n", "EndFragment:83\r\n"},
    };
    for (const auto& c : cases) {
        const std::string html = withHeader(c.start, c.end);
        EXPECT_EQ(NabrixPlugin::ExtractHtmlFragment(html), html) << c.name;
    }
    EXPECT_EQ(NabrixPlugin::ExtractHtmlFragment(""), "");
    // A marker at the very end has nothing to read.
    EXPECT_EQ(NabrixPlugin::ExtractHtmlFragment("EndFragment:3 StartFragment:"),
              "EndFragment:3 StartFragment:");
}
