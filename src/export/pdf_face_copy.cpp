/*
 * Rebuilds one face of a font file or collection as a standalone font in memory. The face is
 * located through the file header, its table directory is read, and most tables are copied byte
 * for byte; the character map and the names are written anew, while two tables are dropped.
 * Looking a face up by family name walks the same directory and yields an index that the
 * rebuilding accepts. Reading goes through one bounds-checked accessor: where a whole range has
 * been checked first, the single reads inside it are dereferenced without a further test.
 */
#include "export/pdf_face_copy.h"

#include <QList>
#include <QMap>

#include <algorithm>
#include <array>

namespace vorlen::exporting {
namespace {

// Packs four characters with the first in the highest byte, as the file stores them, so "name"
// becomes 0x6E616D65 and compares directly with a tag read by u32. The array size of 5 admits only
// four-character literals plus their terminator.
constexpr quint32 tag(const char (&t)[5]) {
    return (quint32(uchar(t[0])) << 24) | (quint32(uchar(t[1])) << 16) | (quint32(uchar(t[2])) << 8) |
           quint32(uchar(t[3]));
}

/// Big-endian reads that fail instead of reading past the end.
struct Reader {
    // A reference, not a copy: the byte array must outlive the Reader.
    const QByteArray& bytes;
    [[nodiscard]] bool has(qint64 at, qint64 length) const {
        // The sum is done in 64 bits, so an offset and a length that both come from 32-bit fields
        // cannot wrap around and pass the test.
        return at >= 0 && length >= 0 && at + length <= bytes.size();
    }
    [[nodiscard]] std::optional<quint32> u32(qint64 at) const {
        if (!has(at, 4)) {
            return std::nullopt;
        }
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

void put16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8)).append(char(v & 0xFF));
}

void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v >> 16));
    put16(out, quint16(v & 0xFFFF));
}

struct Table {
    quint32 tag = 0;
    qint64 offset = 0;
    qint64 length = 0;
};

/// The table directory of the face at `offset`; nothing when a record points outside the file.
std::optional<QList<Table>> tablesAt(const Reader& r, qint64 offset) {
    const auto count = r.u16(offset + 4);
    // This one check covers the 12-byte header and all 16-byte records, which is why the u32
    // results in the loop can be dereferenced untested.
    if (!count || !r.has(offset + 12, qint64(*count) * 16)) {
        return std::nullopt;
    }
    QList<Table> tables;
    for (int i = 0; i < *count; ++i) {
        const qint64 record = offset + 12 + qint64(i) * 16;
        // Table offsets count from the start of the file, not of the face, also within a
        // collection. The stored checksum at record + 4 is passed over, since make computes its
        // own.
        const Table t{*r.u32(record), qint64(*r.u32(record + 8)), qint64(*r.u32(record + 12))};
        if (!r.has(t.offset, t.length)) {
            return std::nullopt;
        }
        tables << t;
    }
    return tables;
}

std::optional<qint64> faceOffset(const Reader& r, int index) {
    const auto first = r.u32(0);
    if (!first) {
        return std::nullopt;
    }
    // A file without the collection tag is a single font starting at 0, so only index 0 exists. In
    // a collection the face count is at 8 and the 32-bit offsets start at 12; the offset of face 2
    // is read at 20.
    if (*first != tag("ttcf")) {
        return index == 0 ? std::optional<qint64>(0) : std::nullopt;
    }
    const auto count = r.u32(8);
    if (!count || index < 0 || quint32(index) >= *count) {
        return std::nullopt;
    }
    const auto offset = r.u32(12 + qint64(index) * 4);
    return offset ? std::optional<qint64>(*offset) : std::nullopt;
}

const Table* find(const QList<Table>& tables, quint32 t) {
    const auto it = std::find_if(tables.begin(), tables.end(), [t](const Table& x) { return x.tag == t; });
    // Points into the caller's list, so it is valid only while that list lives unchanged.
    return it == tables.end() ? nullptr : &*it;
}

/// The code point to glyph map of the face's format-12 Unicode subtable.
std::optional<QMap<quint32, quint32>> unicodeMap(const Reader& r, const Table& cmap) {
    const auto count = r.u16(cmap.offset + 2);
    if (!count) {
        return std::nullopt;
    }
    for (int i = 0; i < *count; ++i) {
        const qint64 record = cmap.offset + 4 + qint64(i) * 8;
        const auto platform = r.u16(record);
        const auto encoding = r.u16(record + 2);
        const auto offset = r.u32(record + 4);
        if (!platform || !encoding || !offset) {
            return std::nullopt;
        }
        const qint64 sub = cmap.offset + *offset;
        // An unreadable format is an empty optional, which compares unequal to 12 and skips the
        // record. Accepted are platform 3 with encoding 10 (Windows, full Unicode) and platform 0
        // (Unicode); the first match is used and later ones are not looked at.
        if (r.u16(sub) != quint16(12) || !((*platform == 3 && *encoding == 10) || *platform == 0)) {
            continue;
        }
        const auto groups = r.u32(sub + 12);
        // The groups must fit both the file and the cmap table itself, so a false count cannot
        // pull in bytes of a neighbouring table.
        if (!groups || !r.has(sub + 16, qint64(*groups) * 12) ||
            sub + 16 + qint64(*groups) * 12 > cmap.offset + cmap.length) {
            return std::nullopt;
        }
        QMap<quint32, quint32> map;
        qint64 visited = 0;  // overlapping groups could otherwise make the walk endless
        for (quint32 g = 0; g < *groups; ++g) {
            const qint64 at = sub + 16 + qint64(g) * 12;
            const quint32 start = *r.u32(at);
            const quint32 end = *r.u32(at + 4);
            const quint32 glyph = *r.u32(at + 8);
            visited += qint64(end) - qint64(start) + 1;
            // Tested before the group is walked. The limit on `end` also keeps ++c from wrapping
            // past the largest 32-bit value, and 0x110000 is the number of all Unicode code
            // points.
            if (end < start || end > 0x10FFFF || visited > 0x110000) {
                return std::nullopt;
            }
            for (quint32 c = start; c <= end; ++c) {
                if (c < 0x2E80 || c > 0x2FDF) {
                    // The glyph is counted from the group's start even when code points are left
                    // out, so those behind the gap keep their glyphs: in a group 0x2FD0–0x2FE1
                    // starting at glyph 100, 0x2FE0 still maps to 116.
                    map.insert(c, glyph + (c - start));
                }
            }
        }
        return map;
    }
    return std::nullopt;
}

QByteArray cmapTable(const QMap<quint32, quint32>& map) {
    QList<std::array<quint32, 3>> groups;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A group grows only while code point and glyph both advance by one. 0x41→5, 0x42→6,
        // 0x43→9 gives {0x41, 0x42, 5} and {0x43, 0x43, 9}. QMap iterates in ascending key order,
        // which yields the sorted groups format 12 requires.
        if (!groups.isEmpty() && groups.last()[1] + 1 == it.key() &&
            groups.last()[2] + (groups.last()[1] - groups.last()[0]) + 1 == it.value()) {
            groups.last()[1] = it.key();
        } else {
            groups.append({it.key(), it.key(), it.value()});
        }
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 3);
    put16(out, 10);
    // Offset of the subtable: 4 bytes of header plus the single 8-byte record.
    put32(out, 12);
    put16(out, 12);
    put16(out, 0);
    // Counts from the subtable's own format field, without the 12 bytes before it; two groups give
    // 40.
    put32(out, quint32(16 + groups.size() * 12));
    put32(out, 0);
    put32(out, quint32(groups.size()));
    for (const auto& g : groups) {
        put32(out, g[0]);
        put32(out, g[1]);
        put32(out, g[2]);
    }
    return out;
}

QByteArray nameTable(const QString& family, const QString& style) {
    // The ids are family, style, unique name, full name and PostScript name, listed in the
    // ascending order name records must have. A PostScript name may hold no spaces, so "My Font"
    // with "Bold" becomes "MyFont-Bold".
    const QList<std::pair<quint16, QString>> names{{1, family},
                                                   {2, style},
                                                   {3, family + u' ' + style},
                                                   {4, family + u' ' + style},
                                                   {6, QString(family + u'-' + style).remove(u' ')}};
    QByteArray strings;
    QByteArray out;
    put16(out, 0);
    put16(out, quint16(names.size()));
    // Where the strings begin, right after the records: 6 + 5 * 12 = 66.
    put16(out, quint16(6 + names.size() * 12));
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (QChar c : text) {
            put16(utf16, c.unicode());
        }
        put16(out, 3);
        put16(out, 1);
        put16(out, 0x409);
        put16(out, id);
        put16(out, quint16(utf16.size()));
        // Taken before the text is appended, so it is this string's start relative to the string
        // area.
        put16(out, quint16(strings.size()));
        strings += utf16;
    }
    return out + strings;
}

quint32 checksum(const QByteArray& data) {
    quint64 sum = 0;  // summed wide, kept modulo 2^32
    for (qsizetype i = 0; i < data.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k) {
            // Missing bytes of the last word count as zero, matching the padding make appends: 01
            // 02 03 04 05 sums as 0x01020304 + 0x05000000 = 0x06020304.
            word = (word << 8) | (i + k < data.size() ? uchar(data[i + k]) : 0);
        }
        sum += word;
    }
    return quint32(sum & 0xFFFFFFFFu);
}

/// The subfamily of the face ("Regular", "Bold") from its name table, "Regular" when unknown.
QString familyOf(const Reader& r, const Table& name, quint16 wanted) {
    const auto count = r.u16(name.offset + 2);
    const auto storage = r.u16(name.offset + 4);
    if (!count || !storage) {
        return {};
    }
    for (int i = 0; i < *count; ++i) {
        const qint64 rec = name.offset + 6 + qint64(i) * 12;
        const auto platform = r.u16(rec);
        const auto id = r.u16(rec + 6);
        const auto length = r.u16(rec + 8);
        const auto offset = r.u16(rec + 10);
        if (!platform || !id || !length || !offset) {
            return {};
        }
        const qint64 at = name.offset + *storage + *offset;
        // A string reaching outside the file or the name table is passed over, so a later record
        // can still match.
        if (*platform != 3 || *id != wanted || !r.has(at, *length) ||
            at + *length > name.offset + name.length) {
            continue;
        }
        QString text;
        for (int k = 0; k + 1 < *length; k += 2) {
            text.append(QChar(*r.u16(at + k)));
        }
        return text;
    }
    return {};
}

}  // namespace

std::optional<int> PdfFaceCopy::faceNamed(const QByteArray& file, const QString& family) {
    const Reader r{file};
    // Usually ends when faceOffset runs out of faces, for a single font at index 1; 64 bounds the
    // work when a collection claims more.
    for (int i = 0; i < 64; ++i) {
        const std::optional<qint64> offset = faceOffset(r, i);
        if (!offset) {
            return std::nullopt;
        }
        const std::optional<QList<Table>> tables = tablesAt(r, *offset);
        const Table* name = tables ? find(*tables, tag("name")) : nullptr;
        // Id 1 is the family, id 16 the typographic family. A face with an unreadable directory or
        // no name table is skipped without ending the search.
        if (name && (familyOf(r, *name, 1) == family || familyOf(r, *name, 16) == family)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> PdfFaceCopy::make(const QByteArray& file, int faceIndex, const QString& family) {
    const Reader r{file};
    const std::optional<qint64> offset = faceOffset(r, faceIndex);
    if (!offset) {
        return std::nullopt;
    }
    const auto version = r.u32(*offset);
    const std::optional<QList<Table>> tables = tablesAt(r, *offset);
    if (!version || !tables) {
        return std::nullopt;
    }
    const Table* cmap = find(*tables, tag("cmap"));
    const Table* name = find(*tables, tag("name"));
    if (!cmap || !name) {
        return std::nullopt;
    }
    const std::optional<QMap<quint32, quint32>> map = unicodeMap(r, *cmap);
    if (!map || map->isEmpty()) {
        return std::nullopt;
    }
    QString style = familyOf(r, *name, 2);
    if (style.isEmpty()) {
        style = QStringLiteral("Regular");
    }
    QList<std::pair<quint32, QByteArray>> out;
    for (const Table& t : *tables) {
        // The first two are replaced below. DSIG is a signature over the original bytes, which the
        // copy no longer has.
        if (t.tag == tag("cmap") || t.tag == tag("name") || t.tag == tag("GSUB") || t.tag == tag("DSIG")) {
            continue;
        }
        out.append({t.tag, file.mid(t.offset, t.length)});
    }
    out.append({tag("cmap"), cmapTable(*map)});
    out.append({tag("name"), nameTable(family, style)});
    // The directory must be in ascending tag order. As tags are packed with the first character
    // highest, numeric order equals byte order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const int count = int(out.size());
    int power = 1;
    int selector = 0;
    // Finds the largest power of two not above the table count, for the directory's binary search
    // fields. With 12 tables, power is 8 and selector 3, so 128, 3 and 12 * 16 - 128 = 64 are
    // written.
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    QByteArray font;
    put32(font, *version);
    put16(font, quint16(count));
    put16(font, quint16(power * 16));
    put16(font, quint16(selector));
    put16(font, quint16(count * 16 - power * 16));
    // File position of the first table's data; 12 tables give 204. It is a multiple of 4, so
    // padding `data` alone keeps each table aligned.
    qint64 at = 12 + qint64(count) * 16;
    QByteArray data;
    for (const auto& [t, bytes] : out) {
        put32(font, t);
        put32(font, checksum(bytes));
        put32(font, quint32(at + data.size()));
        // The length without padding: a 5-byte table occupies 8 bytes but is recorded as 5.
        put32(font, quint32(bytes.size()));
        data += bytes;
        while (data.size() % 4) {
            data.append('\0');
        }
    }
    return font + data;
}

}  // namespace vorlen::exporting
