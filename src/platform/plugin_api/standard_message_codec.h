/*
 * Turns an EncodableValue into message bytes and back. Writing visits the value's variant, and the
 * overload picked for the held kind puts a tag and payload through ByteWriter; reading takes the
 * tag through ByteReader and branches on it, and both recurse for lists and maps. The two
 * directions must stay mirror images in tag, size, padding and payload order, since a reader has
 * nothing else to resynchronise on. The codec itself holds no state: the position lives in the
 * output buffer's length or in the reader, so callers can place several values one after another
 * in one message.
 */
#pragma once

// The standard binary message codec: one type byte per value, sizes in 1, 3 or 5 bytes, numbers
// little-endian, and float64 data aligned to 8 (int32 list data to 4) from the start of the message.

#include "encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vorlen::plugin {

// These numbers are the wire format, so changing one breaks exchange with a peer built on the old
// value. The value 5 is unassigned, and a message carrying it as a tag is rejected.
enum class CodecType : uint8_t {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Float64 = 6,
    String = 7,
    Uint8List = 8,
    Int32List = 9,
    Int64List = 10,
    Float64List = 11,
    List = 12,
    Map = 13,
};

/// Appends codec data to a message; alignment is counted from the start of the buffer.
class ByteWriter final {
public:
    // Bytes already in `out` stay and count towards alignment. After a one-byte envelope prefix, a
    // float64 tag lands at offset 1, so its data is padded from offset 2 up to 8.
    explicit ByteWriter(std::vector<uint8_t>& out) : _out(out) {}

    void byte(uint8_t value) { _out.push_back(value); }
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        _out.insert(_out.end(), p, p + size);
    }
    void uint16(uint16_t value) {
        for (int i = 0; i < 2; ++i)
            byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    void uint32(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    void uint64(uint64_t value) {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    // Copies the bit pattern through an integer, so the byte order comes from the shifts in uint64
    // and not from the machine.
    void float64(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        uint64(bits);
    }
    // Below 254 the size is its own single byte; 254 and 255 are markers for a two-byte or
    // four-byte size after them. So 253 is one byte, while 300 (0x012C) becomes 254, 0x2C, 0x01.
    void size(size_t value) {
        if (value < 254) {
            byte(static_cast<uint8_t>(value));
        } else if (value <= 0xffff) {
            byte(254);
            uint16(static_cast<uint16_t>(value));
        } else {
            byte(255);
            uint32(static_cast<uint32_t>(value));
        }
    }
    // Adds nothing when the buffer already ends on a boundary. With 2 bytes written and an
    // alignment of 8, six zeros follow.
    void align(size_t alignment) {
        while (_out.size() % alignment != 0)
            byte(0);
    }

private:
    // Borrowed: the vector must outlive the writer.
    std::vector<uint8_t>& _out;
};

/// Reads codec data; every read checks the bounds and fails instead of running past the end.
class ByteReader final {
public:
    // Pass the message from its first byte, because align counts from `data`; starting at a later
    // offset would misplace the padding.
    ByteReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    [[nodiscard]] size_t remaining() const { return _size - _pos; }
    [[nodiscard]] bool atEnd() const { return _pos == _size; }

    bool byte(uint8_t& value) {
        if (remaining() < 1)
            return false;
        value = _data[_pos++];
        return true;
    }
    bool bytes(void* out, size_t size) {
        if (remaining() < size)
            return false;
        // An empty destination may hand over a null pointer, which memcpy must not be given even
        // for zero bytes.
        if (size > 0)
            std::memcpy(out, _data + _pos, size);
        _pos += size;
        return true;
    }
    // Assembles the value low byte first, so 0x2C, 0x01 gives 0x2C + 0x100 = 300. Each byte is
    // widened to 64 bits before the shift, because shifting a plain int by up to 56 bits would be
    // undefined. Nothing is consumed when too few bytes remain.
    template <typename T>
    bool little(T& value) {
        if (remaining() < sizeof(T))
            return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= uint64_t(_data[_pos + i]) << (8 * i);
        _pos += sizeof(T);
        value = static_cast<T>(v);
        return true;
    }
    bool float64(double& value) {
        uint64_t bits = 0;
        if (!little(bits))
            return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    // Accepts a longer form than needed: 254, 5, 0 reads as 5, although ByteWriter would have
    // written the single byte 5.
    bool size(size_t& value) {
        uint8_t first = 0;
        if (!byte(first))
            return false;
        if (first < 254) {
            value = first;
            return true;
        }
        if (first == 254) {
            uint16_t v = 0;
            if (!little(v))
                return false;
            value = v;
            return true;
        }
        uint32_t v = 0;
        if (!little(v))
            return false;
        value = v;
        return true;
    }
    bool align(size_t alignment) {
        // The outer modulo turns a full step into none: at position 9 with alignment 8 the pad is
        // 7, while at 16 it is (8 - 0) % 8 = 0. The skipped bytes are not compared with zero.
        const size_t pad = (alignment - _pos % alignment) % alignment;
        if (remaining() < pad)
            return false;
        _pos += pad;
        return true;
    }

private:
    // Borrowed: the buffer must stay alive while reading. Decoded values hold copies and do not
    // refer to it.
    const uint8_t* _data;
    size_t _size;
    // Never passes _size, since each advance is checked first; remaining() relies on this, as its
    // unsigned subtraction would otherwise wrap.
    size_t _pos = 0;
};

// A new kind of value needs a tag, a write overload and a case in readValue, all agreeing on the
// layout.
class StandardMessageCodec final {
public:
    /// Deepest nesting of lists and maps a message may have. Replies hold a few levels; the bound
    /// keeps a hostile message from exhausting the stack while it is read (or later destroyed).
    static constexpr int kMaxNesting = 256;

    [[nodiscard]] static std::vector<uint8_t> encode(const EncodableValue& value) {
        std::vector<uint8_t> out;
        ByteWriter writer(out);
        writeValue(writer, value);
        return out;
    }

    /// The value of a whole message; none when it is malformed or has bytes left over.
    [[nodiscard]] static std::optional<EncodableValue> decode(const uint8_t* data, size_t size) {
        ByteReader reader(data, size);
        EncodableValue value;
        if (!readValue(reader, value) || !reader.atEnd())
            return std::nullopt;
        return value;
    }
    [[nodiscard]] static std::optional<EncodableValue> decode(const std::vector<uint8_t>& data) {
        return decode(data.data(), data.size());
    }

    // Overload resolution on the held type picks the matching write, so a bool goes out as a bool
    // and not as an int32.
    static void writeValue(ByteWriter& w, const EncodableValue& value) {
        std::visit([&w](const auto& v) { write(w, v); }, value.variant());
    }

    /// Reads one value; false when malformed or nested deeper than `kMaxNesting`.
    static bool readValue(ByteReader& r, EncodableValue& out, int depth = 0) {
        // The outermost value has depth 0 and lists and maps both add one, so a value at depth 256
        // is read and one at 257 is refused.
        if (depth > kMaxNesting)
            return false;
        uint8_t tag = 0;
        if (!r.byte(tag))
            return false;
        switch (static_cast<CodecType>(tag)) {
            case CodecType::Null:
                out = EncodableValue();
                return true;
            case CodecType::True:
                out = EncodableValue(true);
                return true;
            case CodecType::False:
                out = EncodableValue(false);
                return true;
            case CodecType::Int32:
                return readScalar<int32_t, uint32_t>(r, out);
            case CodecType::Int64:
                return readScalar<int64_t, uint64_t>(r, out);
            case CodecType::Float64: {
                double v = 0;
                if (!r.align(8) || !r.float64(v))
                    return false;
                out = EncodableValue(v);
                return true;
            }
            case CodecType::String: {
                std::string s;
                if (!readBlob(r, s))
                    return false;
                out = EncodableValue(std::move(s));
                return true;
            }
            case CodecType::Uint8List: {
                std::vector<uint8_t> v;
                if (!readBlob(r, v))
                    return false;
                out = EncodableValue(std::move(v));
                return true;
            }
            case CodecType::Int32List:
                return readNumbers<int32_t>(r, 4, out);
            case CodecType::Int64List:
                return readNumbers<int64_t>(r, 8, out);
            case CodecType::Float64List:
                return readNumbers<double>(r, 8, out);
            case CodecType::List:
                return readList(r, out, depth + 1);
            case CodecType::Map:
                return readMap(r, out, depth + 1);
        }
        // Reached by a tag outside the enum. The cast above is well defined for any byte because
        // the enum's underlying type is uint8_t.
        return false;
    }

private:
    static void write(ByteWriter& w, std::monostate) { w.byte(uint8_t(CodecType::Null)); }
    // The tag alone carries the value; no payload byte follows.
    static void write(ByteWriter& w, bool v) { w.byte(uint8_t(v ? CodecType::True : CodecType::False)); }
    // Negative numbers travel as two's complement: -1 is four 0xFF bytes after the tag. Unlike a
    // float64 or an int32 list, the scalar gets no padding.
    static void write(ByteWriter& w, int32_t v) {
        w.byte(uint8_t(CodecType::Int32));
        w.uint32(static_cast<uint32_t>(v));
    }
    static void write(ByteWriter& w, int64_t v) {
        w.byte(uint8_t(CodecType::Int64));
        w.uint64(static_cast<uint64_t>(v));
    }
    static void write(ByteWriter& w, double v) {
        w.byte(uint8_t(CodecType::Float64));
        w.align(8);
        w.float64(v);
    }
    // The size counts bytes, not characters, and no terminator is written, so embedded zero bytes
    // survive.
    static void write(ByteWriter& w, const std::string& v) {
        w.byte(uint8_t(CodecType::String));
        w.size(v.size());
        w.bytes(v.data(), v.size());
    }
    static void write(ByteWriter& w, const std::vector<uint8_t>& v) {
        w.byte(uint8_t(CodecType::Uint8List));
        w.size(v.size());
        w.bytes(v.data(), v.size());
    }
    static void write(ByteWriter& w, const std::vector<int32_t>& v) {
        w.byte(uint8_t(CodecType::Int32List));
        w.size(v.size());
        w.align(4);
        for (int32_t x : v)
            w.uint32(static_cast<uint32_t>(x));
    }
    static void write(ByteWriter& w, const std::vector<int64_t>& v) {
        w.byte(uint8_t(CodecType::Int64List));
        w.size(v.size());
        w.align(8);
        for (int64_t x : v)
            w.uint64(static_cast<uint64_t>(x));
    }
    // Padding comes after the size and is written even for an empty list, because readNumbers
    // skips it before looking at the elements. An empty list at the start of a message is 11, 0
    // and six zeros.
    static void write(ByteWriter& w, const std::vector<double>& v) {
        w.byte(uint8_t(CodecType::Float64List));
        w.size(v.size());
        w.align(8);
        for (double x : v)
            w.float64(x);
    }
    static void write(ByteWriter& w, const EncodableList& v) {
        w.byte(uint8_t(CodecType::List));
        w.size(v.size());
        for (const auto& item : v)
            writeValue(w, item);
    }
    // Entries go out as key then value, in the map's sorted order, so equal maps give equal bytes.
    // The string key "a" with the int32 value 1 becomes 13, 1, 7, 1, 97, 3, 1, 0, 0, 0.
    static void write(ByteWriter& w, const EncodableMap& v) {
        w.byte(uint8_t(CodecType::Map));
        w.size(v.size());
        for (const auto& [key, item] : v) {
            writeValue(w, key);
            writeValue(w, item);
        }
    }

    // U is the unsigned type of T's width: the bits are gathered unsigned and cast back, so four
    // 0xFF bytes become -1 for int32.
    template <typename T, typename U>
    static bool readScalar(ByteReader& r, EncodableValue& out) {
        U bits = 0;
        if (!r.little(bits))
            return false;
        out = EncodableValue(static_cast<T>(bits));
        return true;
    }

    template <typename Blob>
    static bool readBlob(ByteReader& r, Blob& out) {
        size_t n = 0;
        // Checked before the resize, so that a false size in a short message cannot trigger a huge
        // allocation.
        if (!r.size(n) || r.remaining() < n)
            return false;
        out.resize(n);
        return r.bytes(out.data(), n);
    }

    template <typename T>
    static bool readNumbers(ByteReader& r, size_t alignment, EncodableValue& out) {
        size_t n = 0;
        // Dividing the remaining bytes avoids the overflow that n * sizeof(T) could have. With 20
        // bytes left, 20 / 8 = 2, so a count of 3 int64 values is refused before anything is
        // allocated.
        if (!r.size(n) || !r.align(alignment) || r.remaining() / sizeof(T) < n)
            return false;
        std::vector<T> v(n);
        for (auto& x : v) {
            if constexpr (std::is_same_v<T, double>) {
                if (!r.float64(x))
                    return false;
            } else {
                std::make_unsigned_t<T> bits = 0;
                if (!r.little(bits))
                    return false;
                x = static_cast<T>(bits);
            }
        }
        out = EncodableValue(std::move(v));
        return true;
    }

    static bool readList(ByteReader& r, EncodableValue& out, int depth) {
        size_t n = 0;
        // Every value takes at least one byte, so a count beyond the rest is malformed.
        if (!r.size(n) || n > r.remaining())
            return false;
        EncodableList list(n);
        for (auto& item : list) {
            if (!readValue(r, item, depth))
                return false;
        }
        out = EncodableValue(std::move(list));
        return true;
    }

    static bool readMap(ByteReader& r, EncodableValue& out, int depth) {
        size_t n = 0;
        // An entry needs at least one byte for its key and one for its value, so 5 remaining bytes
        // allow at most 2 entries.
        if (!r.size(n) || n > r.remaining() / 2)
            return false;
        EncodableMap map;
        for (size_t i = 0; i < n; ++i) {
            EncodableValue key;
            EncodableValue item;
            if (!readValue(r, key, depth) || !readValue(r, item, depth))
                return false;
            // A repeated key is not an error: the last entry wins, and the map ends up smaller
            // than the count in the message.
            map.insert_or_assign(std::move(key), std::move(item));
        }
        out = EncodableValue(std::move(map));
        return true;
    }
};

}  // namespace vorlen::plugin
