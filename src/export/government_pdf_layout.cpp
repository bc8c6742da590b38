/*
 * Turns a note's rich-text operations into ready-made printed lines for an official document, so
 * that no wrapping is left for the drawing side. buildPageElements drives it: collectParagraphs
 * cuts the operations at line ends, resolveHeaderLevel picks a paragraph's style, wrapText breaks
 * its text on a grid of character cells, and combineLineTokens groups a body line into the units
 * that justification may push apart. Widths are counted in cells rather than measured from the
 * font, while the blocks carry points. No state is kept between calls.
 */
#include "export/government_pdf_layout.h"

#include <QRegularExpression>

#include "foundation/local_log.h"

namespace vorlen::exporting {
namespace {

// The side margins of 28 and 26 mm come to about 79.4 and 73.7 points, leaving about 442 points of
// page width for text.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Size and line height are points; width and indent are character cells of that size. The title
// has 18 cells of 24 points and the other styles 27 cells of 16, both 432 points, which fits
// between the margins. A change of size therefore needs a matching change of width.
struct LevelStyle {
    double size;
    double lineHeight;
    double width;
    double indent;
};

LevelStyle styleOf(std::optional<int> level) {
    if (!level) {
        return {16, 28, 27, 2};
    }
    if (*level == 1) {
        return {24, 32, 18, 0};
    }
    return {16, 32, 27, 0};
}

// A level without a face in the map, level 1 included, falls back to the first heading face.
QFont fontOf(std::optional<int> level, const GovernmentPdfFonts& fonts) {
    if (!level) {
        return fonts.bodyFont;
    }
    const auto found = fonts.headerFonts.constFind(*level);
    return found != fonts.headerFonts.cend() ? *found : fonts.headingOneFont;
}

// A cluster of more than one UTF-16 unit, such as a digit with a keycap mark, does not count and
// so ends a word.
bool isWordChar(const QString& cluster) {
    if (cluster.size() != 1) {
        return false;
    }
    const QChar c = cluster.front();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           QStringLiteral("_.:/-").contains(c);
}

// Hand-typed indents must go: they would add to the indent set later and keep the numbering
// patterns, anchored at the start, from matching.
QString trimmedParagraph(const QString& text) {
    int from = 0;
    int to = int(text.size());
    while (from < to && (text[from].isSpace() || text[from] == QChar(0x3000))) {
        ++from;
    }
    while (to > from && (text[to - 1].isSpace() || text[to - 1] == QChar(0x3000))) {
        --to;
    }
    return text.mid(from, to - from);
}

PdfBlock lineBlock(const QStringList& tokens, const QFont& face, double size, double height) {
    PdfBlock b;
    b.kind = PdfBlock::Kind::tokens;
    b.tokens = tokens;
    b.tokenFont = face;
    b.tokenFont.setPointSizeF(size);
    // Weight and slant are reset so that the look comes from the chosen face alone.
    b.tokenFont.setWeight(QFont::Normal);
    b.tokenFont.setItalic(false);
    b.height = height;
    return b;
}

}  // namespace

QString GovernmentParagraph::text() const {
    QString out;
    for (const auto& [t, a] : segments) {
        out += t;
    }
    return out;
}

PdfPageGeometry GovernmentPdfLayout::geometry() {
    return {QMarginsF(28 * kPointsPerMm, 37 * kPointsPerMm, 26 * kPointsPerMm, 35 * kPointsPerMm), 0};
}

// The operation that holds a newline gives the paragraph it ends its attributes. "A\nB" closes A
// and leaves B open for the next operation. Empty paragraphs are kept here and dropped by
// buildPageElements.
QList<GovernmentParagraph> GovernmentPdfLayout::collectParagraphs(const QJsonArray& ops) {
    QList<GovernmentParagraph> out;
    GovernmentParagraph current;
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        // An embed is passed over without closing the paragraph, so the text on both sides of it
        // joins.
        if (!op.value("insert").isString()) {
            continue;
        }
        const QJsonObject attributes = op.value("attributes").toObject();
        QString text = op.value("insert").toString();
        // "\r\n" has to be replaced first, or its "\r" would become a second line end.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        const QStringList pieces = text.split(u'\n');
        for (int i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].isEmpty()) {
                current.segments.append({pieces[i], attributes});
            }
            if (i + 1 < pieces.size()) {
                current.attributes = attributes;
                out << current;
                current = GovernmentParagraph();
            }
        }
    }
    // Text after the last newline has no line attributes, so this paragraph carries no header.
    if (!current.segments.isEmpty()) {
        out << current;
    }
    return out;
}

// Header 1 wins outright; after that the numbering beats the attribute. Header 3 on "一、总则" gives
// 2, while header 3 on unnumbered text stays 3.
std::optional<int> GovernmentPdfLayout::resolveHeaderLevel(const GovernmentParagraph& paragraph,
                                                           bool* failed) {
    const QJsonValue header = paragraph.attributes.value("header");
    std::optional<int> attribute;
    if (!header.isUndefined() && !header.isNull()) {
        const double n = header.toDouble(-1);
        // 2.5 differs from its truncated value and the text "2" is not a number, so both fail.
        if (!header.isDouble() || n != double(qint64(n))) {
            if (failed) {
                *failed = true;
            }
            return std::nullopt;
        }
        attribute = int(n);
        if (*attribute == 1) {
            return 1;
        }
    }
    // The four beginnings exclude one another, so at most one pattern matches and their order does
    // not matter.
    static const QList<std::pair<QRegularExpression, int>> kPatterns{
        {QRegularExpression(QStringLiteral("^[一二三四五六七八九十百千万]+、")), 2},
        {QRegularExpression(QStringLiteral("^[（(][一二三四五六七八九十百千万]+[）)]")), 3},
        {QRegularExpression(QStringLiteral("^[0-9]+[.．、]")), 4},
        {QRegularExpression(QStringLiteral("^[（(][0-9]+[）)]")), 5},
    };
    const QString text = trimmedParagraph(paragraph.text());
    for (const auto& [pattern, level] : kPatterns) {
        if (pattern.match(text).hasMatch()) {
            return level;
        }
    }
    return attribute;
}

// A person, a skin tone, a joiner and a laptop are four code points but one cluster, so wrapping
// cannot cut between them.
QStringList GovernmentPdfLayout::splitTextClusters(const QString& text) {
    const QList<uint> points = text.toUcs4();
    auto modifier = [](uint c) { return c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF); };
    QStringList out;
    for (int i = 0; i < points.size();) {
        QList<uint> cluster{points[i++]};
        while (i < points.size() && modifier(points[i])) {
            cluster << points[i++];
        }
        while (i < points.size() && points[i] == 0x200D) {
            cluster << points[i++];
            if (i < points.size()) {
                cluster << points[i++];
            }
        }
        out << QString::fromUcs4(reinterpret_cast<const char32_t*>(cluster.constData()), cluster.size());
    }
    return out;
}

// The first code point decides for the whole cluster: a keycap digit counts 0.56 like a plain
// digit.
double GovernmentPdfLayout::unitWidth(const QString& cluster) {
    const uint c = cluster.isEmpty() ? 0 : cluster.toUcs4().constFirst();
    if (c == 0x20 || c == 0x09) {
        return 0.5;
    }
    if (c <= 0x7F) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        return alnum ? 0.56 : 0.5;
    }
    return 1.0;
}

// Body text has 27 - 2 = 25 cells on its first line and 27 on later ones, so a 26th Chinese
// character opens the second line unless it is a closing mark.
QList<QStringList> GovernmentPdfLayout::wrapText(const QString& text, double indent, double width) {
    QList<QStringList> lines;
    QStringList current;
    double running = 0;
    for (const QString& cluster : splitTextClusters(text)) {
        const double w = unitWidth(cluster);
        if (!current.isEmpty()) {
            const double limit = lines.isEmpty() ? width - indent : width;
            // The tiny allowance absorbs rounding from adding up widths such as 0.56.
            if (running + w > limit + 1e-9) {
                if (kClosing.contains(cluster)) {
                    // A closing mark stays on its line, standing out beyond the width.
                } else if (current.size() > 1 && kOpening.contains(current.last())) {
                    // The opening mark moves down with the text it opens. When it is alone on the
                    // line it is left there, since moving it would leave an empty line.
                    const QString mark = current.takeLast();
                    lines << current;
                    current = QStringList{mark};
                    running = unitWidth(mark);
                } else {
                    lines << current;
                    current.clear();
                    running = 0;
                }
            }
        }
        current << cluster;
        running += w;
    }
    if (!current.isEmpty()) {
        lines << current;
    }
    return lines;
}

// Justification puts space between tokens, so marks must stick to their text: the clusters of
// "关于《ABC》的" become "关", "于", "《ABC》" and "的".
QStringList GovernmentPdfLayout::combineLineTokens(const QStringList& clusters) {
    QStringList tokens;
    QString prefix;
    QString word;
    for (const QString& c : clusters) {
        if (isWordChar(c)) {
            word += c;
            continue;
        }
        if (!word.isEmpty()) {
            tokens << prefix + word;
            prefix.clear();
            word.clear();
        }
        if (kOpening.contains(c) && c.size() == 1) {
            prefix += c;
        } else if (kClosing.contains(c) && c.size() == 1 && !tokens.isEmpty() && prefix.isEmpty()) {
            tokens.last() += c;
        } else {
            tokens << prefix + c;
            prefix.clear();
        }
    }
    if (!word.isEmpty()) {
        tokens << prefix + word;
    } else if (!prefix.isEmpty()) {
        // An opening mark with nothing after it still has to be printed, so it becomes a token.
        tokens << prefix;
    }
    return tokens;
}

std::optional<QList<PdfBlock>> GovernmentPdfLayout::buildPageElements(const QJsonArray& ops,
                                                                      const GovernmentPdfFonts& fonts) {
    QList<PdfBlock> blocks;
    bool first = true;
    bool titleSeen = false;
    for (const GovernmentParagraph& paragraph : collectParagraphs(ops)) {
        const QString text = trimmedParagraph(paragraph.text());
        if (text.isEmpty()) {
            continue;
        }
        bool failed = false;
        std::optional<int> level = resolveHeaderLevel(paragraph, &failed);
        // One bad header gives up the whole document. Blank paragraphs were skipped above, so
        // theirs is not looked at.
        if (failed) {
            LogUtils::e(QStringLiteral("公文标题级别无效"));
            return std::nullopt;
        }
        // The first paragraph with text becomes the title unless it has a level: one starting with
        // "一、" stays a level 2 heading.
        if (first && !level) {
            level = 1;
        }
        first = false;
        titleSeen = titleSeen || level == 1;
        const LevelStyle style = styleOf(level);
        const QFont face = fontOf(level, fonts);
        const QList<QStringList> lines = wrapText(text, style.indent, style.width);
        for (int i = 0; i < lines.size(); ++i) {
            if (!level) {
                PdfBlock b = lineBlock(combineLineTokens(lines[i]), face, style.size, style.lineHeight);
                b.role = QStringLiteral("body");
                // 2 × 16 = 32 points, which must match the two cells wrapText held back on the
                // first line.
                b.indentWidth = i == 0 ? 2 * style.size : 0;
                // The last line keeps its natural width, and a single token has no gap to widen.
                b.spread = i + 1 < lines.size() && b.tokens.size() >= 2;
                blocks << b;
            } else {
                // A heading line is joined into one token because it is aligned as a whole, not
                // spread.
                PdfBlock b = lineBlock({lines[i].join(QString())}, face, style.size, style.lineHeight);
                b.role = *level == 1 ? QStringLiteral("title") : QStringLiteral("heading%1").arg(*level);
                b.align = *level == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
                blocks << b;
            }
        }
    }
    if (!blocks.isEmpty() && !titleSeen) {
        LogUtils::w(QStringLiteral("公文没有标题"));
    }
    return blocks;
}

}  // namespace vorlen::exporting
