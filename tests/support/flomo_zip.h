// Zip files of flomo exports for the import tests, written with libzip: the export as flomo
// writes it and its hostile variants.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <optional>

namespace vorlen::test {

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    bool symlink = false;
    bool encrypted = false;
};

/// The zip of `entries`, stored uncompressed; empty when libzip refuses.
inline QByteArray makeZip(const QList<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = out ? zip_open_from_source(out, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        return {};
    }
    zip_source_keep(out);
    for (const ZipEntry& e : entries) {
        zip_source_t* data = zip_source_buffer(archive, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.constData(), data, ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_source_free(data);
            zip_discard(archive);
            zip_source_free(out);
            return {};
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (e.symlink) {
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
        }
        if (e.encrypted) {
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret");
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(out);
        return {};
    }
    QByteArray bytes;
    zip_stat_t st;
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        bytes.resize(qsizetype(st.size));
        zip_source_read(out, bytes.data(), st.size);
        zip_source_close(out);
    }
    zip_source_free(out);
    return bytes;
}

/// Rewrites the declared uncompressed size of every entry to `size` (local and central headers),
/// so that each entry inflates past what it declares.
inline QByteArray withDeclaredSize(QByteArray zip, quint32 size) {
    const auto patch = [&zip, size](const char* signature, int offset) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            for (int i = 0; i < 4; ++i) {
                zip[at + offset + i] = char((size >> (8 * i)) & 0xFF);
            }
        }
    };
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    return zip;
}

/// The page flomo writes: one memo per entry of `memos` (time, paragraphs' HTML, pictures).
struct FlomoMemoSpec {
    QString time;
    QString html;
    QStringList pictures;
};
inline QByteArray flomoHtml(const QList<FlomoMemoSpec>& memos) {
    QString body;
    for (const FlomoMemoSpec& m : memos) {
        body +=
            QStringLiteral("<div class=\"memo\"><div class=\"time\">%1</div><div class=\"content\">%2</div>")
                .arg(m.time, m.html);
        body += QStringLiteral("<div class=\"files\">");
        for (const QString& p : m.pictures) {
            body += QStringLiteral("<img src=\"%1\" />").arg(p);
        }
        body += QStringLiteral("</div></div>");
    }
    return (QStringLiteral(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><div class=\"memos\">") +
            body + QStringLiteral("</div></body></html>"))
        .toUtf8();
}

/// A small PNG-like picture (its bytes only matter as bytes).
inline QByteArray pictureBytes() {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p');
}

/// The export of three memos with a picture, a tag and a link.
inline QByteArray flomoFixture() {
    const QList<FlomoMemoSpec> memos = {
        {"2024-03-01 09:00:00", "<p>第一条 #读书</p>", {}},
        {"2024-03-02 10:30:00", "<p>看这个 <a href=\"https://example.com/a\">链接</a></p>", {}},
        {"2024-03-03 21:15:42", "<p>一张图</p>", {"file/2024-03-03/pic.png"}},
    };
    return makeZip(
        {{"flomo/小明的笔记.html", flomoHtml(memos)}, {"flomo/file/2024-03-03/pic.png", pictureBytes()}});
}

}  // namespace vorlen::test
