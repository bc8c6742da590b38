/*
 * Turns a list of blocks into the bytes of an A4 PDF and a model of what stands on which page.
 * Every block is first measured at the content width into bands, the heights at which it may be
 * cut; pagination then deals bands out to pages as fragments, and painting draws those fragments
 * from the same measurements. Measuring and painting both use the PDF writer as their device, so
 * line breaks and heights agree. Measurements point back into the caller's blocks, which must stay
 * unchanged until the rendering is done. Blocks nested in a column take a separate recursive path
 * and are never cut between pages.
 */
#include "export/pdf_document_layout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <memory>
#include <numeric>
#include <vector>

namespace vorlen::exporting {
namespace {

// A table cell's inner space: 8 at the sides, 6 above and below.
constexpr double kCellPaddingX = 8;
constexpr double kCellPaddingY = 6;
// Height of the footer line, which ends at the bottom margin.
constexpr double kFooterRow = 20;
const QColor kFooterText(0x75, 0x75, 0x75);

/// A paragraph laid out at one width: its layout and the top of each line.
struct Paragraph {
    // A QTextLayout cannot be copied; sharing it lets a Paragraph be returned, stored and copied
    // by value.
    std::shared_ptr<QTextLayout> layout;
    // Measured from the paragraph's own top and parallel to lineHeights, one entry per laid-out
    // line.
    std::vector<double> lineTops;
    std::vector<double> lineHeights;
    double height = 0;
};

// Joins the spans into one text and keeps each span's look as a format range over it: "ab" and
// "cde" become ranges starting at 0 and 2, of lengths 2 and 3. Wrapping therefore runs across span
// borders as in one text.
Paragraph layOutSpans(const QList<PdfSpan>& spans, Qt::Alignment align, double width, QPaintDevice* device) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const PdfSpan& s : spans) {
        QTextLayout::FormatRange range;
        range.start = int(text.size());
        range.length = int(s.text.size());
        range.format.setFont(s.font);
        range.format.setForeground(s.color);
        if (s.background) {
            range.format.setBackground(*s.background);
        }
        range.format.setFontUnderline(s.underline);
        range.format.setFontStrikeOut(s.strike);
        formats << range;
        text += s.text;
    }
    // Line breaks inside a run stay breaks of this paragraph.
    text.replace(u'\n', QChar::LineSeparator);
    Paragraph p;
    const QFont base = spans.isEmpty() ? QFont() : spans.constFirst().font;
    p.layout = std::make_shared<QTextLayout>(text, base, device);
    p.layout->setFormats(formats);
    QTextOption option(align);
    // Breaks fall between words where possible; a word wider than the line is cut inside rather
    // than running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.layout->setTextOption(option);
    p.layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = p.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        // Callers subtract markers and cell padding without a check, so the width can arrive as
        // zero or less.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        // Lines are stacked without extra leading: heights 18, 18 and 20 give tops 0, 18 and 36
        // and a total of 56.
        p.lineTops.push_back(y);
        p.lineHeights.push_back(line.height());
        y += line.height();
    }
    p.layout->endLayout();
    p.height = y;
    return p;
}

/// A block inside a column, laid out: its frame and what it holds.
struct Piece {
    // Not owned; it points into the caller's block tree.
    const PdfBlock* block = nullptr;
    QSizeF size;
    QMarginsF insets;  // margin, border and padding
    Paragraph text;
    // Lines to paint, which maxLines can make fewer than the layout holds.
    int lines = 0;
    double textWidth = 0;  // the width the text is laid out at (wider than a fixed frame it overflows)
    std::vector<Piece> children;
    // Height of the painted lines, gap or children without the insets; painting centres by it.
    double contentHeight = 0;
};

// The left bar counts on the left only: margin 4, border 1, bar 3 and padding 8 give 16 on the
// left and 13 on the right. Measured repeats these sums for top-level blocks, so a change here
// belongs in measure() too.
QMarginsF insetsOf(const PdfBlock& b) {
    if (!b.box) {
        return {};
    }
    const PdfBoxStyle& box = *b.box;
    const double border = box.borderWidth;
    return QMarginsF(box.margin.left() + border + box.leftBarWidth + box.padding.left(),
                     box.margin.top() + border + box.padding.top(),
                     box.margin.right() + border + box.padding.right(),
                     box.margin.bottom() + border + box.padding.bottom());
}

// Declared ahead because it and layOutPiece call each other for columns inside columns.
std::vector<Piece> layOutChildren(const std::vector<PdfBlock>& children, double width, QPaintDevice* device,
                                  double* height);

// Sizes a nested block from the outside in: frame width, less insets, gives the width for its text
// or children, whose height then sets the frame's height. Only paragraphs, gaps and columns add
// content height here.
Piece layOutPiece(const PdfBlock& b, double maxWidth, QPaintDevice* device) {
    Piece piece;
    piece.block = &b;
    piece.insets = insetsOf(b);
    const double across = piece.insets.left() + piece.insets.right();
    // A fixed size is the outer one: margin, border and padding are taken out of it, not added.
    const double frameWidth = b.fixedSize ? b.fixedSize->width() : maxWidth;
    const double inner = std::max(1.0, frameWidth - across);
    double width = frameWidth;
    if (b.kind == PdfBlock::Kind::paragraph) {
        piece.text = layOutSpans(b.spans, b.align, inner, device);
        piece.textWidth = inner;
        // The label is measured on a practically endless line, then laid out again at that width.
        // With an inner width of 40 and a natural width of 52.3 the text gets 54, and painting
        // lets it stand out 7 on each side. The extra 1 keeps rounding from wrapping it again.
        if (b.fixedSize && piece.text.lineTops.size() > 1) {
            // A label of a fixed frame stays one line, centred over the frame, as wide as it is.
            const Paragraph wide = layOutSpans(b.spans, Qt::AlignLeft, 1e5, device);
            const double natural = wide.layout && wide.layout->lineCount() > 0
                                       ? std::ceil(wide.layout->lineAt(0).naturalTextWidth()) + 1
                                       : inner;
            piece.textWidth = std::max(inner, natural);
            piece.text = layOutSpans(b.spans, b.align, piece.textWidth, device);
        }
        piece.lines = int(piece.text.lineTops.size());
        // Zero means no limit. The layout keeps its surplus lines; they are neither counted in the
        // height nor shown, because painting clips them.
        if (b.maxLines > 0) {
            piece.lines = std::min(piece.lines, b.maxLines);
        }
        // Shrinks the frame to its widest visible line: 83.4 becomes 85, and with 16 of insets the
        // piece is 101 wide. The text is laid out anew at 85 so that its alignment works within
        // the smaller frame.
        if (b.fitWidth && !b.fixedSize) {
            double natural = 0;
            for (int i = 0; i < piece.lines; ++i) {
                natural = std::max(natural, piece.text.layout->lineAt(i).naturalTextWidth());
            }
            const double fitted = std::min(inner, std::ceil(natural) + 1);
            piece.text = layOutSpans(b.spans, b.align, fitted, device);
            piece.textWidth = fitted;
            // The second layout may break differently, so the count is held to the lines that now
            // exist.
            piece.lines = std::min(piece.lines, int(piece.text.lineTops.size()));
            width = fitted + across;
        }
        for (int i = 0; i < piece.lines; ++i) {
            piece.contentHeight += piece.text.lineHeights[i];
        }
    } else if (b.kind == PdfBlock::Kind::gap) {
        piece.contentHeight = b.height;
        width = 0;
    } else if (b.kind == PdfBlock::Kind::column) {
        piece.children = layOutChildren(b.children, inner, device, &piece.contentHeight);
    }
    // The minimum applies to the content before insets: content 10, minimum 30 and insets of 12
    // give 42. A fixed height ignores the content altogether.
    const double height =
        b.fixedSize ? b.fixedSize->height()
                    : std::max(piece.contentHeight, b.minHeight) + piece.insets.top() + piece.insets.bottom();
    piece.size = QSizeF(width, height);
    return piece;
}

std::vector<Piece> layOutChildren(const std::vector<PdfBlock>& children, double width, QPaintDevice* device,
                                  double* height) {
    std::vector<Piece> out;
    *height = 0;
    // Must stay a reference: layOutPiece stores the child's address, and a copy would be gone
    // after the loop step.
    for (const PdfBlock& child : children) {
        out.push_back(layOutPiece(child, width, device));
        *height += out.back().size.height();
    }
    return out;
}

/// One block measured at the content width: the heights of its bands (lines, rows) and what
/// surrounds them.
struct Measured {
    const PdfBlock* block = nullptr;
    // Position in the caller's list, reported in the page model.
    int index = 0;
    double top = 0;     // margin, border and padding above the bands
    double bottom = 0;  // the same below
    double left = 0;    // from the content's left edge to the inner area
    double innerWidth = 0;
    // The units pagination works with: a paragraph's lines, a table's rows, or a single band for
    // other kinds.
    std::vector<double> bands;
    Paragraph text;             // paragraph
    std::vector<Piece> pieces;  // column
    // Sum of the pieces alone; the column's band may be taller through minHeight, and the
    // difference is used to centre them.
    double piecesHeight = 0;
    std::vector<std::vector<Paragraph>> rows;  // table cells
    std::vector<double> columnWidths;

    // Takes a half-open range with 0 <= from <= to <= bands.size(); an empty range gives 0.
    [[nodiscard]] double bandsHeight(int from, int to) const {
        return std::accumulate(bands.begin() + from, bands.begin() + to, 0.0);
    }
};

// Lays out a top-level block once for both pagination and painting. Unlike layOutPiece it does not
// read fixedSize, fitWidth or maxLines; such a block always spans the content width.
Measured measure(const PdfBlock& block, int index, double width, QPaintDevice* device) {
    Measured m;
    m.block = &block;
    m.index = index;
    double right = 0;
    if (block.box) {
        const PdfBoxStyle& b = *block.box;
        m.top = b.margin.top() + b.borderWidth + b.padding.top();
        m.bottom = b.margin.bottom() + b.borderWidth + b.padding.bottom();
        m.left = b.margin.left() + b.borderWidth + b.leftBarWidth + b.padding.left();
        right = b.margin.right() + b.borderWidth + b.padding.right();
    }
    m.innerWidth = std::max(1.0, width - m.left - right);
    switch (block.kind) {
        case PdfBlock::Kind::paragraph: {
            // The marker has a strip of its own, so wrapped lines hang beside it. paintFragment
            // shifts the text by the same width.
            const double textWidth = m.innerWidth - block.markerWidth;
            m.text = layOutSpans(block.spans, block.align, textWidth, device);
            m.bands = m.text.lineHeights;
            // At least one band is needed: a block cut at lines is placed by looping over its
            // bands and would vanish from the pages without any.
            if (m.bands.empty()) {
                m.bands.push_back(0);
            }
            break;
        }
        case PdfBlock::Kind::gap:
        case PdfBlock::Kind::rule:
        case PdfBlock::Kind::tokens:
            m.bands.push_back(block.height);
            break;
        case PdfBlock::Kind::image:
            m.bands.push_back(block.imageSize.height());
            break;
        case PdfBlock::Kind::column:
            m.pieces = layOutChildren(block.children, m.innerWidth, device, &m.piecesHeight);
            m.bands.push_back(std::max(m.piecesHeight, block.minHeight));
            break;
        case PdfBlock::Kind::table: {
            const int columns = int(block.columnFlex.size());
            const double flexSum = std::accumulate(block.columnFlex.begin(), block.columnFlex.end(), 0.0);
            for (int c = 0; c < columns; ++c) {
                // With an inner width of 400, flexes 1, 1 and 2 give 100, 100 and 200; a sum of
                // zero falls back to equal columns.
                m.columnWidths.push_back(flexSum > 0 ? m.innerWidth * block.columnFlex[c] / flexSum
                                                     : m.innerWidth / columns);
            }
            for (const auto& row : block.cells) {
                std::vector<Paragraph> laid;
                double tallest = 0;
                for (int c = 0; c < columns; ++c) {
                    // Short rows are filled up with empty cells, so each laid-out row has one
                    // paragraph per column, as painting expects. Cells beyond the last column are
                    // ignored.
                    const QList<PdfSpan> cell = c < row.size() ? row[c] : QList<PdfSpan>{};
                    const Qt::Alignment align =
                        c < block.columnAlign.size() ? block.columnAlign[c] : Qt::AlignLeft;
                    laid.push_back(layOutSpans(cell, align, m.columnWidths[c] - 2 * kCellPaddingX, device));
                    tallest = std::max(tallest, laid.back().height);
                }
                m.rows.push_back(std::move(laid));
                // The tallest cell sets the row: 38 of text gives a band of 50.
                m.bands.push_back(tallest + 2 * kCellPaddingY);
            }
            if (m.bands.empty()) {
                m.bands.push_back(0);
            }
            break;
        }
    }
    return m;
}

/// A part of a block on one page: bands [from, to), the top of its frame on the body.
struct Fragment {
    // Index into the vector of measured blocks, whose order must hold from pagination to painting.
    int measured = 0;
    int from = 0;
    int to = 0;
    double y = 0;
};

// Text of one fragment for the page model. Soft wraps add nothing to a paragraph, and its forced
// breaks come back as "\n". A column gives its whole text, since its single band is never divided;
// gaps, rules and images give none.
QString textOf(const Measured& m, int from, int to) {
    const PdfBlock& b = *m.block;
    if (b.kind == PdfBlock::Kind::paragraph && m.text.layout) {
        QString out;
        for (int i = from; i < to && i < m.text.layout->lineCount(); ++i) {
            const QTextLine line = m.text.layout->lineAt(i);
            out += m.text.layout->text().mid(line.textStart(), line.textLength());
        }
        return out.replace(QChar::LineSeparator, u'\n');
    }
    if (b.kind == PdfBlock::Kind::tokens) {
        return b.tokens.join(QString());
    }
    if (b.kind == PdfBlock::Kind::column) {
        return b.plainText();
    }
    if (b.kind == PdfBlock::Kind::table) {
        QStringList rows;
        // The check on b.cells matters for a table without rows, which still carries one empty
        // band.
        for (int r = from; r < to && r < b.cells.size(); ++r) {
            QStringList cells;
            for (const auto& cell : b.cells[r]) {
                QString t;
                for (const PdfSpan& s : cell) {
                    t += s.text;
                }
                cells << t;
            }
            rows << cells.join(u'\t');
        }
        return rows.join(u'\n');
    }
    return {};
}

/// Places the blocks on pages; each page is a list of fragments.
std::vector<std::vector<Fragment>> paginate(const std::vector<Measured>& blocks, double body) {
    // Starting with one page means that even an empty list of blocks yields a page.
    std::vector<std::vector<Fragment>> pages(1);
    double y = 0;
    auto newPage = [&] {
        pages.emplace_back();
        y = 0;
    };
    for (int i = 0; i < int(blocks.size()); ++i) {
        const Measured& m = blocks[i];
        const int count = int(m.bands.size());
        const double overhead = m.top + m.bottom;
        const double whole = overhead + m.bandsHeight(0, count);
        // A block that need not be cut moves on as a whole: with a body of 700, a block of 80 at y
        // 650 goes to the next page. The small tolerance keeps rounding in the sums from pushing
        // out a block that just fits.
        if (!m.block->splitsAtLines() && whole <= body + 1e-6) {
            if (y + whole > body + 1e-6 && y > 0) {
                newPage();
            }
            pages.back().push_back({i, 0, count, y});
            y += whole;
            continue;
        }
        // Line by line (plain text), or a block taller than a page cut between its bands.
        int from = 0;
        while (from < count) {
            // Each fragment is painted with the full space above and below, so that overhead is
            // reserved every time. With a body of 100, y 40, overhead 10 and four bands of 20, the
            // room is 50: two bands go here and two on the next page.
            double room = body - y - overhead;
            int to = from;
            double used = 0;
            while (to < count && used + m.bands[to] <= room + 1e-6) {
                used += m.bands[to];
                ++to;
            }
            if (to == from) {
                // Nothing fits under what is already on the page, so the same band is tried again
                // on a fresh one. At the top of a page one band is taken regardless, which keeps
                // the loop from running forever.
                if (y > 0) {
                    newPage();
                    continue;
                }
                // A single band taller than a whole page: it stands alone, cut by the page.
                used = m.bands[to];
                ++to;
            }
            pages.back().push_back({i, from, to, y});
            y += overhead + used;
            from = to;
            // Only a part that has a continuation ends its page; after the last part the next
            // block follows on directly below.
            if (from < count) {
                newPage();
            }
        }
    }
    return pages;
}

// The frame passed in includes the margin, which is taken off first. Background, bar and border
// are painted in that order, each over the one before.
void paintBox(QPainter& p, const PdfBoxStyle& b, QRectF frame) {
    frame =
        frame.marginsRemoved(QMarginsF(b.margin.left(), b.margin.top(), b.margin.right(), b.margin.bottom()));
    QPainterPath path;
    path.addRoundedRect(frame, b.radius, b.radius);
    if (b.background) {
        p.fillPath(path, *b.background);
    }
    if (b.leftBar) {
        p.fillRect(QRectF(frame.left(), frame.top(), b.leftBarWidth, frame.height()), *b.leftBar);
    }
    if (b.border && b.borderWidth > 0) {
        p.save();
        p.setPen(QPen(*b.border, b.borderWidth));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the outline moves in by half its width; a border of 2 moves
        // in by 1 and stays inside the frame.
        const double h = b.borderWidth / 2;
        p.drawRoundedRect(frame.adjusted(h, h, -h, -h), b.radius, b.radius);
        p.restore();
    }
}

/// Draws lines [from, to) of a paragraph with their tops at `top`.
void paintLines(QPainter& p, const Paragraph& text, int from, int to, QPointF topLeft, double width) {
    // A paragraph without lines still has one band, so the range 0 to 1 can arrive with lineTops
    // empty. Otherwise `to` must not exceed the number of lines.
    if (!text.layout || from >= to || from >= int(text.lineTops.size())) {
        return;
    }
    // Moves line `from` up to the top: with lines of 18, the range 3 to 5 gives a shift of 54 and
    // a height of 36.
    const double shift = text.lineTops[from];
    const double height = text.lineTops[to - 1] + text.lineHeights[to - 1] - shift;
    p.save();
    // draw() below paints the entire layout, so this clip is what hides the lines outside the
    // range. The 2 on either side leaves room for glyphs that reach past the line's edge.
    p.setClipRect(QRectF(topLeft.x() - 2, topLeft.y(), width + 4, height));
    // Backgrounds of runs first (the layout paints its own only for selections).
    const QList<QTextLayout::FormatRange> formats = text.layout->formats();
    for (const QTextLayout::FormatRange& f : formats) {
        if (f.format.background().style() == Qt::NoBrush) {
            continue;
        }
        for (int i = from; i < to; ++i) {
            const QTextLine line = text.layout->lineAt(i);
            // The part of the run that lies on this line; a run wrapped over three lines gets
            // three rectangles.
            const int start = std::max(f.start, line.textStart());
            const int end = std::min(f.start + f.length, line.textStart() + line.textLength());
            if (start >= end) {
                continue;
            }
            const double x1 = line.cursorToX(start);
            const double x2 = line.cursorToX(end);
            // In right-to-left text the end can lie left of the start, hence the minimum and the
            // absolute width.
            p.fillRect(QRectF(topLeft.x() + std::min(x1, x2), topLeft.y() + text.lineTops[i] - shift,
                              std::abs(x2 - x1), text.lineHeights[i]),
                       f.format.background());
        }
    }
    text.layout->draw(&p, QPointF(topLeft.x(), topLeft.y() - shift));
    p.restore();
}

/// One line of tokens centred vertically in `line`: spread edge to edge, or placed by alignment.
void paintTokens(QPainter& p, const PdfBlock& b, const QRectF& line) {
    const QFontMetricsF metrics(b.tokenFont, p.device());
    QList<double> widths;
    double total = 0;
    for (const QString& t : b.tokens) {
        widths << metrics.horizontalAdvance(t);
        total += widths.last();
    }
    const double left = line.left() + b.indentWidth;
    const double room = line.width() - b.indentWidth;
    double x = left;
    double gap = 0;
    // The space left over is shared between neighbours: room 400, tokens totalling 340 and five of
    // them give gaps of 15. A single token has no neighbour and is placed by the alignment
    // instead.
    if (b.spread && b.tokens.size() >= 2) {
        gap = (room - total) / double(b.tokens.size() - 1);
    } else if (b.align & Qt::AlignHCenter) {
        x = left + (room - total) / 2;
    } else if (b.align & Qt::AlignRight) {
        x = left + room - total;
    }
    // Centres ascent plus descent, then steps down to the baseline: a line of 20 with ascent 11
    // and descent 3 puts it 14 below the top.
    const double baseline =
        line.top() + (line.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    p.save();
    p.setFont(b.tokenFont);
    p.setPen(Qt::black);
    for (int i = 0; i < b.tokens.size(); ++i) {
        p.drawText(QPointF(x, baseline), b.tokens[i]);
        x += widths[i] + gap;
    }
    p.restore();
}

// Declared ahead for the recursion through nested columns.
void paintPieces(QPainter& p, const std::vector<Piece>& pieces, const QRectF& inner, double height);

/// A piece in its frame: its box, then its text or children centred down the inner area.
void paintPiece(QPainter& p, const Piece& piece, const QRectF& frame) {
    const PdfBlock& b = *piece.block;
    if (b.box) {
        paintBox(p, *b.box, frame);
    }
    const QRectF inner = frame.marginsRemoved(piece.insets);
    // Content of 18 in an inner height of 30 starts 6 down; content taller than a fixed frame
    // stands out equally above and below.
    const double top = inner.top() + (inner.height() - piece.contentHeight) / 2;
    if (b.kind == PdfBlock::Kind::paragraph) {
        paintLines(p, piece.text, 0, piece.lines,
                   QPointF(inner.left() + (inner.width() - piece.textWidth) / 2, top), piece.textWidth);
    } else if (b.kind == PdfBlock::Kind::column) {
        paintPieces(p, piece.children, inner, piece.contentHeight);
    }
}

// `height` is the sum of the pieces' heights found while laying them out. The stack is centred as
// one, and each piece is centred across by its own width.
void paintPieces(QPainter& p, const std::vector<Piece>& pieces, const QRectF& inner, double height) {
    double y = inner.top() + (inner.height() - height) / 2;
    for (const Piece& piece : pieces) {
        const double x = inner.left() + (inner.width() - piece.size.width()) / 2;
        paintPiece(p, piece, QRectF(QPointF(x, y), piece.size));
        y += piece.size.height();
    }
}

void paintFragment(QPainter& p, const Measured& m, const Fragment& f, QPointF bodyTopLeft, double width) {
    const PdfBlock& b = *m.block;
    const double bandsHeight = m.bandsHeight(f.from, f.to);
    // The height matches what paginate() added to y, so fragments follow without overlap. A block
    // cut between pages gets a complete box on each of them.
    const QRectF frame(bodyTopLeft.x(), bodyTopLeft.y() + f.y, width, m.top + m.bottom + bandsHeight);
    if (b.box) {
        paintBox(p, *b.box, frame);
    }
    const QPointF inner(frame.left() + m.left, frame.top() + m.top);
    switch (b.kind) {
        case PdfBlock::Kind::paragraph:
            // The marker belongs to the block's first line; a continuation on the next page keeps
            // the indent but does not repeat it.
            if (!b.marker.isEmpty() && f.from == 0) {
                p.save();
                p.setFont(b.markerFont);
                p.setPen(Qt::black);
                const double first = m.bands.empty() ? 0 : m.bands.front();
                p.drawText(QRectF(inner.x(), inner.y(), b.markerWidth, std::max(first, 1.0)),
                           Qt::AlignLeft | Qt::AlignTop, b.marker);
                p.restore();
            }
            paintLines(p, m.text, f.from, f.to, QPointF(inner.x() + b.markerWidth, inner.y()),
                       m.innerWidth - b.markerWidth);
            break;
        case PdfBlock::Kind::gap:
            break;
        case PdfBlock::Kind::column:
            paintPieces(p, m.pieces, QRectF(inner.x(), inner.y(), m.innerWidth, bandsHeight), m.piecesHeight);
            break;
        case PdfBlock::Kind::tokens:
            paintTokens(p, b, QRectF(inner.x(), inner.y(), m.innerWidth, b.height));
            break;
        case PdfBlock::Kind::rule:
            p.fillRect(QRectF(inner.x(), inner.y(), m.innerWidth, b.height), b.color);
            break;
        case PdfBlock::Kind::image: {
            const QSizeF size = b.imageSize;
            // Centred across the inner area and scaled to imageSize, whatever the picture's pixel
            // size.
            const QRectF target(inner.x() + (m.innerWidth - size.width()) / 2, inner.y(), size.width(),
                                size.height());
            p.drawImage(target, b.image);
            break;
        }
        case PdfBlock::Kind::table: {
            double y = inner.y();
            for (int r = f.from; r < f.to; ++r) {
                const double h = m.bands[r];
                double x = inner.x();
                // Rows are numbered through the whole table, so fills carry on correctly after a
                // page break; rows past the end of the list stay unfilled.
                if (r < b.rowFill.size()) {
                    p.fillRect(QRectF(x, y, m.innerWidth, h), b.rowFill[r]);
                }
                for (int c = 0; c < int(m.columnWidths.size()); ++c) {
                    const Paragraph& cell = m.rows[r][c];
                    paintLines(p, cell, 0, int(cell.lineTops.size()),
                               QPointF(x + kCellPaddingX, y + kCellPaddingY),
                               m.columnWidths[c] - 2 * kCellPaddingX);
                    x += m.columnWidths[c];
                    if (c + 1 < int(m.columnWidths.size())) {
                        // The line is 0.5 wide and centred on the column border, 0.25 to each
                        // side; the outer edges get none.
                        p.fillRect(QRectF(x - 0.25, y, 0.5, h), b.gridColor);
                    }
                }
                // Rules run only between rows of the same fragment, so there is none under the
                // last row on a page.
                if (r + 1 < f.to) {
                    p.fillRect(QRectF(inner.x(), y + h - 0.25, m.innerWidth, 0.5), b.gridColor);
                }
                y += h;
            }
            break;
        }
    }
}

// The title's box leaves 80 free on both sides, while the count uses the full width. footerHeight
// is not read here; the caller uses it to decide whether a footer is drawn.
void paintFooter(QPainter& p, const PdfPageGeometry& g, const QFont& font, const QString& count) {
    const double top = PdfPageGeometry::kPageHeight - g.margins.bottom() - kFooterRow;
    const double left = g.margins.left();
    const double width = g.contentWidth();
    p.save();
    p.setFont(font);
    p.setPen(kFooterText);
    p.drawText(QRectF(left + 80, top, width - 160, kFooterRow), Qt::AlignCenter,
               QStringLiteral("Vorlen笔记"));
    // The count may be wider than its 80-point box; it stays whole, aligned to the right edge.
    p.drawText(QRectF(left, top, width, kFooterRow), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
               count);
    p.restore();
}

}  // namespace

// Pages count from 1: page 2 of 5 reads "第 2 页 / 共 5 页".
QString pdfPageCountText(int page, int count) {
    return QStringLiteral("第 %1 页 / 共 %2 页").arg(page).arg(count);
}

// On failure the bytes are empty and `error` says why. If only the painter fails to start, the
// page layout is already filled in.
PdfRendering renderPdf(const QList<PdfBlock>& blocks, const PdfPageGeometry& geometry,
                       const QFont& footerFont) {
    PdfRendering out;
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);  // one device unit is one point
    writer.setCreator(QString());
    // Zero page margins put the painter's origin at the corner of the sheet; the geometry's
    // margins are added by hand through bodyTopLeft.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    const double width = geometry.contentWidth();
    const double body = geometry.bodyHeight();
    if (width <= 0 || body <= 0) {
        out.bytes.clear();
        out.error = QStringLiteral("页面尺寸无效");
        return out;
    }
    std::vector<Measured> measured;
    measured.reserve(blocks.size());
    for (int i = 0; i < int(blocks.size()); ++i) {
        // Keeps the address of blocks[i]; access through the const list does not detach it, so the
        // address stays valid.
        measured.push_back(measure(blocks[i], i, width, &writer));
    }
    // Pagination is finished before anything is painted because each footer states the total
    // number of pages.
    const std::vector<std::vector<Fragment>> pages = paginate(measured, body);
    const int count = int(pages.size());
    for (int n = 0; n < count; ++n) {
        PdfPageModel page;
        for (const Fragment& f : pages[n]) {
            const Measured& m = measured[f.measured];
            // Position and height are relative to the body's top, and the final flag marks a part
            // continued from an earlier page.
            page.items << PdfPlaced{m.index,
                                    m.block->role,
                                    textOf(m, f.from, f.to),
                                    f.y,
                                    m.top + m.bottom + m.bandsHeight(f.from, f.to),
                                    f.from > 0};
        }
        if (geometry.footerHeight > 0) {
            page.footer = pdfPageCountText(n + 1, count);
        }
        out.layout.pages << page;
    }
    QPainter painter;
    if (!painter.begin(&writer)) {
        out.bytes.clear();
        out.error = QStringLiteral("无法写入PDF");
        return out;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF bodyTopLeft(geometry.margins.left(), geometry.margins.top());
    for (int n = 0; n < count; ++n) {
        // Starting the painter already opens the first page; a call for it too would leave a blank
        // sheet in front.
        if (n > 0) {
            writer.newPage();
        }
        for (const Fragment& f : pages[n]) {
            paintFragment(painter, measured[f.measured], f, bodyTopLeft, width);
        }
        if (geometry.footerHeight > 0) {
            paintFooter(painter, geometry, footerFont, out.layout.pages[n].footer);
        }
    }
    // Ending the painter writes the closing part of the PDF, so the buffer has to stay open until
    // then.
    painter.end();
    buffer.close();
    return out;
}

}  // namespace vorlen::exporting
