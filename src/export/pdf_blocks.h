#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorlen::exporting {

/// A4 portrait in points and the limits the blocks keep to.
struct PdfPageGeometry {
    static constexpr double kPageWidth = 595.275590551181;
    static constexpr double kPageHeight = 841.8897637795275;
    /// The tallest single block (an attachment picture) and the tallest picture from the text.
    static constexpr double kMaxSingleWidgetHeight = 693.8897637795275;
    static constexpr double kMaxEmbedImageHeight = 380;

    QMarginsF margins{90, 48, 90, 40};
    /// Height the footer takes from the bottom of the body on every page; 0 without a footer.
    double footerHeight = 0;

    [[nodiscard]] double contentWidth() const { return kPageWidth - margins.left() - margins.right(); }
    [[nodiscard]] double bodyHeight() const {
        return kPageHeight - margins.top() - margins.bottom() - footerHeight;
    }
    [[nodiscard]] static PdfPageGeometry ordinary() { return {QMarginsF(90, 48, 90, 40), 28}; }
};

/// One run of text with its look.
struct PdfSpan {
    QString text;
    QFont font;
    QColor color = Qt::black;
    std::optional<QColor> background;
    bool underline = false;
    bool strike = false;
};

/// The frame around a block: outer margin, inner padding, fill, border, a bar on the left edge.
struct PdfBoxStyle {
    QMarginsF margin;
    QMarginsF padding;
    std::optional<QColor> background;
    std::optional<QColor> border;
    double borderWidth = 0;
    std::optional<QColor> leftBar;
    double leftBarWidth = 0;
    double radius = 0;
};

/// One block of the page body. Paragraphs without a box continue on the next page line by line;
/// every other block moves on whole, and one taller than a page is cut between its lines or rows
/// with its box drawn again on each page.
struct PdfBlock {
    enum class Kind { paragraph, gap, rule, image, table, tokens, column };
    Kind kind = Kind::paragraph;
    /// What the block shows, for the layout model ("header", "line", "quote", "code", "list",
    /// "chip", "notice", "table", "image", "placeholder", "rule", "gap").
    QString role;

    // Paragraph (also the text of a list row).
    QList<PdfSpan> spans;
    Qt::Alignment align = Qt::AlignLeft;
    /// A list row: the marker ("1.", "•") in a column of markerWidth before the text.
    QString marker;
    QFont markerFont;
    double markerWidth = 0;

    std::optional<PdfBoxStyle> box;

    // Gap height, rule thickness and colour.
    double height = 0;
    QColor color;

    // Picture, drawn at imageSize, centred in the content width.
    QImage image;
    QSizeF imageSize;

    // Table: cells by row, column flexes, alignments and row fills; lines between cells.
    QList<QList<QList<PdfSpan>>> cells;
    QList<double> columnFlex;
    QList<Qt::Alignment> columnAlign;
    QList<QColor> rowFill;
    QColor gridColor;

    // Tokens: one printed line of fixed height (`height`), never wrapped: the tokens in
    // `tokenFont`, after `indentWidth`, spread edge to edge when `spread`, else by `align`.
    QStringList tokens;
    QFont tokenFont;
    double indentWidth = 0;
    bool spread = false;

    // Column: the children one under another, each centred across, in an inner area at least
    // `minHeight` tall with the children centred in it. A child with `fixedSize` has that frame
    // and its content centred in it; `fitWidth` makes a text child as wide as its text needs;
    // `maxLines` keeps that many lines of a text child (0: all).
    std::vector<PdfBlock> children;
    std::optional<QSizeF> fixedSize;
    bool fitWidth = false;
    int maxLines = 0;
    double minHeight = 0;

    [[nodiscard]] bool splitsAtLines() const { return kind == Kind::paragraph && !box && marker.isEmpty(); }
    [[nodiscard]] QString plainText() const {
        if (kind == Kind::column) {
            QStringList parts;
            for (const PdfBlock& child : children) {
                if (const QString text = child.plainText(); !text.isEmpty()) {
                    parts << text;
                }
            }
            return parts.join(u'\n');
        }
        QString out = tokens.join(QString());
        for (const PdfSpan& s : spans) {
            out += s.text;
        }
        return out;
    }
};

}  // namespace vorlen::exporting
