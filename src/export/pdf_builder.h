#pragma once

#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "export/pdf_blocks.h"

namespace vorlen::exporting {

/// The faces of one document; sizes are set per run.
struct PdfFonts {
    QFont regular;
    QFont bold;
};

/// Decoded pictures of one document, by the JSON text of their embed.
using PdfImageCache = QHash<QString, QImage>;

/// Turns the Delta operations of an ordinary note into page blocks: one per line of text, per
/// embed, gaps for empty lines, and the brand header.
class PdfBuilder final {
public:
    static constexpr int kMaxRunLength = 120;

    [[nodiscard]] static QList<PdfBlock> buildPageElements(const QJsonArray& ops, const PdfFonts& fonts,
                                                           const PdfImageCache& images);
    /// The title at 18 pt bold, a gap of 8, a 1.5 rule in the brand green, a gap of 16.
    [[nodiscard]] static QList<PdfBlock> buildHeader(const QString& title, const PdfFonts& fonts);
    /// Pieces of at most 120 UTF-16 units, cut after sentence ends where there are any.
    [[nodiscard]] static QStringList splitLongText(const QString& text);
    /// "#rgb", "#rrggbb" opaque, "#aarrggbb" with its alpha; anything else nothing.
    [[nodiscard]] static std::optional<QColor> parseColor(const QJsonValue& value);
    /// Printable text: carriage returns and control characters go, a tab is four spaces, the
    /// named emoji become their names ("👍" "[赞]") and every other run of emoji one "[表情]".
    [[nodiscard]] static QString processEmojiInText(const QString& text);
    /// The chip text of a mention, tag, quote, formula or other embed.
    [[nodiscard]] static QString embedDisplayText(const QJsonObject& embed);
    /// The cache key of a styled picture.
    [[nodiscard]] static QString imageKey(const QJsonObject& styledImage);

    [[nodiscard]] static QColor brandGreen() { return {164, 213, 47}; }
    [[nodiscard]] static PdfBlock gap(double height);
    [[nodiscard]] static PdfBlock textBlock(const QString& text, const QFont& font, double size,
                                            const QColor& color = Qt::black, const QString& role = "line");
    /// A picture fitted whole into width × maxHeight, or the placeholder lines when it is null.
    [[nodiscard]] static PdfBlock imageBlock(const QImage& image, double width, double maxHeight);
    /// A table embed ("headers", "rows", "alignments"), its cells as Markdown-flavoured spans; the
    /// "[空表格]" box without cells, the "[表格渲染失败: …]" box for data of the wrong kind.
    [[nodiscard]] static PdfBlock tableBlock(const QJsonObject& table, const PdfFonts& fonts);
    /// A cell's text with its Markdown escapes undone ("1\." "1.", "\|" "|").
    [[nodiscard]] static QString unescapeTableCell(QString text);
    /// A cell's spans: plain 16 (bold in a header), bold, italic, bold italic, code 14.4 on grey.
    [[nodiscard]] static QList<PdfSpan> tableCellSpans(const QString& cell, const PdfFonts& fonts,
                                                       bool header);
    /// A text's width weight without its marks: CJK, kana and hangul count 2.
    [[nodiscard]] static int textContentLength(const QString& text);
    /// The columns' flexible widths by their longest text against the average.
    [[nodiscard]] static QList<double> columnWidths(const QStringList& headers,
                                                    const QList<QStringList>& rows, int columns);
    /// An attachment's picture that cannot be had: "[IMG]" in a grey square over its name, and its
    /// pixel size when both sides are known.
    [[nodiscard]] static PdfBlock attachmentPlaceholder(const QString& name, std::optional<qint64> width,
                                                        std::optional<qint64> height, const PdfFonts& fonts);
    /// A picture of the text that cannot be had: an icon, "[图片内容]", its name and size, a warning.
    [[nodiscard]] static PdfBlock embedPlaceholder(const QJsonObject& styledImage, const PdfFonts& fonts);
};

}  // namespace vorlen::exporting
