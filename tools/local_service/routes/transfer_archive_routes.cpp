// Archives the export step downloads: a good one, a corrupt one, ones whose entries try to leave
// the target folder, bombs and oddly named entries, and large ones for measurements. "/archives/<name>"
// answers with a length, "/archives-nolength/<name>" without one (the body ends with the connection).
#include <QHttpServerResponder>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>

#include <array>

#include "local_service/local_service.h"

namespace vorlen::local {
namespace {

const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint32 crc32Of(const QByteArray& data) {
    const auto& table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void le16(QByteArray& out, quint16 v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void le32(QByteArray& out, quint32 v) {
    le16(out, static_cast<quint16>(v & 0xFFFF));
    le16(out, static_cast<quint16>(v >> 16));
}

struct Entry {
    QByteArray name;
    QByteArray data;  // the bytes as stored (deflated when `method` is 8)
    bool symlink = false;
    quint16 method = 0;
    std::optional<quint32> declaredSize;  // the uncompressed size written in the headers
    std::optional<quint32> crc;           // the CRC of the uncompressed bytes
};

// LSB-first bit packing as deflate wants it; Huffman codes go in most significant bit first.
class BitWriter {
public:
    void bits(quint32 value, int count) {
        for (int i = 0; i < count; ++i) {
            bit((value >> i) & 1);
        }
    }
    void code(quint32 value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bit((value >> i) & 1);
        }
    }
    QByteArray finish() {
        if (_used > 0) {
            _out.append(static_cast<char>(_byte));
        }
        return _out;
    }

private:
    void bit(quint32 b) {
        _byte |= static_cast<quint8>(b << _used);
        if (++_used == 8) {
            _out.append(static_cast<char>(_byte));
            _byte = 0;
            _used = 0;
        }
    }
    QByteArray _out;
    quint8 _byte = 0;
    int _used = 0;
};

// A deflate stream of `count` zero bytes: one literal, then back-references of 258 bytes (13
// bits each), so a small stream inflates to a large output.
QByteArray deflatedZeros(qint64 count) {
    BitWriter w;
    w.bits(1, 1);  // final block
    w.bits(1, 2);  // fixed Huffman codes
    qint64 made = 0;
    if (count > 0) {
        w.code(0x30, 8);  // literal 0
        made = 1;
    }
    while (count - made >= 258) {
        w.code(0xC5, 8);  // length 258
        w.code(0, 5);     // distance 1
        made += 258;
    }
    while (made < count) {
        w.code(0x30, 8);
        ++made;
    }
    w.code(0, 7);  // end of block
    return w.finish();
}

quint32 crc32OfZeros(qint64 count) {
    const auto& table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (qint64 i = 0; i < count; ++i) {
        c = table[c & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void le64(QByteArray& out, quint64 v) {
    le32(out, static_cast<quint32>(v & 0xFFFFFFFFu));
    le32(out, static_cast<quint32>(v >> 32));
}

// A zip of the entries; a symlink entry carries Unix mode 0120777. Past 65,535 entries the end
// records take their 64-bit form.
QByteArray storedZip(const QList<Entry>& entries) {
    QByteArray out;
    QByteArray central;
    for (const Entry& e : entries) {
        const quint32 offset = static_cast<quint32>(out.size());
        const quint32 crc = e.crc.value_or(crc32Of(e.data));
        const quint32 size = e.declaredSize.value_or(static_cast<quint32>(e.data.size()));
        le32(out, 0x04034b50);
        le16(out, 20);
        le16(out, 0);
        le16(out, e.method);
        le16(out, 0);
        le16(out, 0);
        le32(out, crc);
        le32(out, static_cast<quint32>(e.data.size()));
        le32(out, size);
        le16(out, static_cast<quint16>(e.name.size()));
        le16(out, 0);
        out += e.name + e.data;
        le32(central, 0x02014b50);
        le16(central, (3 << 8) | 20);  // made by Unix
        le16(central, 20);
        le16(central, 0);
        le16(central, e.method);
        le16(central, 0);
        le16(central, 0);
        le32(central, crc);
        le32(central, static_cast<quint32>(e.data.size()));
        le32(central, size);
        le16(central, static_cast<quint16>(e.name.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        const quint32 mode = e.symlink ? 0120777u : (e.name.endsWith('/') ? 040755u : 0100644u);
        le32(central, mode << 16);
        le32(central, offset);
        central += e.name;
    }
    const quint32 centralOffset = static_cast<quint32>(out.size());
    out += central;
    const bool wide = entries.size() > 0xFFFF;
    if (wide) {
        const quint64 recordOffset = static_cast<quint64>(out.size());
        le32(out, 0x06064b50);
        le64(out, 44);
        le16(out, 45);
        le16(out, 45);
        le32(out, 0);
        le32(out, 0);
        le64(out, static_cast<quint64>(entries.size()));
        le64(out, static_cast<quint64>(entries.size()));
        le64(out, static_cast<quint64>(central.size()));
        le64(out, centralOffset);
        le32(out, 0x07064b50);
        le32(out, 0);
        le64(out, recordOffset);
        le32(out, 1);
    }
    const quint16 shownCount = wide ? 0xFFFF : static_cast<quint16>(entries.size());
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, shownCount);
    le16(out, shownCount);
    le32(out, static_cast<quint32>(central.size()));
    le32(out, centralOffset);
    le16(out, 0);
    return out;
}

std::optional<QByteArray> archive(const QString& name) {
    if (name == QLatin1String("good.zip")) {
        return storedZip({{"notes/", {}},
                          {"notes/a.md", "# 第一篇\n"},
                          {"notes/b.md", QByteArray(20000, 'b')},
                          {"readme.txt", "export"}});
    }
    if (name == QLatin1String("corrupt.zip")) {
        QByteArray z = storedZip({{"a.txt", "hello"}});
        return z.left(z.size() / 2) + QByteArray(40, '\x7f');
    }
    if (name == QLatin1String("bad-crc.zip")) {
        // The first entry is whole; the second's bytes do not match its CRC.
        return storedZip(
            {{"keep.txt", "from the archive"}, {"second.txt", "damaged", false, 0, std::nullopt, 1u}});
    }
    if (name == QLatin1String("evil.zip")) {
        return storedZip({{"ok.txt", "fine"}, {"../evil.txt", "escaped"}});
    }
    if (name == QLatin1String("absolute.zip")) {
        return storedZip({{"ok.txt", "fine"}, {"/tmp/vorlen-absolute.txt", "escaped"}});
    }
    if (name == QLatin1String("drive.zip")) {
        return storedZip({{"C:/evil.txt", "escaped"}});
    }
    if (name == QLatin1String("symlink.zip")) {
        return storedZip({{"link", "/etc/passwd", true}, {"ok.txt", "fine"}});
    }
    // Size and count bombs. "declared-bomb" declares 3 GiB in a few bytes; "actual-bomb-<MiB>"
    // declares 1,000 bytes and inflates to that many MiB; "many-<n>" holds n empty entries.
    static const QRegularExpression sized(QStringLiteral("^(big|actual-bomb|many)-(\\d+)\\.zip$"));
    const auto m = sized.match(name);
    if (name == QLatin1String("declared-bomb.zip")) {
        return storedZip(
            {{"ok.txt", "fine"}, {"bomb.bin", deflatedZeros(0), false, 8, 0xC0000000u, crc32OfZeros(0)}});
    }
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const qint64 n = m.captured(2).toLongLong();
    if (m.captured(1) == QLatin1String("big")) {
        QByteArray bytes(n * 1024 * 1024, '\0');
        for (qint64 i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        }
        return storedZip({{"export/big.bin", bytes}});
    }
    if (m.captured(1) == QLatin1String("actual-bomb")) {
        const qint64 size = n * 1024 * 1024;
        return storedZip(
            {{"ok.txt", "fine"}, {"bomb.bin", deflatedZeros(size), false, 8, 1000u, crc32OfZeros(size)}});
    }
    QList<Entry> entries;
    entries.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        entries.append({"e" + QByteArray::number(i), QByteArray()});
    }
    return storedZip(entries);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/archives/{name}", [](const Request& r) {
        const auto body = archive(r.params.value(QStringLiteral("name")));
        return body ? Reply::raw(200, *body, "application/zip") : Reply::raw(404, "missing");
    });
    // An archive of "ok.txt" and one entry named by the query's "entry" (percent-encoded).
    s.route("GET", "/archives-named", [](const Request& r) {
        const QByteArray entry = QByteArray::fromPercentEncoding(r.rawQuery.section('=', 1).toLatin1());
        return Reply::raw(200, storedZip({{"ok.txt", "fine"}, {entry, "named"}}), "application/zip");
    });
    s.streamRoute("GET", "/archives-nolength/{name}", [](const Request& r, Responder responder) {
        const auto body = archive(r.params.value(QStringLiteral("name")));
        responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder->writeHeader("Content-Type", "application/zip");
        responder->writeHeader("Connection", "close");
        QPointer<QTcpSocket> socket = responder->socket();
        responder->writeBody(body.value_or(QByteArray()));
        if (socket) {
            socket->disconnectFromHost();
        }
    });
});

}  // namespace
}  // namespace vorlen::local
