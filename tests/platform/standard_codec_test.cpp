/*
 * Pins the binary format used between host and plug-ins, comparing encoded values with bytes
 * written by hand and then decoding them again. The message codec writes a type byte, a size where
 * needed and the data, with numbers in little-endian order; the method codec builds calls and
 * reply envelopes from such values. Floating-point data and number lists are padded, and the
 * padding is counted from the start of the whole message. Malformed or too deeply nested input
 * must decode to an empty optional.
 */
#include "platform/plugin_api/standard_message_codec.h"
#include "platform/plugin_api/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vorlen::plugin;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ascii(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One value with its exact encoding; the name identifies it when a check fails.
struct Vector {
    const char* name;
    EncodableValue value;
    Bytes bytes;
};

}  // namespace

TEST(StandardMessageCodec, EncodesHandWrittenVectorsByteForByte) {
    // Number lists are padded to their element size: the int32 list has two header bytes and two
    // zeros before its data at offset 4, the int64 list six zeros before offset 8. The number -2
    // becomes FE FF FF FF, lowest byte first.
    const std::vector<Vector> vectors = {
        {"null", EncodableValue(), {0x00}},
        {"true", EncodableValue(true), {0x01}},
        {"false", EncodableValue(false), {0x02}},
        {"int32", EncodableValue(int32_t(-2)), {0x03, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"int64", EncodableValue(int64_t(0x0102030405060708)), {0x04, 8, 7, 6, 5, 4, 3, 2, 1}},
        // The value of a float64 starts at offset 8: seven zero bytes after the type byte.
        {"float64", EncodableValue(1.0), {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"string", EncodableValue("hi"), {0x07, 0x02, 'h', 'i'}},
        {"utf8 string", EncodableValue("\xE4\xBD\xA0"), {0x07, 0x03, 0xE4, 0xBD, 0xA0}},
        {"bytes", EncodableValue(std::vector<uint8_t>{1, 2}), {0x08, 0x02, 1, 2}},
        {"int32 list", EncodableValue(std::vector<int32_t>{1}), {0x09, 0x01, 0, 0, 1, 0, 0, 0}},
        {"int64 list",
         EncodableValue(std::vector<int64_t>{-1}),
         {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"float64 list",
         EncodableValue(std::vector<double>{0.5}),
         {0x0B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {"list",
         EncodableValue(EncodableList{int32_t(1), "a"}),
         {0x0C, 0x02, 0x03, 1, 0, 0, 0, 0x07, 0x01, 'a'}},
        // Keys ascending whatever the insertion order; the float64 is aligned from the message start.
        {"map",
         EncodableValue(EncodableMap{{"b", true}, {"a", 2.5}}),
         {0x0D, 0x02, 0x07, 0x01, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40, 0x07, 0x01, 'b', 0x01}},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(StandardMessageCodec::encode(v.value), v.bytes) << v.name;
        // Decoding is checked against the hand-written bytes, so a mistake made alike in both
        // directions can't hide.
        const auto decoded = StandardMessageCodec::decode(v.bytes);
        ASSERT_TRUE(decoded.has_value()) << v.name;
        EXPECT_EQ(*decoded, v.value) << v.name;
    }
}

TEST(StandardMessageCodec, SizesSwitchToTwoAndFourByteFormsAt254And65536) {
    const struct {
        size_t size;
        Bytes prefix;
    } cases[] = {
        {253, {0x07, 253}},
        {254, {0x07, 254, 0xFE, 0x00}},
        {65535, {0x07, 254, 0xFF, 0xFF}},
        {65536, {0x07, 255, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        const std::string text(c.size, 'x');
        const Bytes encoded = StandardMessageCodec::encode(EncodableValue(text));
        EXPECT_EQ(encoded, cat(c.prefix, ascii(text))) << c.size;
        const auto decoded = StandardMessageCodec::decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << c.size;
        EXPECT_EQ(*decoded->getIf<std::string>(), text);

        // Lists take the same size forms, and float64 data after a long size is still aligned.
        const EncodableValue numbers(std::vector<double>(c.size, 1.5));
        const Bytes list = StandardMessageCodec::encode(numbers);
        // The elements take 8 bytes each, so a total divisible by 8 means that the header was
        // padded to a multiple of 8.
        EXPECT_EQ(list.size() % 8, 0u) << c.size;
        // Rounds the header up to 8. For 65536 elements it is 6 bytes, and (6 + 7) / 8 * 8 = 8;
        // the 2-byte header for 253 elements also becomes 8.
        EXPECT_EQ(list.size() - c.size * 8, ((c.prefix.size() + 7) / 8) * 8) << c.size;
        EXPECT_EQ(StandardMessageCodec::decode(list), numbers) << c.size;
    }
}

TEST(StandardMessageCodec, AlignsFloat64FromTheStartOfTheMessage) {
    // In a list after a one-byte string, the double's data starts at the next multiple of 8.
    const EncodableValue value(EncodableList{"a", 3.0});
    const Bytes encoded = StandardMessageCodec::encode(value);
    // The list header, the string and the float64 type byte fill offsets 0 to 5, two zeros pad 6
    // and 7, and the eight data bytes start at 8.
    const Bytes expected = {0x0C, 0x02, 0x07, 0x01, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x40};
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(StandardMessageCodec::decode(encoded), value);
}

TEST(StandardMessageCodec, RoundTripsNestedValues) {
    // Covers string and integer keys in one map, an empty string, a null inside a list and a
    // number too large for 32 bits.
    const EncodableValue value(EncodableMap{
        {"data", EncodableMap{{"formatted", "<b>x</b>"}, {"plainText", ""}}},
        {"dataSize", int32_t(8)},
        {"list", EncodableList{EncodableValue(), false, int64_t(1) << 40, std::vector<int32_t>{1, 2, 3}}},
        {int32_t(7), "int key"},
    });
    EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(value)), value);
}

TEST(StandardMessageCodec, RejectsMalformedMessages) {
    const std::vector<Bytes> malformed = {
        {},
        {0x05, 0x00},                          // a type it does not know
        {0x03, 0x01, 0x00},                    // truncated int32
        {0x06, 0, 0, 0},                       // float64 without its data
        {0x07, 0x05, 'a', 'b'},                // string shorter than its size
        {0x07, 254, 0xFF},                     // truncated two-byte size
        {0x0C, 255, 0xFF, 0xFF, 0xFF, 0x7F},   // list count beyond the message
        {0x0D, 0x01, 0x07, 0x01, 'a'},         // map entry without its value
        {0x0B, 0x02, 0, 0, 0, 0, 0, 0, 1, 2},  // float64 list shorter than its count
        {0x00, 0x00},                          // bytes left over
    };
    // The index in the failure message tells which entry was accepted.
    for (size_t i = 0; i < malformed.size(); ++i) {
        EXPECT_FALSE(StandardMessageCodec::decode(malformed[i]).has_value()) << i;
    }
}

TEST(StandardMethodCodec, EncodesCallsAndEnvelopesByteForByte) {
    const std::string method = "getCurrentClipboardData";
    // The name is 23 bytes long and is followed at once by the arguments; a call without arguments
    // still carries a null.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({method, EncodableValue()}),
              cat(cat({0x07, 23}, ascii(method)), {0x00}));
    // A success envelope is a zero byte followed by the encoded result.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(false)), (Bytes{0x00, 0x02}));
    // After the envelope byte the double's data still starts at offset 8.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(1.0)),
              (Bytes{0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // After the 0x01 come code, message and details. An empty message is written as null, a single
    // 0x00, and not as a string of length 0.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"E", "", EncodableValue()}),
              (Bytes{0x01, 0x07, 0x01, 'E', 0x00, 0x00}));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"E", "m", int32_t(1)}),
              (Bytes{0x01, 0x07, 0x01, 'E', 0x07, 0x01, 'm', 0x03, 1, 0, 0, 0}));
}

TEST(StandardMethodCodec, DecodesCallsAndEnvelopes) {
    const Bytes call = StandardMethodCodec::encodeMethodCall({"m", EncodableMap{{"k", int32_t(1)}}});
    const auto decoded = StandardMethodCodec::decodeMethodCall(call.data(), call.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->method, "m");
    EXPECT_EQ(decoded->arguments, EncodableValue(EncodableMap{{"k", int32_t(1)}}));

    const Bytes error = StandardMethodCodec::encodeErrorEnvelope({"E", "m", "d"});
    const auto envelope = StandardMethodCodec::decodeEnvelope(error.data(), error.size());
    // Both the envelope and its error must be present before the fields below are read.
    ASSERT_TRUE(envelope && envelope->error);
    EXPECT_EQ(envelope->error->code, "E");
    EXPECT_EQ(envelope->error->message, "m");
    EXPECT_EQ(envelope->error->details, EncodableValue("d"));

    const Bytes success = StandardMethodCodec::encodeSuccessEnvelope(EncodableValue("ok"));
    const auto ok = StandardMethodCodec::decodeEnvelope(success.data(), success.size());
    ASSERT_TRUE(ok.has_value());
    // The absence of an error is what marks a success; the result alone can't, as it may be null.
    EXPECT_FALSE(ok->error.has_value());
    EXPECT_EQ(ok->result, EncodableValue("ok"));

    // The first has an integer where the method name belongs, the second ends before its
    // arguments.
    const Bytes notCalls[] = {{0x03, 1, 0, 0, 0, 0x00}, {0x07, 0x01, 'm'}};
    for (const auto& bytes : notCalls)
        EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(bytes.data(), bytes.size()));
    // An unknown envelope byte, an error whose code is an integer, and a success without a result.
    const Bytes notEnvelopes[] = {{0x02, 0x00}, {0x01, 0x03, 1, 0, 0, 0, 0x00, 0x00}, {0x00}};
    for (const auto& bytes : notEnvelopes)
        EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(bytes.data(), bytes.size()));
}

TEST(StandardMessageCodec, NestingIsReadUpToTheBoundAndRefusedBeyondIt) {
    // Writes the bytes in a loop, so the test itself needs no recursion to make a message of any
    // depth. Depth 2 gives 0C 01 0C 01 00.
    const auto nested = [](int depth) {
        Bytes bytes;
        for (int i = 0; i < depth; ++i) {
            bytes.push_back(0x0C);  // a list of one
            bytes.push_back(0x01);
        }
        bytes.push_back(0x00);
        return bytes;
    };
    // Nests through the map's values, since a bound that counted lists alone would miss these.
    const auto mapNested = [](int depth) {
        Bytes bytes;
        for (int i = 0; i < depth; ++i) {
            bytes.insert(bytes.end(), {0x0D, 0x01, 0x00});  // a map of one: null -> next
        }
        bytes.push_back(0x00);
        return bytes;
    };
    // The bound is inclusive: a depth of kMaxNesting is read, and one level more is refused.
    EXPECT_TRUE(StandardMessageCodec::decode(nested(StandardMessageCodec::kMaxNesting)).has_value());
    EXPECT_FALSE(StandardMessageCodec::decode(nested(StandardMessageCodec::kMaxNesting + 1)).has_value());
    // Far beyond the bound, the decoder has to give up early; descending through all levels could
    // exhaust the stack.
    EXPECT_FALSE(StandardMessageCodec::decode(nested(100000)).has_value());
    EXPECT_FALSE(StandardMessageCodec::decode(mapNested(100000)).has_value());
    // A success envelope whose result is nested too deeply.
    Bytes envelope{0x00};
    const Bytes body = nested(100000);
    envelope.insert(envelope.end(), body.begin(), body.end());
    // The same bound must hold when a value is reached through the method codec.
    EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(envelope.data(), envelope.size()).has_value());
}
