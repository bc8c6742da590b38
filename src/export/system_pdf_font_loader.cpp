/*
 * Searches font folders for TrueType faces that can show Chinese and chooses one each for the body
 * text and the two heading roles. loadGovernmentDocumentFonts answers from a process-wide cache or
 * calls loadFrom, which lists the files, lets loadFontFaces cut collections into single faces and
 * check them, ranks the faces by words in their path and PostScript name, and registers the
 * winners with Qt. The body face is required, while a heading without a usable face borrows it.
 * Font bytes are parsed by hand through Reader, whose reads return nothing when they would leave
 * the data. setFolderSource replaces the folders and empties the cache.
 */
#include "export/system_pdf_font_loader.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

#include "foundation/local_log.h"
#include "platform/font_folders.h"

namespace vorlen::exporting {
namespace {

// Larger files are reported as an error in loadFontFaces without being opened.
constexpr qint64 kMaxFontFile = 64LL * 1024 * 1024;
// The letters "ttcf" as a big-endian number, the opening tag of a TrueType Collection.
constexpr quint32 kTtcf = 0x74746366;

/// Big-endian reads that fail instead of reading past the end.
struct Reader {
    // Held by reference, so a Reader must not outlive the array it was built on.
    const QByteArray& bytes;
    [[nodiscard]] bool has(qint64 at, qint64 length) const {
        // Compares with the space left rather than adding at and length, which could overflow.
        // With 100 bytes, at 98 and length 4 give 4 <= 2, which is false.
        return at >= 0 && length >= 0 && at <= bytes.size() && length <= bytes.size() - at;
    }
    [[nodiscard]] std::optional<quint32> u32(qint64 at) const {
        if (!has(at, 4)) {
            return std::nullopt;
        }
        // Reading through uchar keeps bytes above 0x7F from being sign-extended into the higher
        // bits.
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    [[nodiscard]] std::optional<quint16> u16(qint64 at) const {
        if (!has(at, 2)) {
            return std::nullopt;
        }
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return quint16((p[0] << 8) | p[1]);
    }
};

// Stores v in big-endian order. Unlike Reader it checks no bounds, so the caller must have sized
// the array to hold at + 4 bytes.
void write32(QByteArray& out, qint64 at, quint32 v) {
    out[at] = char(v >> 24);
    out[at + 1] = char((v >> 16) & 0xFF);
    out[at + 2] = char((v >> 8) & 0xFF);
    out[at + 3] = char(v & 0xFF);
}

// Rounds up to a multiple of four, the alignment of tables in a font file: 5 becomes 8, while 8
// and 0 stay as they are.
qint64 padded(qint64 length) {
    return (length + 3) & ~qint64(3);
}

// One scoring rule. The words must be lower case and free of spaces, underscores and hyphens,
// because fontScore strips those from the text before it compares.
struct Row {
    GovernmentPdfFontRole role;
    QStringList words;
    int score;
};

const QList<Row>& scoreRows() {
    // Order matters within a role, since the first matching row wins. "notoserifcjk" also contains
    // "serif", so the specific row has to stand before the general one to give 1200 instead of
    // 600.
    static const QList<Row> rows = {
        {GovernmentPdfFontRole::body, {"sourcehanserif", "notoserifcjk", "思源宋体"}, 1200},
        {GovernmentPdfFontRole::body, {"songti", "stsong", "simsun", "宋体", "mingliu", "明体"}, 1150},
        {GovernmentPdfFontRole::body, {"fangsong", "仿宋"}, 1000},
        {GovernmentPdfFontRole::body, {"serif"}, 600},
        {GovernmentPdfFontRole::body, {"unicode"}, 200},
        {GovernmentPdfFontRole::headingOne, {"sourcehansans", "notosanscjk", "思源黑体"}, 1200},
        {GovernmentPdfFontRole::headingOne,
         {"pingfang", "hiraginosansgb", "simhei", "yahei", "微软雅黑", "黑体"},
         1150},
        {GovernmentPdfFontRole::headingOne, {"sans"}, 600},
        {GovernmentPdfFontRole::headingOne, {"unicode"}, 200},
        {GovernmentPdfFontRole::headingTwo, {"kaiti", "stkaiti", "simkai", "楷体"}, 1200},
        {GovernmentPdfFontRole::headingTwo, {"fangsong", "仿宋"}, 800},
        {GovernmentPdfFontRole::headingTwo, {"songti", "stsong", "simsun", "宋体", "mingliu", "明体"}, 700},
    };
    return rows;
}

bool containsAny(const QString& text, const QStringList& words) {
    return std::any_of(words.cbegin(), words.cend(), [&text](const QString& w) { return text.contains(w); });
}

/// The PostScript name (name ID 6): the Windows record (UTF-16) first, else the Macintosh one.
QString postScriptName(const QByteArray& face) {
    const Reader r{face};
    const auto at = SystemPdfFontLoader::tableOffsets(face).value(QStringLiteral("name"));
    // Zero is what value() returns for a missing table; a real table cannot start there, because
    // the font header does.
    if (at == 0) {
        return {};
    }
    const auto count = r.u16(at + 2);
    const auto storage = r.u16(at + 4);
    if (!count || !storage) {
        return {};
    }
    QString mac;
    for (int i = 0; i < *count; ++i) {
        // Records of 12 bytes follow the 6-byte table header, so the third one (i = 2) starts 30
        // bytes into the table.
        const qint64 record = qint64(at) + 6 + qint64(i) * 12;
        const auto platform = r.u16(record);
        const auto nameId = r.u16(record + 6);
        const auto length = r.u16(record + 8);
        const auto offset = r.u16(record + 10);
        if (!platform || !nameId || !length || !offset) {
            // A record cut off by the end of the data ends the scan, but a Macintosh name found
            // before it is still returned.
            break;
        }
        const qint64 start = qint64(at) + *storage + *offset;
        if (*nameId != 6 || !r.has(start, *length)) {
            continue;
        }
        // Returns at once, even when a Macintosh name was found earlier. The loop reads whole
        // 16-bit units: a length of 5 gives two characters and drops the last byte.
        if (*platform == 3) {
            QString text;
            for (qint64 p = start; p + 1 < start + *length; p += 2) {
                text.append(QChar(*r.u16(p)));
            }
            return text;
        }
        if (*platform == 1 && mac.isEmpty()) {
            mac = QString::fromUtf8(face.constData() + start, *length);
        }
    }
    return mac;
}

/// The family a face is registered under, added to the font database once per process.
std::optional<QFont> registered(const LoadedSystemFont& face) {
    // Keyed by the complete font bytes, so the same face found under two paths is registered once.
    // A failure is not remembered and is tried again on the next call.
    static QHash<QByteArray, QString> families;
    QString family = families.value(face.face);
    if (family.isEmpty()) {
        const int id = QFontDatabase::addApplicationFontFromData(face.face);
        const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (names.isEmpty()) {
            return std::nullopt;
        }
        family = names.first();
        families.insert(face.face, family);
    }
    QFont font(family);
    // Stops Qt from filling in missing characters from other fonts.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// An empty function means that the platform's own folders are used.
std::function<QStringList()>& folderSource() {
    static std::function<QStringList()> source;
    return source;
}

std::optional<GovernmentPdfFonts>& cache() {
    static std::optional<GovernmentPdfFonts> cached;
    return cached;
}

}  // namespace

// Rates how well a path or name suits a role. The base is 1, a matching row replaces it, and the
// weight words then add or subtract independently: "NotoSerifCJK-Regular.ttc" as body gives 1200 +
// 60 = 1260, the Bold file 1200 - 40 = 1160. Words in folder names count too when a whole path is
// passed, and the result can be negative.
int SystemPdfFontLoader::fontScore(const QString& text, GovernmentPdfFontRole role) {
    static const QRegularExpression kGaps(QStringLiteral("[\\s_-]+"));
    const QString normal = text.toLower().remove(kGaps);
    int score = 1;
    for (const Row& row : scoreRows()) {
        if (row.role == role && containsAny(normal, row.words)) {
            score = row.score;
            break;
        }
    }
    // Applies when no row of the role matched: "msyh.ttc" as body gets 300 instead of the base 1.
    if (score == 1 && containsAny(normal, {"pingfang", "苹方", "msyh", "microsoftyahei", "微软雅黑"})) {
        score = 300;
    }
    if (containsAny(normal, {"regular", "normal", "常规体"})) {
        score += 60;
    }
    if (containsAny(normal, {"light", "细体"})) {
        score += 30;
    }
    if (containsAny(normal, {"bold", "粗体"})) {
        score -= 40;
    }
    if (containsAny(normal, {"black", "黑体"})) {
        score -= 80;
    }
    return score;
}

// The best score over the three roles. loadFontFaces sorts paths by it, and a result above 1 marks
// a path as promising.
int SystemPdfFontLoader::combinedFontScore(const QString& text) {
    return std::max({fontScore(text, GovernmentPdfFontRole::body),
                     fontScore(text, GovernmentPdfFontRole::headingOne),
                     fontScore(text, GovernmentPdfFontRole::headingTwo)});
}

std::optional<LoadedSystemFont> SystemPdfFontLoader::bestFont(const QList<LoadedSystemFont>& faces,
                                                              GovernmentPdfFontRole role) {
    std::optional<LoadedSystemFont> best;
    int bestScore = 0;
    for (const LoadedSystemFont& face : faces) {
        // The source adds the file path to the PostScript name, so a face with an unhelpful name
        // can still score through its file name, and the other way round.
        const int score = fontScore(face.source + QLatin1Char(' ') + face.name, role);
        // The strict comparison lets the earlier face win a tie, so the order given by
        // loadFontFaces matters.
        if (score > bestScore) {
            best = face;
            bestScore = score;
        }
    }
    // A score of 1 means that no known word matched, which is not enough to choose a face.
    if (bestScore < 2) {
        return std::nullopt;
    }
    return best;
}

// Maps each table tag to its offset. The offsets come straight from the font and may point outside
// it, so whoever uses one must check its reads.
QMap<QString, quint32> SystemPdfFontLoader::tableOffsets(const QByteArray& font) {
    QMap<QString, quint32> out;
    const Reader r{font};
    const auto count = r.u16(4);
    if (font.size() < 12 || !count) {
        return out;
    }
    // Record i occupies bytes 12 + 16i up to 28 + 16i, so this condition admits complete records
    // and makes the dereference below valid. A shortened directory yields the records that fit.
    for (qint64 i = 0; i < *count && 28 + 16 * i <= font.size(); ++i) {
        const qint64 record = 12 + 16 * i;
        out.insert(QString::fromLatin1(font.constData() + record, 4), *r.u32(record + 8));
    }
    return out;
}

// Looks for the four tables in the directory without reading their contents. A whole collection
// fails here because of its opening tag, so its faces must be extracted first.
bool SystemPdfFontLoader::isEmbeddableTrueType(const QByteArray& font) {
    const Reader r{font};
    if (font.size() < 12 || r.u32(0) != 0x00010000u) {
        return false;  // CFF outlines ("OTTO") and every other version
    }
    const QMap<QString, quint32> tables = tableOffsets(font);
    return tables.contains(QStringLiteral("head")) && tables.contains(QStringLiteral("cmap")) &&
           tables.contains(QStringLiteral("glyf")) && tables.contains(QStringLiteral("loca"));
}

// Accepts the font when a single Unicode subtable of its cmap maps all three probe characters to a
// glyph; characters spread over several subtables do not add up.
bool SystemPdfFontLoader::supportsChinese(const QByteArray& font) {
    const Reader r{font};
    const QMap<QString, quint32> tables = tableOffsets(font);
    if (!tables.contains(QStringLiteral("cmap"))) {
        return false;
    }
    const qint64 c = tables.value(QStringLiteral("cmap"));
    if (!r.has(c, 4)) {
        return false;
    }
    const quint16 records = *r.u16(c + 2);
    for (qint64 i = 0; i < records; ++i) {
        const qint64 record = c + 4 + 8 * i;
        if (!r.has(record, 8)) {
            return false;
        }
        const quint16 platform = *r.u16(record);
        const quint16 encoding = *r.u16(record + 2);
        // Platform 0 is Unicode, and Windows encodings 1 and 10 are its Unicode maps; other
        // records use codes to which the probes do not apply.
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) {
            continue;
        }
        // Subtable offsets count from the start of the cmap table, not of the file.
        const qint64 subtable = c + *r.u32(record + 4);
        const auto format = r.u16(subtable);
        // Another format is passed over, as a later record may still lead to a readable one.
        if (!format || (*format != 4 && *format != 12)) {
            continue;
        }
        static constexpr std::array<quint32, 3> kProbes{0x4E2D /* 中 */, 0x6587 /* 文 */, 0x4E00 /* 一 */};
        const bool all = std::all_of(kProbes.cbegin(), kProbes.cend(), [&](quint32 cp) {
            return *format == 4 ? format4Contains(font, subtable, cp) : format12Contains(font, subtable, cp);
        });
        if (all) {
            return true;
        }
    }
    return false;
}

// Looks a character up in a segment map. s is the start of the subtable within the font, and data
// that ends too early counts as not found.
bool SystemPdfFontLoader::format4Contains(const QByteArray& font, qint64 s, quint32 codePoint) {
    const Reader r{font};
    if (codePoint > 0xFFFF || !r.has(s, 16)) {
        return false;
    }
    // The field holds twice the number of segments. The four arrays follow one another, with two
    // unused bytes after the end codes: for 2 segments they start at s + 14, s + 20, s + 24 and s
    // + 28.
    const qint64 segCount = *r.u16(s + 6) / 2;
    const qint64 ends = s + 14;
    const qint64 starts = s + 16 + 2 * segCount;
    const qint64 deltas = starts + 2 * segCount;
    const qint64 ranges = deltas + 2 * segCount;
    for (qint64 k = 0; k < segCount; ++k) {
        const auto end = r.u16(ends + 2 * k);
        if (!end) {
            return false;
        }
        // End codes ascend, so the first one not below the character marks the sole segment that
        // can hold it; from there the function returns either way.
        if (*end < codePoint) {
            continue;
        }
        const auto start = r.u16(starts + 2 * k);
        const auto delta = r.u16(deltas + 2 * k);
        const auto range = r.u16(ranges + 2 * k);
        if (!start || !delta || !range || codePoint < *start) {
            return false;
        }
        quint32 glyph = 0;
        if (*range == 0) {
            // The sum wraps at 16 bits: character 0x4E2D (20013) with delta 45623 gives 65636,
            // which is glyph 100.
            glyph = (codePoint + *delta) % 65536;
        } else {
            // The range value is a byte distance measured from its own place in the array. With
            // range 4 and a character 3 after the segment start, the glyph is read 4 + 6 = 10
            // bytes after that place.
            const auto value = r.u16(ranges + 2 * k + *range + 2 * (qint64(codePoint) - *start));
            if (!value) {
                return false;
            }
            // A stored zero means no glyph and must stay zero, so the delta is not added to it.
            glyph = *value == 0 ? 0 : (*value + *delta) % 65536;
        }
        return glyph != 0;
    }
    return false;
}

// Looks a character up in a map of groups, which are 12 bytes each and also cover characters
// beyond 16 bits.
bool SystemPdfFontLoader::format12Contains(const QByteArray& font, qint64 s, quint32 codePoint) {
    const Reader r{font};
    if (!r.has(s, 16)) {
        return false;
    }
    const quint32 groups = *r.u32(s + 12);
    for (qint64 j = 0; j < groups; ++j) {
        const qint64 group = s + 16 + 12 * j;
        // Ends the loop where the data ends, however large the stored group count is.
        if (!r.has(group, 12)) {
            return false;
        }
        const quint32 start = *r.u32(group);
        const quint32 end = *r.u32(group + 4);
        const quint32 glyph = *r.u32(group + 8);
        // Groups ascend by start, so no later one can hold the character.
        if (start > codePoint) {
            return false;
        }
        if (codePoint <= end) {
            // Glyphs run in step with the characters: in a group from 0x4E00 with first glyph 500,
            // 0x4E2D is 45 further on and gets 545. Glyph 0 is the missing glyph.
            return quint32(glyph + (codePoint - start)) != 0;
        }
    }
    return false;
}

// Adds the bytes up as big-endian 32-bit words, modulo 2^32. The bytes 01 02 03 04 05 give
// 0x01020304 + 0x05000000 = 0x06020304.
quint32 SystemPdfFontLoader::checksum(const QByteArray& bytes) {
    quint64 sum = 0;
    for (qint64 at = 0; at < bytes.size(); at += 4) {
        // A last word cut short counts with zero bytes after it.
        quint32 word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | (at + i < bytes.size() ? uchar(bytes.at(at + i)) : 0);
        }
        sum += word;
    }
    return quint32(sum & 0xFFFFFFFFu);
}

// Builds a standalone font from one face of a collection. A first pass checks the table records
// and adds up the size; the output is allocated and filled after that, so a refused face costs no
// copying.
Result<QByteArray> SystemPdfFontLoader::extractTrueTypeCollectionFont(const QByteArray& collection,
                                                                      int index) {
    const Reader r{collection};
    if (collection.size() < 12 || r.u32(0) != kTtcf) {
        return Result<QByteArray>::failure(ErrorCode::kInvalid, QStringLiteral("不是 TrueType Collection"));
    }
    const quint32 faces = *r.u32(8);
    // The sign is tested before the cast, which would turn a negative index into a large number.
    if (index < 0 || quint32(index) >= faces) {
        return Result<QByteArray>::failure(
            ErrorCode::kInvalid,
            QStringLiteral("index %1 不在 0 到 %2 之间").arg(index).arg(qint64(faces) - 1));
    }
    // Face offsets of 4 bytes each start at byte 12, so index 2 is read at byte 20.
    const auto offset = r.u32(12 + 4 * qint64(index));
    const auto tableCount = offset ? r.u16(qint64(*offset) + 4) : std::nullopt;
    // Covers the face header and its whole table directory, which is what lets the reads in the
    // loop below be dereferenced unchecked.
    if (!tableCount || !r.has(*offset, 12 + 16 * qint64(*tableCount))) {
        return Result<QByteArray>::failure(ErrorCode::kInvalid, QStringLiteral("字体目录超出文件"));
    }
    struct Table {
        quint32 tag, checksum, offset, length;
    };
    QList<Table> tables;
    const qint64 header = 12 + 16 * qint64(*tableCount);
    qint64 total = header;
    for (qint64 j = 0; j < *tableCount; ++j) {
        const qint64 record = qint64(*offset) + 12 + 16 * j;
        const Table t{*r.u32(record), *r.u32(record + 4), *r.u32(record + 8), *r.u32(record + 12)};
        // Each table lies inside the file, and the face together is no larger than the file
        // (tables pointing at the same bytes many times would make it so).
        if (!r.has(t.offset, t.length)) {
            return Result<QByteArray>::failure(ErrorCode::kInvalid, QStringLiteral("字体表超出文件"));
        }
        total += padded(t.length);
        // The allowance covers the new header and the padding, at most 3 bytes a table. Testing
        // while the total grows refuses an oversized face before its buffer is allocated.
        if (total > collection.size() + header + 4 * qint64(*tableCount)) {
            return Result<QByteArray>::failure(ErrorCode::kTooLarge, QStringLiteral("字体表大于文件"));
        }
        tables.append(t);
    }
    // Filling with zeros also sets the padding between tables, which the checksum below includes.
    QByteArray out(total, '\0');
    // The 12 header bytes can be kept as they are, because the number of tables does not change.
    std::copy_n(collection.constData() + *offset, 12, out.data());
    qint64 position = header;
    std::optional<qint64> head;
    for (qsizetype j = 0; j < tables.size(); ++j) {
        const Table& t = tables[j];
        const qint64 record = 12 + 16 * qint64(j);
        write32(out, record, t.tag);
        write32(out, record + 4, t.checksum);
        // The offset is the one field of the record that changes. With 10 tables the header takes
        // 172 bytes; if the first table has 54, it is padded to 56 and the next starts at 228.
        write32(out, record + 8, quint32(position));
        write32(out, record + 12, t.length);
        std::copy_n(collection.constData() + t.offset, t.length, out.data() + position);
        // The adjustment field occupies bytes 8 to 11 of this table, so a shorter one is left
        // alone.
        if (t.tag == 0x68656164 /* head */ && t.length >= 12) {
            head = position;
        }
        position += padded(t.length);
    }
    if (head) {
        // The field has to be zero while the sum is taken, and all tables must already be in
        // place. The value written then makes the whole file sum to 0xB1B0AFBA, as the font format
        // requires.
        write32(out, *head + 8, 0);
        write32(out, *head + 8, quint32(0xB1B0AFBAu - checksum(out)));
    }
    return Result<QByteArray>::success(out);
}

// Returns the indices of the usable faces: 0 for a suitable plain font, an empty list for an
// unsuitable one.
QList<int> SystemPdfFontLoader::trueTypeFaces(const QByteArray& file) {
    const Reader r{file};
    QList<int> out;
    if (file.size() < 12 || r.u32(0) != kTtcf) {
        if (isEmbeddableTrueType(file)) {
            out << 0;
        }
        return out;
    }
    const quint32 count = *r.u32(8);
    // The count comes from the file, so 256 caps the work. Extraction stops at the first broken
    // face and keeps the indices found before it.
    for (quint32 i = 0; i < count && i < 256; ++i) {
        const Result<QByteArray> face = extractTrueTypeCollectionFont(file, int(i));
        if (!face) {
            break;
        }
        if (isEmbeddableTrueType(face.value())) {
            out << int(i);
        }
    }
    return out;
}

QStringList SystemPdfFontLoader::discoverSystemFontFiles(const QStringList& folders) {
    QStringList paths;
    QSet<QString> seen;
    QSet<QString> listed;
    for (const QString& folder : folders) {
        // A folder given twice is walked once, and a path that is no folder is passed over.
        if (listed.contains(folder) || !QFileInfo(folder).isDir()) {
            continue;
        }
        listed.insert(folder);
        QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString lower = path.toLower();
            // The seen set covers nested folders: when both a folder and its subfolder are given,
            // their common files would otherwise be listed twice.
            if ((lower.endsWith(QLatin1String(".ttf")) || lower.endsWith(QLatin1String(".ttc"))) &&
                !seen.contains(path)) {
                seen.insert(path);
                paths.append(path);
            }
        }
    }
    return paths;
}

QList<LoadedSystemFont> SystemPdfFontLoader::loadFontFaces(const QStringList& pathsGiven, const Log& warn,
                                                           bool stopAfterFirstChineseFont) {
    QStringList paths = pathsGiven;
    // Promising files come first, which decides ties in bestFont and what
    // stopAfterFirstChineseFont returns. The stable sort keeps the given order among equal scores.
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return combinedFontScore(a) > combinedFontScore(b);
    });
    QList<LoadedSystemFont> faces;
    for (const QString& path : std::as_const(paths)) {
        // Doubles as the state of this file: once it holds text, no further face is read.
        QString error;
        QFile file(path);
        if (file.size() > kMaxFontFile) {
            error = QStringLiteral("文件过大");
        } else if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
        }
        const QByteArray bytes = error.isEmpty() ? file.readAll() : QByteArray();
        const Reader r{bytes};
        const bool collection = bytes.size() >= 12 && r.u32(0) == kTtcf;
        // A plain font is treated as one face, so both kinds of file share the loop.
        const quint32 count = collection ? *r.u32(8) : 1;
        for (quint32 i = 0; error.isEmpty() && i < count; ++i) {
            QByteArray face = bytes;
            if (collection) {
                const Result<QByteArray> extracted = extractTrueTypeCollectionFont(bytes, int(i));
                if (!extracted) {
                    // Ends the work on this file, while faces already taken from it stay in the
                    // list.
                    error = extracted.error().message;
                    break;
                }
                face = extracted.value();
            }
            if (!isEmbeddableTrueType(face) || !supportsChinese(face)) {
                continue;
            }
            QString name = postScriptName(face);
            // Without a PostScript name the face index stands in, so the log lines still show
            // something.
            if (name.isEmpty()) {
                name = QString::number(i);
            }
            // A collection face is marked with its index, as in "fonts/a.ttc#2"; bestFont scores
            // this text and loadFrom logs it.
            faces.append(LoadedSystemFont{face, name,
                                          collection ? path + QLatin1Char('#') + QString::number(i) : path});
            if (stopAfterFirstChineseFont) {
                return faces;
            }
        }
        // Failures in files whose path holds no promising word are passed over silently.
        if (!error.isEmpty() && combinedFontScore(path) > 1 && warn) {
            warn(QStringLiteral("系统字体加载失败: ") + path + QStringLiteral(", ") + error);
        }
    }
    return faces;
}

std::optional<GovernmentPdfFonts> SystemPdfFontLoader::loadFrom(const QStringList& folders, const Log& info,
                                                                const Log& warn) {
    const QStringList paths = discoverSystemFontFiles(folders);
    QStringList candidates;
    QStringList others;
    for (const QString& path : paths) {
        (combinedFontScore(path) > 1 ? candidates : others).append(path);
    }
    QList<LoadedSystemFont> faces = loadFontFaces(candidates, warn);
    std::optional<LoadedSystemFont> body = bestFont(faces, GovernmentPdfFontRole::body);
    // Second round, entered when the promising files gave no body face. It stops at the first face
    // able to show Chinese; if that face's PostScript name does not score either, it becomes the
    // body face regardless.
    if (!body) {
        const QList<LoadedSystemFont> more = loadFontFaces(others, warn, true);
        faces.append(more);
        body = bestFont(faces, GovernmentPdfFontRole::body);
        if (!body && !more.isEmpty()) {
            body = more.first();
        }
    }
    const std::optional<QFont> bodyFont = body ? registered(*body) : std::nullopt;
    if (!bodyFont) {
        LogUtils::w(kNoFont);
        return std::nullopt;
    }
    // Returns the face together with its font, so that the log below names what is really used.
    // The body pair steps in both when nothing scores and when registration fails.
    const auto roleFace = [&](GovernmentPdfFontRole role) {
        const std::optional<LoadedSystemFont> best = bestFont(faces, role);
        const std::optional<QFont> font = best ? registered(*best) : std::nullopt;
        return font ? std::pair{*best, *font} : std::pair{*body, *bodyFont};
    };
    const auto [one, oneFont] = roleFace(GovernmentPdfFontRole::headingOne);
    const auto [two, twoFont] = roleFace(GovernmentPdfFontRole::headingTwo);
    if (info) {
        info(QStringLiteral("公文 PDF 正文字体: %1 (%2)").arg(body->name, body->source));
        info(QStringLiteral("公文 PDF 一级标题字体: %1 (%2)").arg(one.name, one.source));
        info(QStringLiteral("公文 PDF 二级标题字体: %1 (%2)").arg(two.name, two.source));
    }
    GovernmentPdfFonts fonts;
    fonts.bodyFont = *bodyFont;
    fonts.headingOneFont = oneFont;
    // Header level 1 uses the body font; levels 2 and 3 use the two heading fonts.
    fonts.headerFonts = {{1, *bodyFont}, {2, oneFont}, {3, twoFont}};
    return fonts;
}

void SystemPdfFontLoader::setFolderSource(std::function<QStringList()> folders) {
    folderSource() = std::move(folders);
    // Without this the next load would still return the fonts of the previous folders.
    cache().reset();
}

std::optional<GovernmentPdfFonts> SystemPdfFontLoader::loadGovernmentDocumentFonts(const Log& info,
                                                                                   const Log& warn) {
    // A failed load leaves the cache empty, so the next call searches again. After a success, info
    // and warn are no longer called.
    if (!cache()) {
        const QStringList folders = folderSource() ? folderSource()() : platform::systemFontFolders();
        cache() = loadFrom(folders, info, warn);
    }
    return cache();
}

}  // namespace vorlen::exporting
