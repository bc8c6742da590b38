// PDF-only face copies: the radicals leave the character map, the family is renamed, and broken
// or hostile font files are refused without reading outside them.
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "export/pdf_face_copy.h"
#include "export/system_pdf_font_loader.h"

using namespace vorlen::exporting;

namespace {

void put16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8)).append(char(v & 0xFF));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v >> 16));
    put16(out, quint16(v & 0xFFFF));
}

/// A small sfnt with a format-12 map (文 and the radical ⽂ on glyph 7, A on 1) and a name.
QByteArray tinyFont() {
    QByteArray cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 10);
    put32(cmap, 12);
    put16(cmap, 12);
    put16(cmap, 0);
    put32(cmap, 16 + 3 * 12);
    put32(cmap, 0);
    put32(cmap, 3);
    for (const std::array<quint32, 3>& g :
         {std::array<quint32, 3>{0x41, 0x41, 1}, {0x2F42, 0x2F42, 7}, {0x6587, 0x6587, 7}}) {
        put32(cmap, g[0]);
        put32(cmap, g[1]);
        put32(cmap, g[2]);
    }
    QByteArray name;
    const QString family = QStringLiteral("Tiny Serif");
    QByteArray utf16;
    for (QChar c : family) {
        put16(utf16, c.unicode());
    }
    put16(name, 0);
    put16(name, 1);
    put16(name, 18);
    for (quint16 v :
         {quint16(3), quint16(1), quint16(0x409), quint16(1), quint16(utf16.size()), quint16(0)}) {
        put16(name, v);
    }
    name += utf16;
    QByteArray font;
    put32(font, 0x4F54544F);  // OTTO
    put16(font, 2);
    put16(font, 32);
    put16(font, 1);
    put16(font, 0);
    const quint32 first = 12 + 2 * 16;
    put32(font, 0x636D6170);
    put32(font, 0);
    put32(font, first);
    put32(font, quint32(cmap.size()));
    put32(font, 0x6E616D65);
    put32(font, 0);
    put32(font, first + quint32(cmap.size()));
    put32(font, quint32(name.size()));
    return font + cmap + name;
}

TEST(PdfFaceCopy, TheCopyDropsRadicalsAndTakesItsOwnName) {
    const QByteArray font = tinyFont();
    ASSERT_EQ(PdfFaceCopy::faceNamed(font, "Tiny Serif"), 0);
    const std::optional<QByteArray> copy = PdfFaceCopy::make(font, 0, "Vorlen PDF Serif");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(PdfFaceCopy::faceNamed(*copy, "Vorlen PDF Serif"), 0);
    EXPECT_FALSE(PdfFaceCopy::faceNamed(*copy, "Tiny Serif").has_value());
    // Glyph 7 is reached from 文 only: the map holds two groups (A and 文), no radical.
    const qsizetype at = copy->indexOf(QByteArray("\0\x0c\0\0", 4));
    ASSERT_GE(at, 0);
    const auto u32 = [&](qsizetype o) {
        const auto* p = reinterpret_cast<const uchar*>(copy->constData() + o);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
    };
    EXPECT_EQ(u32(at + 12), 2u);
    EXPECT_EQ(u32(at + 16 + 12), 0x6587u);
}

TEST(PdfFaceCopy, BrokenFilesAreRefusedWithoutReadingOutside) {
    const QByteArray font = tinyFont();
    for (const qsizetype cut : {0, 3, 11, 20, 43, 60, int(font.size()) - 1}) {
        EXPECT_FALSE(PdfFaceCopy::make(font.left(cut), 0, "X").has_value()) << cut;
    }
    QByteArray oversized = font;
    oversized[12 + 12] = char(0x7F);  // the first table's length far beyond the file
    EXPECT_FALSE(PdfFaceCopy::make(oversized, 0, "X").has_value());
    EXPECT_FALSE(PdfFaceCopy::make(QByteArray("ttcf\0\1\0\0\0\0\0\x09", 12), 3, "X").has_value());
    // Mutations anywhere: never a crash, and any copy made is itself a readable font.
    QRandomGenerator random(59);
    for (int i = 0; i < 1500; ++i) {
        QByteArray mutated = font;
        for (int k = 0; k < 3; ++k) {
            mutated[random.bounded(int(mutated.size()))] = char(random.bounded(256));
        }
        (void)PdfFaceCopy::faceNamed(mutated, "Tiny Serif");
        (void)SystemPdfFontLoader::trueTypeFaces(mutated);
        if (const auto copy = PdfFaceCopy::make(mutated, 0, "X")) {
            EXPECT_TRUE(PdfFaceCopy::make(*copy, 0, "X").has_value());
        }
    }
}

}  // namespace
