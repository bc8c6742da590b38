#include "sharing/share_picture_png.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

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

/// A filtered byte's weight in the choice: its distance from zero, read as signed.
inline quint32 weight(uchar v) {
    return v < 128 ? v : 256u - v;
}

/// The five filters, each in a loop of its own so that the compiler can widen it; each gives its
/// row's weight.
quint32 filterNone(const uchar* row, const uchar*, int n, uchar* out) {
    quint32 sum = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = row[i];
        sum += weight(out[i]);
    }
    return sum;
}

quint32 filterSub(const uchar* row, const uchar*, int n, uchar* out) {
    quint32 sum = 0;
    for (int i = 0; i < kBytesPerPixel && i < n; ++i) {
        out[i] = row[i];
        sum += weight(out[i]);
    }
    for (int i = kBytesPerPixel; i < n; ++i) {
        out[i] = uchar(row[i] - row[i - kBytesPerPixel]);
        sum += weight(out[i]);
    }
    return sum;
}

quint32 filterUp(const uchar* row, const uchar* prior, int n, uchar* out) {
    quint32 sum = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = uchar(row[i] - prior[i]);
        sum += weight(out[i]);
    }
    return sum;
}

quint32 filterAverage(const uchar* row, const uchar* prior, int n, uchar* out) {
    quint32 sum = 0;
    for (int i = 0; i < kBytesPerPixel && i < n; ++i) {
        out[i] = uchar(row[i] - (prior[i] >> 1));
        sum += weight(out[i]);
    }
    for (int i = kBytesPerPixel; i < n; ++i) {
        out[i] = uchar(row[i] - ((row[i - kBytesPerPixel] + prior[i]) >> 1));
        sum += weight(out[i]);
    }
    return sum;
}

quint32 filterPaeth(const uchar* row, const uchar* prior, int n, uchar* out) {
    quint32 sum = 0;
    for (int i = 0; i < kBytesPerPixel && i < n; ++i) {
        out[i] = uchar(row[i] - prior[i]);
        sum += weight(out[i]);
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
        sum += weight(out[i]);
    }
    return sum;
}

/// The filtered row (its filter byte first) that deflates best by the usual measure: the least
/// weight over the five filters.
const uchar* filterRow(const uchar* row, const uchar* prior, int length,
                       std::array<std::vector<uchar>, 5>& candidates) {
    using Filter = quint32 (*)(const uchar*, const uchar*, int, uchar*);
    static constexpr std::array<Filter, 5> filters{filterNone, filterSub, filterUp, filterAverage,
                                                   filterPaeth};
    size_t best = 0;
    quint32 least = std::numeric_limits<quint32>::max();
    for (size_t f = 0; f < filters.size(); ++f) {
        candidates[f][0] = uchar(f);
        const quint32 cost = filters[f](row, prior, length, candidates[f].data() + 1);
        if (cost < least) {
            least = cost;
            best = f;
        }
    }
    return candidates[best].data();
}

struct Band {
    int first = 0;
    int end = 0;
    bool last = false;
    /// The band's IDAT chunk, whole (the first band's carries the zlib header).
    QByteArray chunk;
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

void encodeBand(const QImage& image, int level, Band& band) {
    const int length = image.width() * kBytesPerPixel;
    const int rowBytes = length + 1;
    std::vector<uchar> prior(static_cast<size_t>(length), 0);
    std::vector<uchar> row(static_cast<size_t>(length));
    std::array<std::vector<uchar>, 5> candidates;
    for (auto& c : candidates) {
        c.resize(size_t(rowBytes));
    }
    if (band.first > 0) {
        rgbRow(image, band.first - 1, prior.data());
    }
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return;
    }
    const int header = band.first == 0 ? 2 : 0;
    const uLong raw = uLong(band.end - band.first) * uLong(rowBytes);
    // Length and type, the zlib header, the deflated rows with a flush's few bytes, the CRC.
    band.chunk.resize(qsizetype(8 + header + deflateBound(&z, raw) + 16 + 4));
    auto* out = reinterpret_cast<uchar*>(band.chunk.data());
    std::memcpy(out + 4, "IDAT", 4);
    if (header) {
        const std::array<uchar, 2> h = zlibHeader(level);
        out[8] = h[0];
        out[9] = h[1];
    }
    z.next_out = out + 8 + header;
    z.avail_out = uInt(band.chunk.size() - 8 - header - 4);
    bool ok = true;
    for (int y = band.first; y < band.end && ok; ++y) {
        rgbRow(image, y, row.data());
        const uchar* filtered = filterRow(row.data(), prior.data(), length, candidates);
        band.adler = adler32(band.adler, filtered, uInt(rowBytes));
        z.next_in = const_cast<Bytef*>(filtered);
        z.avail_in = uInt(rowBytes);
        // The last band ends the stream; the others end on a byte boundary without a final block,
        // so that the next band's blocks follow them in one stream.
        const int flush = y + 1 < band.end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
        const int status = deflate(&z, flush);
        // Room left over means the flush is complete (the bound leaves room to spare).
        ok = z.avail_in == 0 && z.avail_out > 0 &&
             (flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK);
        std::swap(row, prior);
    }
    band.length = uLong(band.end - band.first) * uLong(rowBytes);
    const auto data = qsizetype(header) + qsizetype(z.total_out);
    deflateEnd(&z);
    if (!ok) {
        return;
    }
    putBigEndian(out, quint32(data));
    const uLong crc = crc32(0L, out + 4, uInt(4 + data));
    putBigEndian(out + 8 + data, quint32(crc));
    band.chunk.truncate(8 + data + 4);
    band.ok = true;
}

}  // namespace

int SharePicturePng::bandsFor(int height) {
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    return std::clamp(height / kMinBandRows, 1, threads);
}

QByteArray SharePicturePng::encode(const QImage& picture, int level) {
    if (picture.isNull()) {
        return {};
    }
    const QImage image = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    const int height = image.height();
    const int count = bandsFor(height);
    QList<Band> bands(count);
    for (int i = 0; i < count; ++i) {
        bands[i].first = int(qint64(height) * i / count);
        bands[i].end = int(qint64(height) * (i + 1) / count);
        bands[i].last = i + 1 == count;
    }
    // The calling thread deflates bands too, so a caller on a pool thread waits for no one.
    QtConcurrent::blockingMap(bands, [&image, level](Band& band) { encodeBand(image, level, band); });

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr(13, '\0');
    auto* h = reinterpret_cast<uchar*>(ihdr.data());
    putBigEndian(h, quint32(image.width()));
    putBigEndian(h + 4, quint32(height));
    h[8] = 8;  // bits per sample
    h[9] = 2;  // RGB
    appendChunk(png, "IHDR", ihdr);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys(9, '\0');
        auto* p = reinterpret_cast<uchar*>(phys.data());
        putBigEndian(p, quint32(image.dotsPerMeterX()));
        putBigEndian(p + 4, quint32(image.dotsPerMeterY()));
        p[8] = 1;  // per metre
        appendChunk(png, "pHYs", phys);
    }
    uLong adler = 1;
    qsizetype total = png.size() + 12 + 4 + 12;
    for (const Band& band : bands) {
        if (!band.ok) {
            return {};
        }
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        total += band.chunk.size();
    }
    png.reserve(total);
    for (const Band& band : bands) {
        png.append(band.chunk);
    }
    // The stream's checksum, known once every band is done, in a chunk of its own.
    QByteArray check(4, '\0');
    putBigEndian(reinterpret_cast<uchar*>(check.data()), quint32(adler));
    appendChunk(png, "IDAT", check);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

}  // namespace vorlen::sharing
