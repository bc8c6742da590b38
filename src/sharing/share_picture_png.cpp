#include "sharing/share_picture_png.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace vorlen::sharing {

namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kMinBandRows = 64;

void putBigEndian(uchar* at, quint32 value) {
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

/// One chunk: its length, type, data and the CRC of type and data.
void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data) {
    uchar head[8];
    putBigEndian(head, quint32(data.size()));
    std::memcpy(head + 4, type, 4);
    out.append(reinterpret_cast<const char*>(head), 8);
    out.append(data);
    uLong crc = crc32(0L, head + 4, 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    uchar tail[4];
    putBigEndian(tail, quint32(crc));
    out.append(reinterpret_cast<const char*>(tail), 4);
}

/// The zlib stream's two header bytes for a deflate level (32 K window).
std::array<uchar, 2> zlibHeader(int level) {
    const int flevel = level < 0 || level == 6 ? 2 : level <= 1 ? 0 : level <= 5 ? 1 : 3;
    const int cmf = 0x78;
    int flg = flevel << 6;
    flg += 31 - ((cmf * 256 + flg) % 31);
    return {uchar(cmf), uchar(flg)};
}

/// A row's RGB bytes.
void rgbRow(const QImage& image, int y, uchar* out) {
    const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0, w = image.width(); x < w; ++x) {
        out[3 * x] = uchar(qRed(px[x]));
        out[3 * x + 1] = uchar(qGreen(px[x]));
        out[3 * x + 2] = uchar(qBlue(px[x]));
    }
}

/// A row filtered by Paeth's predictor (against the row above; zeros above the picture's first
/// row, where it is the same as Sub): the filter that suits both the card's photos and its flat
/// ground, in one pass with no choice between filters (which made files no smaller).
void filterPaeth(const uchar* row, const uchar* prior, int n, uchar* out) {
    for (int i = 0; i < kBytesPerPixel && i < n; ++i) {
        out[i] = uchar(row[i] - prior[i]);
    }
    for (int i = kBytesPerPixel; i < n; ++i) {
        const int a = row[i - kBytesPerPixel];
        const int b = prior[i];
        const int c = prior[i - kBytesPerPixel];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = uchar(row[i] - predicted);
    }
}

constexpr uchar kPaethFilter = 4;

/// Deflate as the share picture needs it: runs of one byte as matches at distance 1 and every
/// other byte as a literal, in blocks with Huffman codes of their own. Filtered rows of a card
/// are flat ground (long runs of zeros) or photo detail (few repeats a longer search would find),
/// so this writes files no larger than zlib's fastest level in a fraction of its time.
class RunLengthDeflater final {
public:
    RunLengthDeflater() : _symbols(kBlockSymbols) {}

    /// The bytes written so far.
    [[nodiscard]] const uchar* data() const { return _bytes.data(); }
    [[nodiscard]] size_t size() const { return _size; }

    /// Adds filtered bytes; blocks are written as their symbols fill up.
    void add(const uchar* data, size_t size) {
        // In locals: the state kept in members would be reloaded after every byte stored.
        quint16* symbols = _symbols.data();
        quint32* frequencies = _frequencies.data();
        const auto& table = lengths();
        size_t count = _count;
        const auto full = [&] {
            if (count == kBlockSymbols) {
                _count = count;
                writeBlock();
                count = 0;
            }
        };
        size_t i = 0;
        while (i < size) {
            const uchar b = data[i];
            size_t run = 1;
            while (i + run < size && data[i + run] == b) {
                ++run;
            }
            symbols[count++] = b;
            ++frequencies[b];
            full();
            size_t left = run - 1;
            while (left >= size_t(kMinMatch)) {
                const size_t m = std::min<size_t>(left, kMaxMatch);
                symbols[count++] = quint16(kMatchFlag | m);
                ++frequencies[table[m].symbol];
                full();
                left -= m;
            }
            for (; left > 0; --left) {
                symbols[count++] = b;
                ++frequencies[b];
                full();
            }
            i += run;
        }
        _count = count;
    }

    /// Writes the last block and an empty stored block, so that the output ends on a byte
    /// boundary with no final block: the next band's blocks can follow it.
    void flush() {
        writeBlock();
        putBits(0, 3);  // not final, stored
        alignToByte();
        reserve(4);
        const uchar empty[4] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(_bytes.data() + _size, empty, 4);
        _size += 4;
    }

private:
    static constexpr int kMinMatch = 3;
    static constexpr int kMaxMatch = 258;
    static constexpr int kEndOfBlock = 256;
    static constexpr int kLengthSymbols = 286;
    static constexpr int kMaxBits = 15;
    static constexpr int kMaxCodeLengthBits = 7;
    static constexpr size_t kBlockSymbols = size_t(1) << 15;
    /// A match's entry among the symbols: its length above this bit.
    static constexpr quint16 kMatchFlag = 0x8000;

    struct Length {
        quint16 symbol;
        quint8 extraBits;
        quint16 extra;
    };

    static const std::array<Length, kMaxMatch + 1>& lengths() {
        static const std::array<Length, kMaxMatch + 1> table = [] {
            static constexpr std::array<int, 29> base{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
            static constexpr std::array<int, 29> extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
            std::array<Length, kMaxMatch + 1> t{};
            for (int code = 0; code < 29; ++code) {
                const int last = code + 1 < 29 ? base[code + 1] - 1 : 258;
                for (int len = base[code]; len <= last && len <= kMaxMatch; ++len) {
                    t[len] = Length{quint16(257 + code), quint8(extra[code]), quint16(len - base[code])};
                }
            }
            // 258 has a code of its own (285), not 227's with extra bits.
            t[258] = Length{285, 0, 0};
            return t;
        }();
        return table;
    }

    /// Room for `more` bytes past those written.
    void reserve(size_t more) {
        if (_bytes.size() < _size + more) {
            _bytes.resize(std::max(_size + more, 2 * _bytes.size()));
        }
    }

    void putBits(quint64 bits, int count) {
        _bits |= bits << _bitCount;
        _bitCount += count;
        if (_bitCount >= 32) {
            uchar* at = _bytes.data() + _size;
            at[0] = uchar(_bits);
            at[1] = uchar(_bits >> 8);
            at[2] = uchar(_bits >> 16);
            at[3] = uchar(_bits >> 24);
            _size += 4;
            _bits >>= 32;
            _bitCount -= 32;
        }
    }

    void alignToByte() {
        reserve(8);
        while (_bitCount > 0) {
            _bytes[_size++] = uchar(_bits);
            _bits >>= 8;
            _bitCount = std::max(0, _bitCount - 8);
        }
        _bits = 0;
    }

    /// Code lengths of at most `limit` bits for `frequencies` (every used symbol gets one; at
    /// least two are used, so the code is complete, as the inflater requires).
    static void codeLengths(std::vector<quint32>& frequencies, int limit, std::vector<quint8>& lengthsOut) {
        const size_t n = frequencies.size();
        lengthsOut.assign(n, 0);
        int used = 0;
        for (quint32 f : frequencies) {
            used += f > 0 ? 1 : 0;
        }
        // A code of one symbol is incomplete: give a second symbol a count.
        for (size_t s = 0; used < 2 && s < n; ++s) {
            if (frequencies[s] == 0) {
                frequencies[s] = 1;
                ++used;
            }
        }
        std::vector<std::pair<quint32, int>> sorted;  // (count, symbol), least first
        sorted.reserve(size_t(used));
        for (size_t s = 0; s < n; ++s) {
            if (frequencies[s] > 0) {
                sorted.emplace_back(frequencies[s], int(s));
            }
        }
        std::sort(sorted.begin(), sorted.end());
        // Huffman's tree by two queues over the sorted leaves; each node keeps its parent.
        const int leaves = int(sorted.size());
        std::vector<quint64> weight(size_t(2 * leaves), 0);
        std::vector<int> parent(size_t(2 * leaves), -1);
        for (int i = 0; i < leaves; ++i) {
            weight[size_t(i)] = sorted[size_t(i)].first;
        }
        int nextLeaf = 0;
        int nextNode = leaves;
        int made = leaves;
        const auto takeLeast = [&] {
            if (nextLeaf < leaves &&
                (nextNode >= made || weight[size_t(nextLeaf)] <= weight[size_t(nextNode)])) {
                return nextLeaf++;
            }
            return nextNode++;
        };
        for (int k = 0; k < leaves - 1; ++k) {
            const int a = takeLeast();
            const int b = takeLeast();
            weight[size_t(made)] = weight[size_t(a)] + weight[size_t(b)];
            parent[size_t(a)] = made;
            parent[size_t(b)] = made;
            ++made;
        }
        // Depths: the root is the last node made.
        std::vector<int> depth(size_t(made), 0);
        for (int node = made - 2; node >= 0; --node) {
            depth[size_t(node)] = depth[size_t(parent[size_t(node)])] + 1;
        }
        // How many leaves at each length, the longest folded into the limit, then lengths
        // given back until the code is complete again (Kraft's sum exactly one).
        std::array<int, 64> count{};
        for (int i = 0; i < leaves; ++i) {
            ++count[size_t(std::min(depth[size_t(i)], 63))];
        }
        for (int l = limit + 1; l < 64; ++l) {
            count[size_t(limit)] += count[size_t(l)];
            count[size_t(l)] = 0;
        }
        quint64 total = 0;
        for (int l = 1; l <= limit; ++l) {
            total += quint64(count[size_t(l)]) << (limit - l);
        }
        while (total > (quint64(1) << limit)) {
            --count[size_t(limit)];
            for (int l = limit - 1; l > 0; --l) {
                if (count[size_t(l)] > 0) {
                    --count[size_t(l)];
                    count[size_t(l + 1)] += 2;
                    break;
                }
            }
            --total;
        }
        // The most frequent symbols (the end of the sorted list) get the shortest codes.
        int at = leaves;
        for (int l = 1; l <= limit; ++l) {
            for (int k = 0; k < count[size_t(l)]; ++k) {
                lengthsOut[size_t(sorted[size_t(--at)].second)] = quint8(l);
            }
        }
    }

    /// Canonical codes for `lengths`, bit-reversed for writing the least significant bit first.
    static void canonicalCodes(const std::vector<quint8>& lengths, std::vector<quint16>& codes) {
        std::array<int, kMaxBits + 2> count{};
        for (quint8 l : lengths) {
            ++count[l];
        }
        count[0] = 0;
        std::array<int, kMaxBits + 2> next{};
        int code = 0;
        for (int bits = 1; bits <= kMaxBits; ++bits) {
            code = (code + count[size_t(bits - 1)]) << 1;
            next[size_t(bits)] = code;
        }
        codes.assign(lengths.size(), 0);
        for (size_t s = 0; s < lengths.size(); ++s) {
            const int l = lengths[s];
            if (l == 0) {
                continue;
            }
            int c = next[size_t(l)]++;
            int reversed = 0;
            for (int k = 0; k < l; ++k) {
                reversed = (reversed << 1) | (c & 1);
                c >>= 1;
            }
            codes[s] = quint16(reversed);
        }
    }

    void writeBlock() {
        if (_count == 0) {
            return;
        }
        _frequencies[kEndOfBlock] = 1;
        codeLengths(_frequencies, kMaxBits, _litLengths);
        // Every match is at distance 1: two distance codes of one bit, a complete code.
        const std::vector<quint8> distLengths{1, 1};
        int hlit = kLengthSymbols;
        while (hlit > 257 && _litLengths[size_t(hlit - 1)] == 0) {
            --hlit;
        }
        // The code lengths of both codes in one sequence, its runs written as repeats.
        std::vector<quint8> all(_litLengths.begin(), _litLengths.begin() + hlit);
        all.insert(all.end(), distLengths.begin(), distLengths.end());
        struct Run {
            quint8 symbol;
            quint8 extra;
        };
        std::vector<Run> runs;
        std::vector<quint32> clFrequencies(19, 0);
        for (size_t i = 0; i < all.size();) {
            const quint8 l = all[i];
            size_t run = 1;
            while (i + run < all.size() && all[i + run] == l) {
                ++run;
            }
            size_t left = run;
            if (l == 0) {
                while (left >= 11) {
                    const size_t r = std::min<size_t>(left, 138);
                    runs.push_back({18, quint8(r - 11)});
                    left -= r;
                }
                if (left >= 3) {
                    runs.push_back({17, quint8(left - 3)});
                    left = 0;
                }
            } else {
                runs.push_back({l, 0});
                --left;
                while (left >= 3) {
                    const size_t r = std::min<size_t>(left, 6);
                    runs.push_back({16, quint8(r - 3)});
                    left -= r;
                }
            }
            for (; left > 0; --left) {
                runs.push_back({l, 0});
            }
            i += run;
        }
        for (const Run& r : runs) {
            ++clFrequencies[r.symbol];
        }
        std::vector<quint8> clLengths;
        codeLengths(clFrequencies, kMaxCodeLengthBits, clLengths);
        std::vector<quint16> clCodes;
        canonicalCodes(clLengths, clCodes);
        static constexpr std::array<int, 19> order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
        int hclen = 19;
        while (hclen > 4 && clLengths[size_t(order[size_t(hclen - 1)])] == 0) {
            --hclen;
        }
        canonicalCodes(_litLengths, _litCodes);
        // The symbols' bits, at most 15 + 5 (a length) + 1 (its distance) each, and the header.
        reserve(_count * 21 / 8 + 512);
        putBits(0b100, 3);  // not final, dynamic codes
        putBits(quint64(hlit - 257), 5);
        putBits(quint64(distLengths.size() - 1), 5);
        putBits(quint64(hclen - 4), 4);
        for (int k = 0; k < hclen; ++k) {
            putBits(clLengths[size_t(order[size_t(k)])], 3);
        }
        for (const Run& r : runs) {
            putBits(clCodes[r.symbol], clLengths[r.symbol]);
            if (r.symbol == 16) {
                putBits(r.extra, 2);
            } else if (r.symbol == 17) {
                putBits(r.extra, 3);
            } else if (r.symbol == 18) {
                putBits(r.extra, 7);
            }
        }
        // The symbols' loop keeps the bit buffer in locals (see add()).
        const auto& table = lengths();
        const quint16* codes = _litCodes.data();
        const quint8* bits = _litLengths.data();
        uchar* at = _bytes.data() + _size;
        quint64 buffer = _bits;
        int filled = _bitCount;
        for (size_t k = 0; k < _count; ++k) {
            const quint16 s = _symbols[k];
            if (s & kMatchFlag) {
                const Length& len = table[s & ~kMatchFlag];
                // The length's code and extra bits, then distance 1's code (a zero bit).
                buffer |= (quint64(codes[len.symbol]) | (quint64(len.extra) << bits[len.symbol])) << filled;
                filled += bits[len.symbol] + len.extraBits + 1;
            } else {
                buffer |= quint64(codes[s]) << filled;
                filled += bits[s];
            }
            if (filled >= 32) {
                at[0] = uchar(buffer);
                at[1] = uchar(buffer >> 8);
                at[2] = uchar(buffer >> 16);
                at[3] = uchar(buffer >> 24);
                at += 4;
                buffer >>= 32;
                filled -= 32;
            }
        }
        _size = size_t(at - _bytes.data());
        _bits = buffer;
        _bitCount = filled;
        putBits(_litCodes[kEndOfBlock], _litLengths[kEndOfBlock]);
        _count = 0;
        std::fill(_frequencies.begin(), _frequencies.end(), 0);
    }

    std::vector<uchar> _bytes;
    size_t _size = 0;
    quint64 _bits = 0;
    int _bitCount = 0;
    std::vector<quint16> _symbols;
    size_t _count = 0;
    std::vector<quint32> _frequencies = std::vector<quint32>(kLengthSymbols, 0);
    std::vector<quint8> _litLengths;
    std::vector<quint16> _litCodes;
};

using DeflatedBand = SharePicturePng::DeflatedBand;

/// `rows` filtered (against `prior`, the row above it, none for the picture's first) and
/// deflated, ending on a byte boundary without a final block so that the next band's blocks
/// follow it in one stream.
DeflatedBand deflateBand(const QImage& rows, const QImage& prior, bool first) {
    DeflatedBand band;
    const int length = rows.width() * kBytesPerPixel;
    const int rowBytes = length + 1;
    std::vector<uchar> above(static_cast<size_t>(length), 0);
    std::vector<uchar> row(static_cast<size_t>(length));
    std::vector<uchar> filtered(static_cast<size_t>(rowBytes));
    filtered[0] = kPaethFilter;
    if (!prior.isNull()) {
        rgbRow(prior, prior.height() - 1, above.data());
    }
    band.length = quint64(rows.height()) * quint64(rowBytes);
    RunLengthDeflater deflater;
    for (int y = 0; y < rows.height(); ++y) {
        rgbRow(rows, y, row.data());
        filterPaeth(row.data(), above.data(), length, filtered.data() + 1);
        band.adler = quint32(adler32(band.adler, filtered.data(), uInt(rowBytes)));
        deflater.add(filtered.data(), size_t(rowBytes));
        std::swap(row, above);
    }
    deflater.flush();
    // Length and type, the zlib header on the picture's first band, the blocks, the CRC.
    const int header = first ? 2 : 0;
    const size_t data = size_t(header) + deflater.size();
    if (data > size_t(std::numeric_limits<qint32>::max())) {
        return band;
    }
    band.chunk.resize(qsizetype(8 + data + 4));
    auto* out = reinterpret_cast<uchar*>(band.chunk.data());
    putBigEndian(out, quint32(data));
    std::memcpy(out + 4, "IDAT", 4);
    if (first) {
        const std::array<uchar, 2> h = zlibHeader(SharePicturePng::kDeflateLevel);
        out[8] = h[0];
        out[9] = h[1];
    }
    std::memcpy(out + 8 + header, deflater.data(), deflater.size());
    putBigEndian(out + 8 + data, quint32(crc32(0L, out + 4, uInt(4 + data))));
    band.ok = true;
    return band;
}

/// The rows [first, end) of `image` as a picture of their own, without a copy (valid while
/// `image` is).
QImage rowsOf(const QImage& image, int first, int end) {
    return QImage(image.constScanLine(first), image.width(), end - first, image.bytesPerLine(),
                  image.format());
}

/// The whole file: its header and size, the bands' chunks in order, the stream's end.
QByteArray assemble(int width, int height, QPoint dotsPerMeter, const QList<DeflatedBand>& bands) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr(13, '\0');
    auto* h = reinterpret_cast<uchar*>(ihdr.data());
    putBigEndian(h, quint32(width));
    putBigEndian(h + 4, quint32(height));
    h[8] = 8;  // bits per sample
    h[9] = 2;  // RGB
    appendChunk(png, "IHDR", ihdr);
    if (dotsPerMeter.x() > 0 && dotsPerMeter.y() > 0) {
        QByteArray phys(9, '\0');
        auto* p = reinterpret_cast<uchar*>(phys.data());
        putBigEndian(p, quint32(dotsPerMeter.x()));
        putBigEndian(p + 4, quint32(dotsPerMeter.y()));
        p[8] = 1;  // per metre
        appendChunk(png, "pHYs", phys);
    }
    uLong adler = 1;
    qsizetype total = png.size() + 12 + 6 + 12;
    for (const DeflatedBand& band : bands) {
        if (!band.ok) {
            return {};
        }
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        total += band.chunk.size();
    }
    png.reserve(total);
    for (const DeflatedBand& band : bands) {
        png.append(band.chunk);
    }
    // An empty final block (fixed codes) closes the stream, then its checksum, known only now.
    QByteArray end(6, '\0');
    auto* e = reinterpret_cast<uchar*>(end.data());
    e[0] = 0x03;
    e[1] = 0x00;
    putBigEndian(e + 2, quint32(adler));
    appendChunk(png, "IDAT", end);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

/// The pool the streamed bands are deflated on: one thread fewer than the cores, so that the
/// UI thread drawing the next band keeps a core of its own. Never deleted: it lives as long as
/// the process, and nothing waits on its idle threads at exit.
QThreadPool* bandPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return pool;
}

QImage opaqueRows(const QImage& picture) {
    return picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
               ? picture
               : picture.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int SharePicturePng::bandsFor(int height) {
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    return std::clamp(height / kMinBandRows, 1, threads);
}

QByteArray SharePicturePng::encode(const QImage& picture) {
    if (picture.isNull()) {
        return {};
    }
    const QImage image = opaqueRows(picture);
    const int height = image.height();
    const int count = bandsFor(height);
    QList<int> firsts;
    for (int i = 0; i <= count; ++i) {
        firsts.append(int(qint64(height) * i / count));
    }
    QList<int> bands(count);
    std::iota(bands.begin(), bands.end(), 0);
    // The calling thread deflates bands too, so a caller on a pool thread waits for no one.
    const QList<DeflatedBand> deflated = QtConcurrent::blockingMapped(bands, [&image, &firsts](int i) {
        const int first = firsts[i];
        return deflateBand(rowsOf(image, first, firsts[i + 1]),
                           first > 0 ? rowsOf(image, first - 1, first) : QImage(), first == 0);
    });
    return assemble(image.width(), height, QPoint(image.dotsPerMeterX(), image.dotsPerMeterY()), deflated);
}

SharePicturePng::Stream::Stream() = default;

SharePicturePng::Stream::~Stream() = default;

void SharePicturePng::Stream::add(const QImage& band, std::shared_ptr<const void> owner) {
    if (band.isNull() || (_height > 0 && band.width() != _width)) {
        _failed = true;
        return;
    }
    const QImage rows = opaqueRows(band);
    if (_height == 0) {
        _width = rows.width();
        _dotsPerMeter = QPoint(rows.dotsPerMeterX(), rows.dotsPerMeterY());
    }
    _bands.append(QtConcurrent::run(
        bandPool(), [rows, prior = _previous, first = _height == 0, owner, priorOwner = _previousOwner] {
            return deflateBand(rows, prior, first);
        }));
    _height += rows.height();
    _previous = rows;
    _previousOwner = std::move(owner);
}

QCoro::Task<QByteArray> SharePicturePng::Stream::finish() {
    QList<DeflatedBand> deflated;
    // Awaited here, not on a worker: a worker waiting for the others could hold the pool.
    for (QFuture<DeflatedBand>& band : _bands) {
        deflated.append(co_await band);
    }
    _bands.clear();
    _previous = QImage();
    _previousOwner.reset();
    if (_failed || deflated.isEmpty()) {
        co_return QByteArray();
    }
    QFuture<QByteArray> joining = QtConcurrent::run(
        [width = _width, height = _height, dots = _dotsPerMeter, deflated = std::move(deflated)] {
            return assemble(width, height, dots, deflated);
        });
    co_return co_await joining;
}

}  // namespace vorlen::sharing
