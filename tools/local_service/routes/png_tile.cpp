// Small one-colour PNG pictures for the routes that serve images.
#include "local_service/routes/png_tile.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <array>

namespace vorlen::local {
namespace {

// Computes the checksum that ends each PNG chunk, one table lookup a byte. The table is built
// once, on the first call. The register starts with all bits set and is inverted at the end, so
// empty data gives 0.
quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its integers with the highest byte first: 300 becomes 00 00 01 2C.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// The length counts the data alone, while the checksum covers type and data. `type` must have four
// characters.
QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

}  // namespace

QByteArray solidPng(int size, quint32 rgb) {
    QByteArray ihdr = be32(quint32(size)) + be32(quint32(size));
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));  // 8-bit RGB
    QByteArray raw;
    // Each row is one filter byte plus three bytes a pixel, so a size of 2 gives 2 * (1 + 6) = 14
    // bytes before compression.
    for (int y = 0; y < size; ++y) {
        raw.append(char(0));  // no filter
        for (int x = 0; x < size; ++x) {
            raw.append(char((rgb >> 16) & 0xFF)).append(char((rgb >> 8) & 0xFF)).append(char(rgb & 0xFF));
        }
    }
    const QByteArray zlib = qCompress(raw).mid(4);  // qCompress prefixes the length
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) +
           chunk("IEND", QByteArray());
}

quint32 colourOfName(const QString& name) {
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // The casts to quint8 matter where char is signed: a byte of 0x80 or more would otherwise
    // extend its sign over the other two colours.
    return (quint32(quint8(digest[0])) << 16) | (quint32(quint8(digest[1])) << 8) |
           quint32(quint8(digest[2]));
}

}  // namespace vorlen::local
