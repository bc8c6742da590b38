#include "export/system_pdf_font_loader.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>

#include "foundation/local_log.h"
#include "platform/font_folders.h"

namespace vorlen::exporting {
namespace {

constexpr qint64 kMaxFontFile = 64LL * 1024 * 1024;

/// Big-endian reads that fail instead of reading past the end.
struct Reader {
    const QByteArray& bytes;
    std::optional<quint32> u32(qint64 at) const {
        if (at < 0 || at + 4 > bytes.size()) {
            return std::nullopt;
        }
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    std::optional<quint16> u16(qint64 at) const {
        if (at < 0 || at + 2 > bytes.size()) {
            return std::nullopt;
        }
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return quint16((p[0] << 8) | p[1]);
    }
};

/// Whether the face whose table directory starts at `offset` has TrueType outlines.
bool hasGlyf(const Reader& r, qint64 offset) {
    const auto version = r.u32(offset);
    const auto tables = r.u16(offset + 4);
    if (!version || !tables || (*version != 0x00010000 && *version != 0x74727565)) {
        return false;  // "OTTO" (CFF outlines) and anything else
    }
    for (int i = 0; i < *tables; ++i) {
        const qint64 record = offset + 12 + qint64(i) * 16;
        const auto tag = r.u32(record);
        const auto start = r.u32(record + 8);
        const auto length = r.u32(record + 12);
        if (!tag || !start || !length) {
            return false;
        }
        if (*tag == 0x676C7966 /* glyf */) {
            return qint64(*start) + qint64(*length) <= r.bytes.size() && *length > 0;
        }
    }
    return false;
}

struct Face {
    QString family;
    QFont font;
};

/// The faces of the folders that are TrueType and hold 文, by family.
QList<Face> findFaces(const QStringList& folders) {
    QList<Face> faces;
    for (const QString& folder : folders) {
        QDirIterator it(folder,
                        {QStringLiteral("*.ttf"), QStringLiteral("*.ttc"), QStringLiteral("*.TTF"),
                         QStringLiteral("*.TTC")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.size() > kMaxFontFile || !file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray bytes = file.readAll();
            if (SystemPdfFontLoader::trueTypeFaces(bytes).isEmpty() ||
                !QRawFont(bytes, 16).supportsCharacter(QChar(0x6587))) {
                continue;  // only Chinese TrueType faces are registered
            }
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
            if (id < 0) {
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                QFont font(family);
                font.setStyleStrategy(QFont::NoFontMerging);
                if (QRawFont::fromFont(font).supportsCharacter(QChar(0x6587))) {
                    faces << Face{family, font};
                }
            }
        }
    }
    return faces;
}

std::optional<QFont> firstMatching(const QList<Face>& faces, const QStringList& words) {
    for (const QString& word : words) {
        for (const Face& f : faces) {
            if (f.family.contains(word, Qt::CaseInsensitive)) {
                return f.font;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

QList<int> SystemPdfFontLoader::trueTypeFaces(const QByteArray& file) {
    const Reader r{file};
    QList<int> out;
    const auto tag = r.u32(0);
    if (!tag) {
        return out;
    }
    if (*tag != 0x74746366 /* ttcf */) {
        if (hasGlyf(r, 0)) {
            out << 0;
        }
        return out;
    }
    const auto count = r.u32(8);
    if (!count || *count > 256) {
        return out;
    }
    for (quint32 i = 0; i < *count; ++i) {
        const auto offset = r.u32(12 + qint64(i) * 4);
        if (offset && hasGlyf(r, *offset)) {
            out << int(i);
        }
    }
    return out;
}

std::optional<GovernmentPdfFonts> SystemPdfFontLoader::loadFrom(const QStringList& folders) {
    const QList<Face> faces = findFaces(folders);
    if (faces.isEmpty()) {
        LogUtils::w(QStringLiteral("没有可嵌入的中文TrueType字体"));
        return std::nullopt;
    }
    GovernmentPdfFonts fonts;
    fonts.bodyFont =
        firstMatching(faces, {"FangSong", "仿宋", "Song", "宋", "Ming"}).value_or(faces.first().font);
    fonts.headingOneFont = firstMatching(faces, {"Hei", "黑"}).value_or(fonts.bodyFont);
    const QFont headingTwo = firstMatching(faces, {"Kai", "楷"}).value_or(fonts.bodyFont);
    fonts.headerFonts = {{1, fonts.bodyFont}, {2, fonts.headingOneFont}, {3, headingTwo}};
    return fonts;
}

std::optional<GovernmentPdfFonts> SystemPdfFontLoader::loadGovernmentDocumentFonts() {
    static std::optional<GovernmentPdfFonts> cached;
    if (!cached) {
        cached = loadFrom(platform::systemFontFolders());
    }
    return cached;
}

}  // namespace vorlen::exporting
