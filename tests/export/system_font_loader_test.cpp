// The system font loader on fonts the tests build: which faces count, how they are scored and
// chosen, the standalone faces cut from collections, and hostile files read without harm.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRawFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

#include "export/system_pdf_font_loader.h"

using namespace vorlen;
using namespace vorlen::exporting;
using Role = GovernmentPdfFontRole;

namespace {

// Appends a number high byte first, the order font files use. The font tables below are written
// through this and put32.
void put16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8)).append(char(v & 0xFF));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v >> 16));
    put16(out, quint16(v & 0xFFFF));
}
// Reads four bytes high byte first, without a range check: at + 3 must lie inside b. Each byte
// goes through uchar first, since a signed char of 0xFF would widen to 0xFFFFFFFF and spoil the
// other bytes.
quint32 read32(const QByteArray& b, qint64 at) {
    return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) |
           (quint32(uchar(b[at + 2])) << 8) | quint32(uchar(b[at + 3]));
}

/// A format-12 map of the given code points, each to a glyph of its own (or to `glyph` given).
QByteArray cmap12(const QList<std::pair<quint32, quint32>>& groups, quint16 platform = 3,
                  quint16 encoding = 10) {
    // A 4-byte header and one 8-byte record put the subtable at offset 12. It takes 16 bytes of
    // fixed fields and 12 a group, so three groups make 12 + 16 + 36 = 64 bytes.
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, platform);
    put16(out, encoding);
    put32(out, 12);
    put16(out, 12);
    put16(out, 0);
    put32(out, 16 + quint32(groups.size()) * 12);
    put32(out, 0);
    put32(out, quint32(groups.size()));
    for (const auto& [code, glyph] : groups) {
        put32(out, code);
        put32(out, code);
        put32(out, glyph);
    }
    return out;
}

/// A format-4 map: 中 and 文 by their deltas, 一 through the glyph array to `oneGlyph`.
QByteArray cmap4(quint16 oneGlyph) {
    // Segments go in ascending order, and format 4 ends with one at 0xFFFF.
    const QList<quint16> ends{0x4E00, 0x4E2D, 0x6587, 0xFFFF};
    const quint16 seg = quint16(ends.size());
    QByteArray sub;
    put16(sub, 4);
    put16(sub, 0);  // length, not read
    put16(sub, 0);
    put16(sub, quint16(seg * 2));
    put16(sub, 0);
    put16(sub, 0);
    put16(sub, 0);
    for (quint16 e : ends) {
        put16(sub, e);
    }
    put16(sub, 0);
    for (quint16 e : ends) {
        put16(sub, e);  // one code point per segment
    }
    // The delta is added modulo 65536: 0x4E2D + (5 - 0x4E2D) gives glyph 5, 0x6587 gives 6, and
    // 0xFFFF + 1 wraps to 0, which is no glyph.
    for (quint16 d : {quint16(0), quint16(5 - 0x4E2D), quint16(6 - 0x6587), quint16(1)}) {
        put16(sub, d);
    }
    // Segment 0 reads the first entry of the glyph array, right after the four range offsets.
    for (quint16 r : {quint16(2 * seg), quint16(0), quint16(0), quint16(0)}) {
        put16(sub, r);
    }
    put16(sub, oneGlyph);
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 0);  // platform 0, encoding 3
    put16(out, 3);
    put32(out, 12);
    return out + sub;
}

// The three characters 一, 中 and 文 that a face needs to count as Chinese: the tests below expect a
// refusal when 文 is dropped or 一 sits on glyph 0.
QByteArray chinese() {
    return cmap12({{0x4E00, 3}, {0x4E2D, 4}, {0x6587, 5}});
}

// One Windows Unicode record in US English with name ID 6, the PostScript name. The text starts at
// 18, after a 6-byte header and a 12-byte record. Its length counts bytes of big-endian UTF-16, so
// SimSun gives 12.
QByteArray nameTable(const QString& postScript) {
    QByteArray utf16;
    for (QChar c : postScript) {
        put16(utf16, c.unicode());
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 18);
    for (quint16 v :
         {quint16(3), quint16(1), quint16(0x409), quint16(6), quint16(utf16.size()), quint16(0)}) {
        put16(out, v);
    }
    return out + utf16;
}

// Describes one face to build. The defaults give a face the loader accepts, so a test changes just
// the field it is about: the map, the outline kind by version, or the loca table.
struct FaceSpec {
    QString name;
    QByteArray cmap = chinese();
    quint32 version = 0x00010000;
    bool loca = true;
};

// Lists the tables in the order they are written. The glyph data is 9 bytes long, so the table
// after it starts unaligned, and the head table is filled with 01 bytes, its checksum adjustment
// field included.
QList<std::pair<quint32, QByteArray>> tablesOf(const FaceSpec& f) {
    QList<std::pair<quint32, QByteArray>> t{{0x636D6170, f.cmap},
                                            {0x676C7966, QByteArray("glyphdata", 9)},
                                            {0x68656164, QByteArray(54, '\x01')},
                                            {0x6E616D65, nameTable(f.name)}};
    if (f.loca) {
        t.append({0x6C6F6361, QByteArray(6, '\0')});
    }
    return t;
}

/// Appends one face's directory and tables at the end of `out`, offsets counted from `out`'s start.
void appendFace(QByteArray& out, const FaceSpec& f) {
    const auto tables = tablesOf(f);
    // Zero for a lone font, the face's position in a collection. Table offsets count from the
    // start of the file in both.
    const qint64 start = out.size();
    put32(out, f.version);
    put16(out, quint16(tables.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // The first table follows a 12-byte header and 16 bytes a record: with five tables, start +
    // 92.
    qint64 position = start + 12 + 16 * tables.size();
    for (const auto& [tag, bytes] : tables) {
        put32(out, tag);
        put32(out, 0x12345678);
        put32(out, quint32(position));
        put32(out, quint32(bytes.size()));
        position += bytes.size();  // unaligned on purpose: the extraction pads
    }
    // Same order as the directory loop, as the positions were added up in that order.
    for (const auto& t : tables) {
        out += t.second;
    }
}

QByteArray font(const FaceSpec& f) {
    QByteArray out;
    appendFace(out, f);
    return out;
}

QByteArray collection(const QList<FaceSpec>& faces) {
    QByteArray out("ttcf");
    put32(out, 0x00010000);
    put32(out, quint32(faces.size()));
    const qint64 offsets = out.size();
    // Room for the offsets, filled in below, because a face's position is known only when it is
    // about to be written. With two faces the first starts at 12 + 8 = 20.
    out += QByteArray(4 * faces.size(), '\0');
    for (qsizetype i = 0; i < faces.size(); ++i) {
        const quint32 at = quint32(out.size());
        for (int b = 0; b < 4; ++b) {
            out[offsets + 4 * i + b] = char((at >> (24 - 8 * b)) & 0xFF);
        }
        appendFace(out, faces[i]);
        while (out.size() % 4 != 0) {
            out.append('\0');
        }
    }
    return out;
}

// Creates missing parent folders first. A failed open ends this helper but not the calling test,
// as ASSERT only returns from the function it is in. The file is closed, and so flushed, on
// return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList sources(const QList<LoadedSystemFont>& faces) {
    QStringList out;
    for (const LoadedSystemFont& f : faces) {
        out << f.source.section(QLatin1Char('/'), -1);
    }
    return out;
}

}  // namespace

TEST(SystemFontLoader, ScoresFollowFamilyAndWeightWords) {
    struct Case {
        QString text;
        Role role;
        int score;
    };
    // The rows share terms: bold takes 40 off, from 1150 to 1110 and from 1 to -39, and light adds
    // 30, to 1180. A space, hyphen or underscore in the family name makes no difference.
    const QList<Case> cases = {
        {"C:/Windows/Fonts/msyh.ttc Microsoft YaHei", Role::headingOne, 1150},
        {"C:/Windows/Fonts/msyhbd.ttc Microsoft-YaHei Bold", Role::headingOne, 1110},
        {"C:/Windows/Fonts/msyhl.ttc Microsoft_YaHei Light", Role::headingOne, 1180},
        {"C:/Windows/Fonts/msyh.ttc Microsoft YaHei", Role::body, 300},
        {"C:/Windows/Fonts/bold.ttf", Role::body, -39},
        {"C:/Windows/Fonts/bold.ttf", Role::headingOne, -39},
        {"C:/Windows/Fonts/bold.ttf", Role::headingTwo, -39},
        {"D:/x/Regular.ttf", Role::headingTwo, 61},
        {"黑体", Role::headingOne, 1070},
        {"SimSun Regular", Role::body, 1210},
        {"SimSun", Role::headingTwo, 700},
        {"Noto Serif CJK", Role::body, 1200},
        {"FangSong", Role::headingTwo, 800},
        {"KaiTi", Role::body, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemPdfFontLoader::fontScore(c.text, c.role), c.score) << c.text.toStdString();
    }
    EXPECT_EQ(SystemPdfFontLoader::combinedFontScore("C:/Windows/Fonts/simkai.ttf"), 1200);

    const auto face = [](const QString& source, const QString& name) {
        return LoadedSystemFont{{}, name, source};
    };
    const QList<LoadedSystemFont> yahei{face("a.ttc#0", "MicrosoftYaHei"),
                                        face("a.ttc#1", "MicrosoftYaHei-Bold"),
                                        face("a.ttc#2", "MicrosoftYaHeiLight")};
    EXPECT_EQ(SystemPdfFontLoader::bestFont(yahei, Role::headingOne)->source, "a.ttc#2");
    const QList<LoadedSystemFont> equal{face("simsun.ttc#0", "x"), face("simsun.ttc#1", "y")};
    EXPECT_EQ(SystemPdfFontLoader::bestFont(equal, Role::body)->source, "simsun.ttc#0")
        << "the earlier of equals";
    EXPECT_FALSE(SystemPdfFontLoader::bestFont({face("plain.ttf", "Plain")}, Role::body)) << "below 2";
    EXPECT_FALSE(SystemPdfFontLoader::bestFont({face("bold.ttf", "B")}, Role::body)) << "never a negative";
}

TEST(SystemFontLoader, OnlyTrueTypeFacesCoveringChineseAreLoaded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The second face lacks 文; the fourth has CFF outlines, the fifth no "loca".
    FaceSpec second{"Second"};
    second.cmap = cmap12({{0x4E00, 3}, {0x4E2D, 4}});
    FaceSpec cff{"Cff"};
    cff.version = 0x4F54544F;
    FaceSpec noLoca{"NoLoca"};
    noLoca.loca = false;
    // Faces are numbered by their place in the collection. Refused ones keep their numbers, so the
    // two good ones come out as #0 and #2.
    writeFile(dir.filePath("SimSun.TTC"), collection({{"SimSun"}, second, {"NSimSun"}, cff, noLoca}));
    writeFile(dir.filePath("sub/simhei.ttf"), font({"SimHei"}));
    writeFile(dir.filePath("sub/simkai.otf"), font({"KaiTi"}));  // not a font file by its name
    QFile::link(dir.filePath("sub/simhei.ttf"), dir.filePath("linked.ttf"));

    QStringList found = SystemPdfFontLoader::discoverSystemFontFiles({dir.path(), dir.path() + "/nothing"});
    found.sort();
    const QStringList paths{dir.filePath("SimSun.TTC"), dir.filePath("sub/simhei.ttf")};
    EXPECT_EQ(found, paths) << "upper-case names found; other names and links not";
    const QList<LoadedSystemFont> faces = SystemPdfFontLoader::loadFontFaces(paths, {});
    EXPECT_EQ(sources(faces), (QStringList{"SimSun.TTC#0", "SimSun.TTC#2", "simhei.ttf"}));
    ASSERT_EQ(faces.size(), 3);
    EXPECT_EQ(faces[0].name, "SimSun");
    EXPECT_EQ(faces[1].name, "NSimSun");
    EXPECT_EQ(SystemPdfFontLoader::loadFontFaces(paths, {}, true).size(), 1)
        << "the second pass stops at one";

    // Coverage: glyph 0 is no glyph, a symbol map is not read, a platform-0 map of any encoding is.
    struct Case {
        const char* what;
        QByteArray cmap;
        bool chinese;
    };
    // The full map is 64 bytes. Cut at 30 it still announces three groups, but the first one
    // starts at byte 28 and has only two bytes left.
    const QList<Case> cases = {
        {"format 4", cmap4(9), true},
        {"format 4, 一 on glyph 0 through the glyph array", cmap4(0), false},
        {"format 12, 一 on glyph 0", cmap12({{0x4E00, 0}, {0x4E2D, 4}, {0x6587, 5}}), false},
        {"symbol encoding", cmap12({{0x4E00, 3}, {0x4E2D, 4}, {0x6587, 5}}, 3, 0), false},
        {"platform 0, encoding 4", cmap12({{0x4E00, 3}, {0x4E2D, 4}, {0x6587, 5}}, 0, 4), true},
        {"a map cut short", chinese().left(30), false},
    };
    for (const Case& c : cases) {
        FaceSpec f{"X"};
        f.cmap = c.cmap;
        EXPECT_EQ(SystemPdfFontLoader::supportsChinese(font(f)), c.chinese) << c.what;
    }
}

TEST(SystemFontLoader, AnExtractedFaceIsAStandaloneFontWithItsChecksumAdjusted) {
    const QByteArray file = collection({{"First"}, {"Second"}});
    for (int index : {0, 1}) {
        const Result<QByteArray> face = SystemPdfFontLoader::extractTrueTypeCollectionFont(file, index);
        ASSERT_TRUE(face.ok());
        const QByteArray& bytes = face.value();
        EXPECT_EQ(bytes.size() % 4, 0);
        // A font whose head adjustment is right sums to this constant over the whole file. The
        // source has 01 bytes in that field, so the sum holds only if the extraction computes it
        // anew.
        EXPECT_EQ(SystemPdfFontLoader::checksum(bytes), 0xB1B0AFBAu);
        const int tables = (uchar(bytes[4]) << 8) | uchar(bytes[5]);
        for (int j = 0; j < tables; ++j) {
            EXPECT_EQ(read32(bytes, 12 + 16 * j + 8) % 4, 0u) << "table " << j << " starts aligned";
            EXPECT_EQ(read32(bytes, 12 + 16 * j + 4), 0x12345678u) << "checksums copied";
        }
        EXPECT_TRUE(SystemPdfFontLoader::isEmbeddableTrueType(bytes));
        EXPECT_TRUE(SystemPdfFontLoader::supportsChinese(bytes));
    }
    EXPECT_FALSE(SystemPdfFontLoader::extractTrueTypeCollectionFont(file, 2).ok());
    EXPECT_FALSE(SystemPdfFontLoader::extractTrueTypeCollectionFont(file, -1).ok());
    EXPECT_EQ(SystemPdfFontLoader::extractTrueTypeCollectionFont(font({"One"}), 0).error().message,
              "不是 TrueType Collection");
}

TEST(SystemFontLoader, HostileFilesAreRefusedWithoutReadingOutsideThem) {
    const QByteArray good = collection({{"SimSun"}, {"SimHei"}});
    // A table longer than the file, one starting past its end, and many records on one big table.
    QByteArray longTable = good;
    const qint64 firstFace = read32(good, 12);
    for (int b = 0; b < 4; ++b) {
        longTable[firstFace + 12 + 12 + b] = char(0x7F);
    }
    QByteArray pastEnd = good;
    for (int b = 0; b < 4; ++b) {
        // The offset becomes 0xFFFFFFFF. Added in 32 bits to the table's length of 64 it would
        // wrap to 63 and seem to lie inside the file, so a range check must not add the two that
        // way.
        pastEnd[firstFace + 12 + 8 + b] = char(0xFF);
    }
    QByteArray overlapping("ttcf");
    put32(overlapping, 0x00010000);
    put32(overlapping, 1);
    put32(overlapping, 16);
    put32(overlapping, 0x00010000);
    put16(overlapping, 4000);
    put16(overlapping, 0);
    put16(overlapping, 0);
    put16(overlapping, 0);
    // So far 28 bytes are written, so the shared table starts at 28 + 64000 = 64028. Each record
    // alone lies inside the file, but copying the 1 MiB table 4000 times would come to about 3.9
    // GiB.
    const qint64 big = overlapping.size() + 4000 * 16;
    for (int j = 0; j < 4000; ++j) {
        put32(overlapping, 0x676C7966);
        put32(overlapping, 0);
        put32(overlapping, quint32(big));
        put32(overlapping, 1 << 20);
    }
    overlapping += QByteArray(1 << 20, 'g');
    QByteArray manyFaces = good;
    for (int b = 0; b < 4; ++b) {
        // The face count at byte 8 becomes 0xFFFFFFFF while the table still has two offsets.
        manyFaces[8 + b] = char(0xFF);
    }
    // The last two are cut short: one loses the final table of its second face, the other ends at
    // byte 20, where the first face would start.
    const QList<std::pair<QByteArray, int>> refused{
        {longTable, 0}, {pastEnd, 0}, {overlapping, 0}, {good.left(good.size() - 8), 1}, {good.left(20), 0}};
    for (const auto& [bad, index] : refused) {
        EXPECT_FALSE(SystemPdfFontLoader::extractTrueTypeCollectionFont(bad, index).ok()) << bad.size();
    }
    // Index 1 has a real offset and still works. For index 5 the offset is read at 12 + 20 = 32,
    // which is the tag cmap of the first face, a number far beyond the file.
    EXPECT_TRUE(SystemPdfFontLoader::extractTrueTypeCollectionFont(manyFaces, 1).ok());
    EXPECT_FALSE(SystemPdfFontLoader::extractTrueTypeCollectionFont(manyFaces, 5).ok());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("simsun.ttc"), manyFaces);
    QStringList warnings;
    // The third offset read is the first face's version, 65536, past the end of the file, so
    // loading stops after two faces with one warning. The missing file adds the second.
    const QList<LoadedSystemFont> faces =
        SystemPdfFontLoader::loadFontFaces({dir.filePath("simsun.ttc"), dir.filePath("songti-missing.ttf")},
                                           [&](const QString& line) { warnings << line; });
    EXPECT_EQ(sources(faces), (QStringList{"simsun.ttc#0", "simsun.ttc#1"}))
        << "the faces before the broken one";
    ASSERT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith("系统字体加载失败: " + dir.filePath("simsun.ttc") + ", "));

    // Random damage: every reader survives (run under ASan in CI).
    QRandomGenerator random(59);
    // The fixed seed repeats the same damage each run. Odd rounds damage the collection, even ones
    // a lone font. Every fifth is also cut, possibly to nothing, but only after the byte changes,
    // which need a non-empty array.
    for (int round = 0; round < 400; ++round) {
        QByteArray mutated = round % 2 ? good : font({"SimSun"});
        for (int n = 0; n < 6; ++n) {
            mutated[random.bounded(int(mutated.size()))] = char(random.bounded(256));
        }
        if (round % 5 == 0) {
            mutated.truncate(random.bounded(int(mutated.size())));
        }
        (void)SystemPdfFontLoader::trueTypeFaces(mutated);
        (void)SystemPdfFontLoader::supportsChinese(mutated);
        (void)SystemPdfFontLoader::tableOffsets(mutated);
        for (int i = 0; i < 3; ++i) {
            const Result<QByteArray> face = SystemPdfFontLoader::extractTrueTypeCollectionFont(mutated, i);
            if (face.ok()) {
                (void)SystemPdfFontLoader::supportsChinese(face.value());
            }
        }
    }
}

/// A real Chinese TrueType face of this machine (scripts/install-deps.sh installs them).
QByteArray installedChineseCollection() {
    for (const char* path :
         {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "/usr/share/fonts/truetype/arphic/uming.ttc"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            return file.readAll();
        }
    }
    return {};
}

TEST(SystemFontLoader, AFileScoringOneIsFoundInTheSecondPassAndTheResultIsCachedOnlyOnSuccess) {
    const QByteArray real = installedChineseCollection();
    if (real.isEmpty()) {
        GTEST_SKIP() << "no Chinese TrueType collection installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Paths that score: only fonts without Chinese. The one Chinese file's path scores 1.
    writeFile(dir.filePath("DejaVuSerif.ttf"), font({"DejaVuSerif", cmap12({{0x41, 1}})}));
    // Replaces the scanned folders for later calls too and captures dir by reference, so it is
    // reset at the end, before dir goes away.
    SystemPdfFontLoader::setFolderSource([&] { return QStringList{dir.path()}; });
    EXPECT_FALSE(SystemPdfFontLoader::loadGovernmentDocumentFonts()) << "no Chinese TrueType face";

    // A real font is needed here: the built ones hold no usable outlines, and Qt must load this
    // one for the 文 check.
    writeFile(dir.filePath("plain/face.ttc"), real);
    QStringList info;
    const std::optional<GovernmentPdfFonts> fonts =
        SystemPdfFontLoader::loadGovernmentDocumentFonts([&](const QString& line) { info << line; });
    ASSERT_TRUE(fonts) << "a failed call cached nothing: the second call scans again";
    EXPECT_TRUE(QRawFont::fromFont(fonts->bodyFont).supportsCharacter(QChar(0x6587)));
    EXPECT_EQ(fonts->headingOneFont.family(), fonts->bodyFont.family()) << "every role takes the one face";
    EXPECT_EQ(fonts->headerFonts.value(3).family(), fonts->bodyFont.family());
    ASSERT_EQ(info.size(), 3);
    EXPECT_TRUE(info[0].startsWith("公文 PDF 正文字体: ")) << info[0].toStdString();
    EXPECT_TRUE(info[0].endsWith(dir.filePath("plain/face.ttc") + "#0)")) << info[0].toStdString();
    EXPECT_TRUE(info[1].startsWith("公文 PDF 一级标题字体: "));
    EXPECT_TRUE(info[2].startsWith("公文 PDF 二级标题字体: "));

    // With the folder gone a new scan would find nothing there, so the result has to come from the
    // cache.
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    const std::optional<GovernmentPdfFonts> again = SystemPdfFontLoader::loadGovernmentDocumentFonts();
    ASSERT_TRUE(again) << "the cached fonts, without reading the folder";
    EXPECT_EQ(again->bodyFont.family(), fonts->bodyFont.family());
    SystemPdfFontLoader::setFolderSource({});
}
