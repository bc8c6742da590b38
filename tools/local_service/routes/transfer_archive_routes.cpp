// Archives the export step downloads: a good one, a corrupt one, and ones whose entries try to
// leave the target folder. "/archives/<name>" answers with a length, "/archives-nolength/<name>"
// without one (the body ends with the connection).
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

#include <array>

#include "local_service/local_service.h"

namespace vorlen::local {
namespace {

quint32 crc32Of(const QByteArray& data) {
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
    QByteArray data;
    bool symlink = false;
};

// A zip of stored (uncompressed) entries; a symlink entry carries Unix mode 0120777.
QByteArray storedZip(const QList<Entry>& entries) {
    QByteArray out;
    QByteArray central;
    for (const Entry& e : entries) {
        const quint32 offset = static_cast<quint32>(out.size());
        const quint32 crc = crc32Of(e.data);
        le32(out, 0x04034b50);
        le16(out, 20);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le32(out, crc);
        le32(out, static_cast<quint32>(e.data.size()));
        le32(out, static_cast<quint32>(e.data.size()));
        le16(out, static_cast<quint16>(e.name.size()));
        le16(out, 0);
        out += e.name + e.data;
        le32(central, 0x02014b50);
        le16(central, (3 << 8) | 20);  // made by Unix
        le16(central, 20);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, crc);
        le32(central, static_cast<quint32>(e.data.size()));
        le32(central, static_cast<quint32>(e.data.size()));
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
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, static_cast<quint16>(entries.size()));
    le16(out, static_cast<quint16>(entries.size()));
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
    return std::nullopt;
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/archives/{name}", [](const Request& r) {
        const auto body = archive(r.params.value(QStringLiteral("name")));
        return body ? Reply::raw(200, *body, "application/zip") : Reply::raw(404, "missing");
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
