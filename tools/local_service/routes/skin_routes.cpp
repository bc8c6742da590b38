// Note skins: the skin list, the pages of skinned notes and the skins' static pictures.
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <array>

#include "local_service/local_service.h"
#include "local_service/routes/skin_state.h"

namespace vorlen::local {
namespace {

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

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

/// A small opaque PNG in one colour; the service has no image library.
QByteArray solidPng(int size, quint32 rgb) {
    QByteArray ihdr = be32(quint32(size)) + be32(quint32(size));
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));  // 8-bit RGB
    QByteArray raw;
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

QJsonObject skinWithContent(int id, const QJsonObject& content) {
    return QJsonObject{{"id", id}, {"title", "颜色"}, {"category", 1}, {"content", content}, {"cover", ""}};
}

}  // namespace

QJsonValue SkinState::defaultSkins() {
    const QJsonObject plain{
        {"skin_color", QJsonArray{QJsonObject{
                           {"color", "#F3FFEF"}, {"position", 9}, {"type", 2}, {"button_color", "#78BC9A"}}}},
        {"skin_image", QJsonArray{}}};
    const QJsonObject gradient{{"skin_color", QJsonArray{QJsonObject{{"color", "#CCF9FF"},
                                                                     {"position", 1},
                                                                     {"stop", 0},
                                                                     {"type", 2},
                                                                     {"button_color", "#4296D5"}},
                                                         QJsonObject{{"color", "#D2E4FF"},
                                                                     {"position", 4},
                                                                     {"stop", 1},
                                                                     {"type", 2},
                                                                     {"button_color", "#4296D5"}}}},
                               {"skin_image", QJsonArray{}}};
    QJsonObject asText = skinWithContent(4, QJsonObject());
    asText.insert("content", QString::fromUtf8(QJsonDocument(gradient).toJson(QJsonDocument::Compact)));
    return QJsonArray{skinWithContent(1, plain), asText};
}

Reply skinNoteList(LocalService& s, const Request& r) {
    const SkinState& st = s.state<SkinState>();
    bool okPage = true;
    bool okSize = true;
    const QString pageText = r.queryValue(QStringLiteral("page"));
    const QString sizeText = r.queryValue(QStringLiteral("size"));
    const int page = pageText.isEmpty() ? 1 : pageText.toInt(&okPage);
    const int size = sizeText.isEmpty() ? 20 : sizeText.toInt(&okSize);
    if (!okPage || !okSize || page < 1 || size < 1 || size > 500) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
    }
    if (st.failPage == page) {
        return Reply::envelope(500, QJsonValue(), QStringLiteral("服务器错误"));
    }
    QJsonArray list;
    for (qsizetype i = qsizetype(page - 1) * size; i < st.skinNotes.size() && list.size() < size; ++i) {
        list.append(st.skinNotes.at(i));
    }
    switch (st.pageShape) {
        case SkinState::PageShape::list:
            return Reply::ok(list);
        case SkinState::PageShape::data:
            return Reply::ok(QJsonObject{{"data", list}});
        case SkinState::PageShape::listTotal:
            break;
    }
    return Reply::ok(QJsonObject{{"list", list}, {"total", st.skinNotes.size()}});
}

namespace {

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/skin/list", [&s](const Request&) {
        const SkinState& st = s.state<SkinState>();
        if (st.skinListError) {
            return Reply::envelope(*st.skinListError, QJsonValue(), QStringLiteral("服务器错误"));
        }
        return Reply::ok(st.skins);
    });
    // Each picture is a small tile whose colour follows from its name.
    s.route("GET", "/app/skin/{file}", [](const Request& r) {
        const QString file = r.params.value(QStringLiteral("file"));
        if (!file.endsWith(QStringLiteral(".png"))) {
            return Reply::raw(404, "not found");
        }
        const QByteArray digest = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Md5);
        const quint32 rgb = (quint32(quint8(digest[0])) << 16) | (quint32(quint8(digest[1])) << 8) |
                            quint32(quint8(digest[2]));
        return Reply::raw(200, solidPng(16, rgb), "image/png");
    });
});

}  // namespace
}  // namespace vorlen::local
