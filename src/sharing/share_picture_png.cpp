#include "sharing/share_picture_png.h"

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

using DeflatedBand = SharePicturePng::DeflatedBand;

/// `rows` filtered (against `prior`, the row above it, none for the picture's first) and
/// deflated, ending on a byte boundary without a final block so that the next band's blocks
/// follow it in one stream.
DeflatedBand deflateBand(const QImage& rows, const QImage& prior, bool first, int level) {
    DeflatedBand band;
    const int length = rows.width() * kBytesPerPixel;
    const int rowBytes = length + 1;
    std::vector<uchar> above(static_cast<size_t>(length), 0);
    std::vector<uchar> row(static_cast<size_t>(length));
    std::array<std::vector<uchar>, 5> candidates;
    for (auto& c : candidates) {
        c.resize(size_t(rowBytes));
    }
    if (!prior.isNull()) {
        rgbRow(prior, prior.height() - 1, above.data());
    }
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return band;
    }
    const int header = first ? 2 : 0;
    band.length = quint64(rows.height()) * quint64(rowBytes);
    // Length and type, the zlib header, the deflated rows with the flush's few bytes, the CRC.
    band.chunk.resize(qsizetype(8 + header + deflateBound(&z, uLong(band.length)) + 16 + 4));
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
    for (int y = 0; y < rows.height() && ok; ++y) {
        rgbRow(rows, y, row.data());
        const uchar* filtered = filterRow(row.data(), above.data(), length, candidates);
        band.adler = quint32(adler32(band.adler, filtered, uInt(rowBytes)));
        z.next_in = const_cast<Bytef*>(filtered);
        z.avail_in = uInt(rowBytes);
        const int status = deflate(&z, y + 1 < rows.height() ? Z_NO_FLUSH : Z_SYNC_FLUSH);
        // Room left over means the flush is complete (the bound leaves room to spare).
        ok = z.avail_in == 0 && z.avail_out > 0 && status == Z_OK;
        std::swap(row, above);
    }
    const auto data = qsizetype(header) + qsizetype(z.total_out);
    deflateEnd(&z);
    if (!ok) {
        return band;
    }
    putBigEndian(out, quint32(data));
    const uLong crc = crc32(0L, out + 4, uInt(4 + data));
    putBigEndian(out + 8 + data, quint32(crc));
    band.chunk.truncate(8 + data + 4);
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

QByteArray SharePicturePng::encode(const QImage& picture, int level) {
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
    const QList<DeflatedBand> deflated = QtConcurrent::blockingMapped(bands, [&image, &firsts, level](int i) {
        const int first = firsts[i];
        return deflateBand(rowsOf(image, first, firsts[i + 1]),
                           first > 0 ? rowsOf(image, first - 1, first) : QImage(), first == 0, level);
    });
    return assemble(image.width(), height, QPoint(image.dotsPerMeterX(), image.dotsPerMeterY()), deflated);
}

SharePicturePng::Stream::Stream(int level) : _level(level) {}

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
    _bands.append(
        QtConcurrent::run([rows, prior = _previous, first = _height == 0, level = _level, owner,
                           priorOwner = _previousOwner] { return deflateBand(rows, prior, first, level); }));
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
