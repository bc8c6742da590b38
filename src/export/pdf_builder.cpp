/*
 * Lays out a note's rich-text operations as page blocks for an ordinary PDF. buildPageElements
 * gathers text runs until a newline operation arrives, whose attributes then decide in lineBlock
 * how the line looks; embeds go through handleEmbed and become pictures, tables, dividers or
 * labels. Pictures have to be in the image cache beforehand, under the keys imageKey makes,
 * because nothing is loaded here. A malformed embed ends as a message, a placeholder or a log
 * entry and does not stop the build. Between calls nothing is kept but constant colours, tables
 * and patterns.
 */
#include "export/pdf_builder.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <array>
#include <numeric>

#include "foundation/local_log.h"

namespace vorlen::exporting {
namespace {

// These colours are shared more widely than their names say: the grey fill also backs code, labels
// and the empty-table message, the quote bar colour also draws dividers and the outer table
// border, and the code border colour also draws the table grid.
const QColor kGreyFill(0xF5, 0xF5, 0xF5);
const QColor kQuoteBar(0xBD, 0xBD, 0xBD);
const QColor kCodeBorder(0xE0, 0xE0, 0xE0);
const QColor kChipText(0x61, 0x61, 0x61);
const QColor kNoticeFill(0xFF, 0xEB, 0xEE);
const QColor kNoticeBorder(0xEF, 0x9A, 0x9A);
const QColor kNoticeText(0xD3, 0x2F, 0x2F);

// Without bold the weight is left as it came, so a face that is already bold stays bold.
QFont sized(QFont font, double size, bool bold = false) {
    font.setPointSizeF(size);
    if (bold) {
        font.setWeight(QFont::Bold);
    }
    return font;
}

// A run waiting for its line end: its own attributes are known at once, those of the line only
// when the newline operation comes.
struct Segment {
    QString text;
    QJsonObject attributes;
};

// A level outside 1 to 6 gets the size of level 1. So does a header that is not a whole number,
// because spanOf reads it as 0.
int headerSize(qint64 level) {
    switch (level) {
        case 1:
            return 24;
        case 2:
            return 20;
        case 3:
            return 18;
        case 4:
            return 16;
        case 5:
            return 14;
        case 6:
            return 13;
        default:
            return 24;
    }
}

// Later settings override earlier ones: 12 points by default, then the header's size, then the
// run's own "size". Header 2 with "size" set to "18px" gives bold text of 18 points, not 20.
PdfSpan spanOf(const QString& text, const QJsonObject& a, const PdfFonts& fonts) {
    PdfSpan s;
    s.text = text;
    double size = 12;
    bool bold = false;
    const QJsonValue header = a.value("header");
    if (!header.isUndefined() && !header.isNull()) {
        size = headerSize(header.toInteger());
        bold = true;
    }
    if (a.value("bold").toBool()) {
        bold = true;
    }
    const QJsonValue sizeValue = a.value("size");
    if (sizeValue.isString()) {
        bool ok = false;
        // "18px" and "18" read alike; a word such as "large" does not parse and leaves the size
        // found so far.
        const double parsed = sizeValue.toString().trimmed().remove(QStringLiteral("px")).toDouble(&ok);
        if (ok) {
            size = parsed;
        }
    } else if (sizeValue.isDouble()) {
        size = sizeValue.toDouble();
    }
    // 100 becomes 72 and 0 becomes 8, which also keeps the point size positive, as QFont requires.
    size = std::clamp(size, 8.0, 72.0);
    s.font = sized(bold ? fonts.bold : fonts.regular, size, bold);
    s.font.setItalic(a.value("italic").toBool());
    // A missing or unreadable colour leaves the span black.
    if (const auto color = PdfBuilder::parseColor(a.value("color"))) {
        s.color = *color;
    }
    s.background = PdfBuilder::parseColor(a.value("background"));
    s.underline = a.value("underline").toBool();
    s.strike = a.value("strike").toBool();
    return s;
}

// A missing or unknown value means left.
Qt::Alignment alignOf(const QJsonObject& line) {
    const QString align = line.value("align").toString();
    if (align == QLatin1String("center")) {
        return Qt::AlignHCenter;
    }
    if (align == QLatin1String("right")) {
        return Qt::AlignRight;
    }
    if (align == QLatin1String("justify")) {
        return Qt::AlignJustify;
    }
    return Qt::AlignLeft;
}

// Header, quote, code and list are tested in this order, and each one that applies replaces the
// role and box set before it. A list row inside a quote therefore has the list's margins and no
// quote bar, while a header keeps its effect on the text size in every case.
PdfBlock lineBlock(const QList<Segment>& segments, const QJsonObject& line, const PdfFonts& fonts) {
    PdfBlock b;
    b.role = QStringLiteral("line");
    const QJsonValue header = line.value("header");
    for (const Segment& seg : segments) {
        QJsonObject a = seg.attributes;
        if (!header.isUndefined() && !header.isNull()) {
            // The line's header replaces the run's own and reaches spanOf this way. The change is
            // made on a copy, so the segment itself stays as it was.
            a.insert("header", header);
        }
        b.spans << spanOf(seg.text, a, fonts);
    }
    b.align = alignOf(line);
    if (!header.isUndefined() && !header.isNull()) {
        b.role = QStringLiteral("heading");
        // The box has margins and nothing to draw, yet having a box at all stops splitsAtLines, so
        // a heading moves to the next page whole.
        b.box = PdfBoxStyle{QMarginsF(0, 8, 0, 8)};
    }
    if (line.value("blockquote").toBool()) {
        b.role = QStringLiteral("quote");
        PdfBoxStyle box;
        box.margin = QMarginsF(0, 4, 0, 4);
        box.padding = QMarginsF(12, 12, 12, 12);
        box.background = kGreyFill;
        box.leftBar = kQuoteBar;
        box.leftBarWidth = 4;
        b.box = box;
    }
    if (line.value("code-block").toBool()) {
        b.role = QStringLiteral("code");
        PdfBoxStyle box;
        box.margin = QMarginsF(0, 4, 0, 4);
        box.padding = QMarginsF(12, 12, 12, 12);
        box.background = kGreyFill;
        box.border = kCodeBorder;
        box.borderWidth = 1;
        box.radius = 4;
        b.box = box;
    }
    const QJsonValue list = line.value("list");
    // A value that is not text, such as false or null, makes no list row.
    if (list.isString()) {
        b.role = QStringLiteral("list");
        b.marker = list.toString() == QLatin1String("ordered") ? QStringLiteral("1.") : QStringLiteral("•");
        b.markerFont = sized(fonts.regular, 12);
        b.markerWidth = 20;
        // Indent 2 moves the row 40 points to the right; a negative or missing indent counts as 0.
        const double indent = double(std::max<qint64>(0, line.value("indent").toInteger())) * 20;
        b.box = PdfBoxStyle{QMarginsF(indent, 2, 0, 2)};
    }
    return b;
}

PdfBlock notice(const QString& text, const PdfFonts& fonts) {
    PdfBlock b = PdfBuilder::textBlock(text, fonts.regular, 12, kNoticeText, QStringLiteral("notice"));
    PdfBoxStyle box;
    box.padding = QMarginsF(8, 8, 8, 8);
    box.background = kNoticeFill;
    box.border = kNoticeBorder;
    box.borderWidth = 1;
    box.radius = 4;
    b.box = box;
    return b;
}

// A label standing by itself on the page. The overload further down makes labels for use inside a
// column, with a line limit and a width fitted to the text.
PdfBlock chip(const QString& text, const PdfFonts& fonts) {
    PdfBlock b = PdfBuilder::textBlock(text, fonts.regular, 12, kChipText, QStringLiteral("chip"));
    PdfBoxStyle box;
    box.padding = QMarginsF(8, 4, 8, 4);
    box.background = kGreyFill;
    box.radius = 4;
    b.box = box;
    return b;
}

// The first known key found decides the kind, and other keys in the embed are ignored. A gap of 8
// points follows in each case, even when the embed itself put nothing on the page.
void handleEmbed(const QJsonObject& embed, QList<PdfBlock>& out, const PdfFonts& fonts,
                 const PdfImageCache& images) {
    // The ordinary margins leave 595.28 - 180 = 415.28 points, the width a picture may take.
    const double width = PdfPageGeometry::ordinary().contentWidth();
    if (embed.contains("styled-image")) {
        const QJsonValue value = embed.value("styled-image");
        if (!value.isObject()) {
            LogUtils::w(QStringLiteral("styled-image 数据格式不正确"));
        } else {
            const QString key = PdfBuilder::imageKey(value.toObject());
            const auto found = images.constFind(key);
            // A null picture in the cache counts as missing. A missing picture gets a placeholder,
            // unless it is flagged as a transcript marker, which is then left out silently.
            if (found != images.cend() && !found->isNull()) {
                out << PdfBuilder::imageBlock(*found, width, PdfPageGeometry::kMaxEmbedImageHeight);
            } else if (!value.toObject().value("transcript_marker").toBool()) {
                out << PdfBuilder::embedPlaceholder(value.toObject(), fonts);
            }
        }
    } else if (embed.contains("table")) {
        QJsonValue value = embed.value("table");
        if (value.isString()) {
            // Text that is not a JSON object turns into an empty object here, so it ends as the
            // empty-table message. The notice below is for values that are neither text nor
            // object, such as a number or an array.
            value = QJsonDocument::fromJson(value.toString().toUtf8()).object();
        }
        if (value.isObject()) {
            out << PdfBuilder::tableBlock(value.toObject(), fonts);
        } else {
            out << notice(QStringLiteral("[表格解析失败]"), fonts);
        }
    } else if (embed.contains("divider")) {
        PdfBlock rule;
        rule.kind = PdfBlock::Kind::rule;
        rule.role = QStringLiteral("rule");
        rule.height = 1;
        rule.color = kQuoteBar;
        rule.box = PdfBoxStyle{QMarginsF(0, 12, 0, 12)};
        out << rule;
    } else {
        const QString label = PdfBuilder::embedDisplayText(embed);
        if (!label.isEmpty()) {
            out << chip(label, fonts);
        }
    }
    out << PdfBuilder::gap(8);
}

}  // namespace

PdfBlock PdfBuilder::gap(double height) {
    PdfBlock b;
    b.kind = PdfBlock::Kind::gap;
    b.role = QStringLiteral("gap");
    b.height = height;
    return b;
}

// Just the size of the font is changed; weight and slant come from the face the caller picks.
PdfBlock PdfBuilder::textBlock(const QString& text, const QFont& font, double size, const QColor& color,
                               const QString& role) {
    PdfBlock b;
    b.role = role;
    PdfSpan s;
    s.text = text;
    s.font = sized(font, size);
    s.color = color;
    b.spans << s;
    return b;
}

namespace {

// Padding comes before margin in the parameters, and both are QMarginsF, so swapping them would
// compile unnoticed.
PdfBoxStyle frame(std::optional<QColor> fill, std::optional<QColor> border, double borderWidth, double radius,
                  QMarginsF padding = {}, QMarginsF margin = {}) {
    PdfBoxStyle box;
    box.background = fill;
    box.border = border;
    box.borderWidth = borderWidth;
    box.radius = radius;
    box.padding = padding;
    box.margin = margin;
    return box;
}

// The block is taken by value, so a freshly built one can be wrapped directly and the caller's own
// stays unchanged.
PdfBlock centred(PdfBlock b) {
    b.align = Qt::AlignHCenter;
    return b;
}

// A limit of 0 lines keeps the whole text, as PdfBlock defines it.
PdfBlock chip(const QString& text, const QFont& font, double size, const QColor& color, const QColor& fill,
              int maxLines) {
    PdfBlock b = centred(PdfBuilder::textBlock(text, font, size, color, QStringLiteral("chip")));
    b.box = frame(fill, std::nullopt, 0, 4, QMarginsF(8, 2, 8, 2));
    b.fitWidth = true;
    b.maxLines = maxLines;
    return b;
}

PdfBlock column(const QString& role) {
    PdfBlock b;
    b.kind = PdfBlock::Kind::column;
    b.role = role;
    return b;
}

}  // namespace

// An empty name is shown as an unknown picture here, whereas embedPlaceholder leaves its name
// label out. The size line needs both numbers, since one alone would print half a size.
PdfBlock PdfBuilder::attachmentPlaceholder(const QString& name, std::optional<qint64> width,
                                           std::optional<qint64> height, const PdfFonts& fonts) {
    PdfBlock b = column(QStringLiteral("placeholder"));
    b.box = frame(QColor(0xF5, 0xF5, 0xF5), QColor(0xBD, 0xBD, 0xBD), 2, 8, QMarginsF(12, 12, 12, 12));
    PdfBlock square = centred(textBlock(QStringLiteral("[IMG]"), fonts.regular, 24));
    square.box = frame(QColor(0xE0, 0xE0, 0xE0), std::nullopt, 0, 4);
    square.fixedSize = QSizeF(60, 60);
    b.children.push_back(square);
    b.children.push_back(gap(8));
    b.children.push_back(centred(textBlock(
        QStringLiteral("图片: ") + processEmojiInText(name.isEmpty() ? QStringLiteral("未知图片") : name),
        fonts.bold, 16)));
    if (width && height) {
        b.children.push_back(centred(textBlock(QStringLiteral("尺寸: %1×%2").arg(*width).arg(*height),
                                               fonts.regular, 10, brandGreen())));
    }
    return b;
}

// Stands in for a picture of the text that is not in the cache: an icon, a caption, the name, the
// size and a warning, top to bottom in the order they are added. A name that is missing or not
// text gets the unknown-picture wording, but an empty one is dropped together with its gap.
PdfBlock PdfBuilder::embedPlaceholder(const QJsonObject& styledImage, const PdfFonts& fonts) {
    const QJsonValue nameValue = styledImage.value(QStringLiteral("name"));
    const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("未知图片");
    // 640 passes; 640.5 and the text "640" give nothing, and then the size line is left out.
    const auto whole = [&](const char* key) -> std::optional<qint64> {
        const QJsonValue v = styledImage.value(QLatin1String(key));
        if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble()))) {
            return std::nullopt;
        }
        return qint64(v.toDouble());
    };
    const std::optional<qint64> width = whole("width");
    const std::optional<qint64> height = whole("height");

    PdfBlock b = column(QStringLiteral("placeholder"));
    b.box = frame(QColor(0xFA, 0xFA, 0xFA), QColor(0xE0, 0xE0, 0xE0), 1.5, 8, {}, QMarginsF(0, 8, 0, 8));
    // The minimum applies to the inner area: 117 points plus two borders of 1.5 make a frame of
    // 120.
    b.minHeight = 120 - 2 * 1.5;
    PdfBlock icon = column(QStringLiteral("icon"));
    icon.box = frame(QColor(0xEE, 0xEE, 0xEE), QColor(0xBD, 0xBD, 0xBD), 1.5, 6);
    icon.fixedSize = QSizeF(48, 36);
    PdfBlock mark = centred(textBlock(QStringLiteral("[IMG]"), fonts.bold, 8, brandGreen()));
    mark.box = frame(std::nullopt, brandGreen(), 1.5, 2);
    mark.fixedSize = QSizeF(20, 14);
    // push_back copies the block, so the mark has to be finished before it enters the icon, and
    // the icon before it enters the placeholder. Later changes to either would not show.
    icon.children.push_back(mark);
    b.children.push_back(icon);
    b.children.push_back(gap(12));
    b.children.push_back(
        centred(textBlock(QStringLiteral("[图片内容]"), fonts.bold, 13, QColor(0x61, 0x61, 0x61))));
    if (!name.isEmpty()) {
        b.children.push_back(gap(6));
        b.children.push_back(chip(processEmojiInText(name), fonts.regular, 10, QColor(0x15, 0x65, 0xC0),
                                  QColor(0xE3, 0xF2, 0xFD), 1));
    }
    if (width && height) {
        b.children.push_back(gap(3));
        b.children.push_back(centred(textBlock(QStringLiteral("尺寸: %1×%2").arg(*width).arg(*height),
                                               fonts.regular, 9, QColor(0x9E, 0x9E, 0x9E))));
    }
    b.children.push_back(gap(6));
    b.children.push_back(chip(QStringLiteral("[警告] 图片文件无法加载"), fonts.regular, 9,
                              QColor(0xD3, 0x2F, 0x2F), QColor(0xFF, 0xEB, 0xEE), 2));
    return b;
}

// The picture is scaled to the largest size that fits both limits with its proportions kept, and
// small ones are enlarged too. Within 415.28 × 380, a picture of 1000 × 500 pixels is drawn at
// 415.28 × 207.64 and one of 100 × 100 at 380 × 380.
PdfBlock PdfBuilder::imageBlock(const QImage& image, double width, double maxHeight) {
    PdfBlock b;
    b.kind = PdfBlock::Kind::image;
    b.role = QStringLiteral("image");
    b.image = image;
    const QSizeF size = QSizeF(image.size()).scaled(QSizeF(width, maxHeight), Qt::KeepAspectRatio);
    b.imageSize = size;
    return b;
}

namespace {

/// A table embed's cells as texts; a value of the wrong kind names itself in `error`.
struct TableCells {
    QStringList headers;
    QList<QStringList> rows;
    // Matched to the columns by position; the list may be shorter or longer than the headers.
    QStringList alignments;
};

// Missing and null both mean an empty list, so a table may leave out any part. Any other value
// that is not an array fails and writes the reason to `error`, which therefore must not be null.
std::optional<QStringList> textsOf(const QJsonValue& value, const QString& what, QString* error) {
    if (value.isUndefined() || value.isNull()) {
        return QStringList();
    }
    if (!value.isArray()) {
        *error = u'"' + what + QStringLiteral("\" 不是列表");
        return std::nullopt;
    }
    QStringList out;
    for (const QJsonValue& cell : value.toArray()) {
        if (cell.isString()) {
            out << cell.toString();
        } else if (cell.isDouble() || cell.isBool()) {
            // Numbers and booleans are taken as their text, so true becomes "true".
            out << cell.toVariant().toString();
        } else if (cell.isNull()) {
            // A null cell stays as an empty one, because dropping it would shift the cells after
            // it to the left.
            out << QString();
        } else {
            *error = u'"' + what + QStringLiteral("\" 的单元格不是文本");
            return std::nullopt;
        }
    }
    return out;
}

// One unusable cell fails the table as a whole, so a partly read table never comes out. When
// headers and alignments are both wrong, the message names the alignments, which are read last.
std::optional<TableCells> readTable(const QJsonObject& table, QString* error) {
    TableCells cells;
    const auto headers = textsOf(table.value("headers"), QStringLiteral("headers"), error);
    const auto alignments = textsOf(table.value("alignments"), QStringLiteral("alignments"), error);
    if (!headers || !alignments) {
        return std::nullopt;
    }
    cells.headers = *headers;
    cells.alignments = *alignments;
    const QJsonValue rows = table.value("rows");
    if (!rows.isUndefined() && !rows.isNull()) {
        if (!rows.isArray()) {
            *error = QStringLiteral("\"rows\" 不是列表");
            return std::nullopt;
        }
        for (const QJsonValue& row : rows.toArray()) {
            // A null row is read as an empty list and later filled up with blank cells by
            // tableBlock.
            const auto texts = textsOf(row, QStringLiteral("rows"), error);
            if (!texts) {
                return std::nullopt;
            }
            cells.rows << *texts;
        }
    }
    return cells;
}

PdfBlock tableMessage(const QString& text, const PdfFonts& fonts, const QColor& color, const QColor& fill,
                      const QColor& border) {
    PdfBlock b = PdfBuilder::textBlock(text, fonts.regular, 16, color, QStringLiteral("notice"));
    b.box = frame(fill, border, 1, 4, QMarginsF(12, 12, 12, 12));
    return b;
}

}  // namespace

// Takes away the backslashes that Markdown puts before its special characters: "a\_b" becomes
// "a_b".
QString PdfBuilder::unescapeTableCell(QString text) {
    // A backslash before a dot goes only after digits, so "1\." becomes "1." while "a\." stays as
    // it is.
    static const QRegularExpression kNumbered(QStringLiteral(R"((\d+)\\\.)"));
    text.replace(kNumbered, QStringLiteral("\\1."));
    static const std::array<std::pair<const char*, const char*>, 14> kEscapes{{{"\\*", "*"},
                                                                               {"\\_", "_"},
                                                                               {"\\[", "["},
                                                                               {"\\]", "]"},
                                                                               {"\\(", "("},
                                                                               {"\\)", ")"},
                                                                               {"\\#", "#"},
                                                                               {"\\-", "-"},
                                                                               {"\\+", "+"},
                                                                               {"\\!", "!"},
                                                                               {"\\`", "`"},
                                                                               {"\\|", "|"},
                                                                               {"\\{", "{"},
                                                                               {"\\}", "}"}}};
    for (const auto& [escaped, plain] : kEscapes) {
        text.replace(QLatin1String(escaped), QLatin1String(plain));
    }
    return text;
}

// Splits a cell into spans by its Markdown marks: "a **b** c" gives plain "a ", bold "b" and plain
// " c". Marks do not nest; what stands between a pair is taken as it is, so other marks inside it
// are printed.
QList<PdfSpan> PdfBuilder::tableCellSpans(const QString& cell, const PdfFonts& fonts, bool header) {
    const QString text = processEmojiInText(unescapeTableCell(cell));
    enum class Look { plain, boldItalic, bold, italic, code };
    const auto span = [&](const QString& part, Look look) {
        PdfSpan s;
        s.text = part;
        // In a header row everything is bold except code, which keeps the regular face.
        const bool bold = look == Look::bold || look == Look::boldItalic || (header && look != Look::code);
        s.font = sized(bold ? fonts.bold : fonts.regular, look == Look::code ? 14.4 : 16, bold);
        s.font.setItalic(look == Look::italic || look == Look::boldItalic);
        if (look == Look::code) {
            s.background = QColor(0xEE, 0xEE, 0xEE);
        }
        return s;
    };
    // The alternatives run from three marks down to one. With the single mark first, "**b**" would
    // be taken for italic text holding a stray asterisk.
    static const QRegularExpression kMarks(
        QStringLiteral(R"(\*\*\*(.+?)\*\*\*|___(.+?)___|\*\*(.+?)\*\*|__(.+?)__|\*(.+?)\*|_(.+?)_|`(.+?)`)"));
    // Entry g - 1 is the look of capture group g, so this list and the groups of the pattern must
    // change together.
    static constexpr std::array<Look, 7> kLooks{Look::boldItalic, Look::boldItalic, Look::bold, Look::bold,
                                                Look::italic,     Look::italic,     Look::code};
    QList<PdfSpan> spans;
    qsizetype last = 0;
    for (auto it = kMarks.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > last) {
            spans << span(text.mid(last, m.capturedStart() - last), Look::plain);
        }
        // Exactly one group takes part in a match; the others report a start of -1.
        for (int g = 1; g <= int(kLooks.size()); ++g) {
            if (m.capturedStart(g) >= 0) {
                spans << span(m.captured(g), kLooks[size_t(g - 1)]);
                break;
            }
        }
        last = m.capturedEnd();
    }
    if (last < text.size()) {
        spans << span(text.mid(last), Look::plain);
    }
    // This is reached for an empty cell, which still gets one span and with it a font.
    if (spans.isEmpty()) {
        spans << span(text, Look::plain);
    }
    return spans;
}

// Estimates how wide a cell prints, for comparing columns. The marks are removed first because
// they are not printed: "**合计** 12" becomes "合计 12" and counts 2 + 2 + 1 + 1 + 1 = 7.
int PdfBuilder::textContentLength(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    // Double marks have to be stripped before single ones, as the single asterisk pattern would
    // otherwise match across a double mark and leave asterisks behind.
    static const std::array<QRegularExpression, 5> kMarks{
        QRegularExpression(QStringLiteral(R"(\*\*(.+?)\*\*)")),
        QRegularExpression(QStringLiteral("__(.+?)__")), QRegularExpression(QStringLiteral(R"(\*(.+?)\*)")),
        QRegularExpression(QStringLiteral("(?<!_)_([^_]+)_(?!_)")),
        QRegularExpression(QStringLiteral("`(.+?)`"))};
    QString plain = text;
    for (const QRegularExpression& mark : kMarks) {
        plain.replace(mark, QStringLiteral("\\1"));
    }
    int length = 0;
    for (const QChar c : plain) {
        const char16_t u = c.unicode();
        // Counting goes by UTF-16 unit, so a character outside the basic plane, such as most
        // emoji, counts 2 through its two surrogates.
        const bool wide =
            (u > 0x4E00 && u < 0x9FFF) || (u > 0x3040 && u < 0x30FF) || (u > 0xAC00 && u < 0xD7AF);
        length += wide ? 2 : 1;
    }
    return length;
}

// Gives each column a share by its longest cell compared with the average of those lengths.
// Lengths 2, 10 and 30 average 14: 2 is below 4.2 and gets 0.6, 10 lies in the middle range and
// gets 1.0, 30 is above 28 and gets 2.0. The steps keep one long cell from squeezing the other
// columns to nothing.
QList<double> PdfBuilder::columnWidths(const QStringList& headers, const QList<QStringList>& rows,
                                       int columns) {
    // Nothing to share out, and the average below would divide by zero.
    if (columns <= 0) {
        return {};
    }
    QList<int> longest(columns, 0);
    for (int c = 0; c < columns; ++c) {
        if (c < headers.size()) {
            longest[c] = textContentLength(headers[c]);
        }
        for (const QStringList& row : rows) {
            if (c < row.size()) {
                longest[c] = std::max(longest[c], textContentLength(row[c]));
            }
        }
    }
    const int total = std::accumulate(longest.cbegin(), longest.cend(), 0);
    QList<double> flex;
    // When no cell has text, the columns share the width equally.
    if (total == 0) {
        return QList<double>(columns, 1.0);
    }
    const double average = double(total) / columns;
    for (const int m : longest) {
        // The order matters: the tighter bound is tested first on each side, or 0.6 and 2.0 could
        // not be reached. An empty column still gets 0.5 so that it stays visible.
        flex << (m == 0              ? 0.5
                 : m < 0.3 * average ? 0.6
                 : m < 0.6 * average ? 0.8
                 : m > 2 * average   ? 2.0
                 : m > 1.5 * average ? 1.5
                                     : 1.0);
    }
    return flex;
}

// Unreadable and empty tables come back as a message block in place of the table, so the caller
// can add the result without checking it.
PdfBlock PdfBuilder::tableBlock(const QJsonObject& table, const PdfFonts& fonts) {
    QString error;
    const std::optional<TableCells> data = readTable(table, &error);
    if (!data) {
        LogUtils::w(QStringLiteral("构建表格失败: ") + error);
        return tableMessage(QStringLiteral("[表格渲染失败: ") + error + u']', fonts, kNoticeText, kNoticeFill,
                            kNoticeBorder);
    }
    if (data->headers.isEmpty() && data->rows.isEmpty()) {
        return tableMessage(QStringLiteral("[空表格]"), fonts, brandGreen(), kGreyFill, kCodeBorder);
    }
    // Rows without headers keep the first row's cells as columns.
    const int columns =
        !data->headers.isEmpty() ? int(data->headers.size()) : int(data->rows.constFirst().size());
    QList<QStringList> rows;
    // Rows are brought to the same length because addRow reads every column by index. With three
    // columns, ["a"] becomes ["a", "", ""], and cells beyond the third are dropped.
    for (QStringList row : data->rows) {
        row = row.mid(0, columns);
        while (row.size() < columns) {
            row << QString();
        }
        rows << row;
    }
    PdfBlock b;
    b.kind = PdfBlock::Kind::table;
    b.role = QStringLiteral("table");
    b.gridColor = kCodeBorder;
    // Cells and fills are added together so that entry n of one belongs to row n of the other.
    auto addRow = [&](const QStringList& row, bool header, const QColor& fill) {
        QList<QList<PdfSpan>> cells;
        for (int c = 0; c < columns; ++c) {
            cells << tableCellSpans(row[c], fonts, header);
        }
        b.cells << cells;
        b.rowFill << fill;
    };
    if (!data->headers.isEmpty()) {
        addRow(data->headers, true, QColor(0xEE, 0xEE, 0xEE));
    }
    for (int r = 0; r < rows.size(); ++r) {
        // The striping counts from the first body row, which is white with or without a header row
        // above it.
        addRow(rows[r], false, r % 2 == 0 ? QColor(Qt::white) : QColor(0xFA, 0xFA, 0xFA));
    }
    b.columnFlex = columnWidths(data->headers, rows, columns);
    for (int c = 0; c < columns; ++c) {
        // Columns beyond the end of the alignments list, and unknown values, are set left.
        const QString align = c < data->alignments.size() ? data->alignments[c] : QString();
        b.columnAlign << (align == QLatin1String("center")  ? Qt::AlignHCenter
                          : align == QLatin1String("right") ? Qt::AlignRight
                                                            : Qt::AlignLeft);
    }
    PdfBoxStyle box;
    box.margin = QMarginsF(0, 8, 0, 8);
    box.border = kQuoteBar;
    box.borderWidth = 1;
    box.radius = 4;
    b.box = box;
    return b;
}

// The key is the embed's whole JSON, so any change to its attributes makes another key.
// QJsonObject keeps its keys sorted, so the order in which they were set makes no difference. The
// cache has to be filled with keys made here, or handleEmbed finds nothing.
QString PdfBuilder::imageKey(const QJsonObject& styledImage) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("styled-image"), styledImage}})
                                 .toJson(QJsonDocument::Compact));
}

// Takes hexadecimal text with or without "#". Colour names, wrong lengths and values that are not
// text give nothing, and the callers then keep their default.
std::optional<QColor> PdfBuilder::parseColor(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    QString text = value.toString().trimmed();
    if (text.startsWith(u'#')) {
        text.remove(0, 1);
    }
    bool ok = false;
    const uint number = text.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    switch (text.size()) {
        case 3:
            // Multiplying by 17 doubles the hex digit: A is 10, and 170 is AA. "#F00" therefore
            // equals "#FF0000".
            return QColor(((number >> 8) & 0xF) * 17, ((number >> 4) & 0xF) * 17, (number & 0xF) * 17);
        case 6:
            return QColor((number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF);
        case 8:
            // The editor writes highlights with their alpha first.
            return QColor((number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF, (number >> 24) & 0xFF);
        default:
            return std::nullopt;
    }
}

// The text shown for an embed that is drawn as a label. The first known key decides, and an empty
// or missing name is replaced by a general word, so that "@" or "#" does not stand alone.
QString PdfBuilder::embedDisplayText(const QJsonObject& embed) {
    // Gives empty text when the embed's value is no object or the field is missing or not text, so
    // one isEmpty check covers these cases.
    auto field = [](const QJsonValue& v, const char* key) {
        return v.isObject() ? v.toObject().value(QLatin1String(key)).toString() : QString();
    };
    QString label;
    if (embed.contains("styled-mention")) {
        const QJsonValue v = embed.value("styled-mention");
        QString name = field(v, "title");
        if (name.isEmpty()) {
            name = field(v, "text");
        }
        label = u'@' + (name.isEmpty() ? QStringLiteral("提及") : name);
    } else if (embed.contains("styled-tag")) {
        const QString name = field(embed.value("styled-tag"), "name");
        label = u'#' + (name.isEmpty() ? QStringLiteral("标签") : name);
    } else if (embed.contains("styled-embedQuote-mention")) {
        const QString title = field(embed.value("styled-embedQuote-mention"), "title");
        label = QStringLiteral("[引用: ") + (title.isEmpty() ? QStringLiteral("引用内容") : title) + u']';
    } else if (embed.contains("latex-math")) {
        const QJsonValue v = embed.value("latex-math");
        label = QStringLiteral("[数学公式: ") + (v.isString() ? v.toString() : QString()) + u']';
    } else {
        label = QStringLiteral("[未知嵌入内容]");
    }
    return processEmojiInText(label);
}

// Cuts a run in two stages: into sentences first, then sentences are packed together while they
// fit kMaxRunLength. Were the limit 100, sentences of 60, 50 and 30 would give pieces of 60 and
// 80. An empty result is possible when the text is short and blank.
QStringList PdfBuilder::splitLongText(const QString& text) {
    static const QString kEnds = QStringLiteral("。！？!?\n");
    QStringList sentences;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        // White space between two straight double quotes cuts too, and goes.
        if (text[i].isSpace() && i > 0 && text[i - 1] == u'"') {
            int end = i;
            while (end < text.size() && text[end].isSpace()) {
                ++end;
            }
            if (end < text.size() && text[end] == u'"') {
                if (!current.isEmpty()) {
                    sentences << current;
                    current.clear();
                }
                // The loop's own increment then lands on the opening quote, which starts the next
                // sentence.
                i = end - 1;
                continue;
            }
        }
        current += text[i];
        if (kEnds.contains(text[i])) {
            sentences << current;
            current.clear();
            // Spaces after a sentence end are dropped so that the next piece does not begin with
            // them. A newline is left for the next round, where it ends a sentence itself.
            while (i + 1 < text.size() && text[i + 1].isSpace() && text[i + 1] != u'\n') {
                ++i;
            }
        }
    }
    if (!current.isEmpty()) {
        sentences << current;
    }
    QStringList pieces;
    QString buffer;
    for (const QString& s : sentences) {
        // Blank sentences, such as a lone newline after a full stop, are left out of the pieces.
        if (s.trimmed().isEmpty()) {
            continue;
        }
        // The check for an empty buffer keeps a sentence longer than the limit from pushing out an
        // empty piece before it; that sentence starts a buffer whole.
        if (!buffer.isEmpty() && buffer.size() + s.size() > kMaxRunLength) {
            pieces << buffer;
            buffer.clear();
        }
        buffer += s;
    }
    if (!buffer.isEmpty()) {
        pieces << buffer;
    }
    // Two or more pieces are returned as they are, even if one holds a single sentence over the
    // limit. The cut by length is for long text in which no useful sentence break was found.
    if (pieces.size() >= 2 || text.size() <= kMaxRunLength) {
        return pieces;
    }
    // This starts again from the original text, so white space dropped above is back in these
    // pieces.
    QStringList cut;
    for (int at = 0; at < text.size();) {
        int n = std::min<int>(kMaxRunLength, int(text.size()) - at);
        if (n == kMaxRunLength && text[at + n - 1].isHighSurrogate()) {
            --n;  // keep a surrogate pair together
        }
        cut << text.mid(at, n);
        at += n;
    }
    return cut;
}

// Title, gap, rule and gap form the head of the document; the last gap of 16 points sets it off
// from what follows.
QList<PdfBlock> PdfBuilder::buildHeader(const QString& title, const PdfFonts& fonts) {
    QList<PdfBlock> out;
    out << textBlock(title, sized(fonts.bold, 18, true), 18, Qt::black, QStringLiteral("brand"));
    out.last().spans.first().font.setWeight(QFont::Bold);
    out << gap(8);
    PdfBlock rule;
    rule.kind = PdfBlock::Kind::rule;
    rule.role = QStringLiteral("brandRule");
    rule.height = 1.5;
    rule.color = brandGreen();
    out << rule << gap(16);
    return out;
}

// Walks the operations once and keeps their order, so pending text must be flushed before any
// other block is added to the output. Line attributes sit on the newline operation, which is why
// runs wait in `pending` until it comes.
QList<PdfBlock> PdfBuilder::buildPageElements(const QJsonArray& ops, const PdfFonts& fonts,
                                              const PdfImageCache& images) {
    QList<PdfBlock> out;
    QList<Segment> pending;
    // Does nothing when no text is waiting, so it can be called before any block without making an
    // empty line.
    auto flush = [&](const QJsonObject& line) {
        if (!pending.isEmpty()) {
            out << lineBlock(pending, line, fonts);
            pending.clear();
        }
    };
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        const QJsonValue insert = op.value("insert");
        const QJsonObject attributes = op.value("attributes").toObject();
        if (insert.isObject()) {
            // The newline of this text has not come yet, so the text before an embed is laid out
            // without line attributes.
            flush({});
            handleEmbed(insert.toObject(), out, fonts, images);
            continue;
        }
        const QString text = insert.toString();
        // Only an insert that is exactly one newline ends a line.
        if (text == QLatin1String("\n")) {
            // With no text waiting, the newline is an empty line and becomes a gap. The same
            // happens to the newline right after an embed, on top of the gap handleEmbed adds.
            if (pending.isEmpty()) {
                out << gap(8);
            } else {
                flush(attributes);
            }
            continue;
        }
        if (text.trimmed().isEmpty()) {
            continue;
        }
        const QString run = processEmojiInText(text);
        // The length is measured after the emoji step, since that is the text that will be laid
        // out.
        if (run.size() <= kMaxRunLength) {
            pending << Segment{run, attributes};
            continue;
        }
        // A long run does not wait for its newline: earlier text is put out first to keep the
        // order, then each piece becomes a line block of its own. The pieces keep the run's
        // attributes but get no line attributes, and the newline that follows turns into a gap.
        flush({});
        for (const QString& piece : splitLongText(run)) {
            if (piece.trimmed().isEmpty()) {
                out << gap(8);
            } else {
                out << lineBlock({Segment{piece, attributes}}, {}, fonts);
            }
        }
    }
    // Text that no newline followed would be lost without this last flush.
    flush({});
    // An empty result is logged and returned as an empty list, not as an error.
    if (out.isEmpty()) {
        LogUtils::w(QStringLiteral("PDF页面元素为空"));
    }
    return out;
}

}  // namespace vorlen::exporting
